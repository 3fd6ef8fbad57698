#pragma once

#include "Server.h"

#include <QWidget>
#include <functional>

class QListWidget;
class QMenu;
class QPushButton;
class Store;

// The sidebar column of the main window: the application header, the saved servers with the
// highlighted one bound to Store::selectedServer, the add button, a context menu per server and a
// short footer. It writes the main window's editing and deleteServer fields through its two actions.
class ServerSidebar : public QWidget
{
    Q_OBJECT

public:
    using ServerAction = std::function<void(const Server&)>;

    // edit: opens the server editor for the record (new or a copy); remove: asks to delete it.
    ServerSidebar(Store& store, ServerAction edit, ServerAction remove, QWidget* parent = nullptr);

    QListWidget* list() const { return m_list; }
    QPushButton* addButton() const { return m_add; }
    // The context menu of the row of this server, built as it would be shown (the caller owns it).
    QMenu* contextMenu(const Server& server, QWidget* parent = nullptr);
    // The server shown in a row, by row index.
    Server serverAt(int row) const;

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildSectionHeader();
    QWidget* buildFooter();
    QWidget* buildRow(const Server& server, bool connected);
    void rebuildRows();
    void fitRows();
    void colourRows();
    void showSelection();
    void selectionEdited();
    bool isConnected(const Server& server) const;

    Store& m_store;
    ServerAction m_edit;
    ServerAction m_remove;
    QListWidget* m_list = nullptr;
    QPushButton* m_add = nullptr;
    QList<Server> m_shown;
    bool m_syncing = false;
};
