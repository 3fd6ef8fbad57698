#pragma once

#include "FileEntry.h"

#include <QSet>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class ContentView;
class EmptyStateView;
class FileTableModel;
class FileTableView;
class PathField;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class BusyIndicator;
class Store;

// One file pane of the workbench, local or remote: header, path bar, filter, the file table with its
// count line and transfer button, or (remote, not connected) the placeholder. It keeps no state of
// its own: entries, path, selection and the flags come from the store, the filter text and the
// remote-open flag from the content view; its actions call them.
class FilePane : public QWidget
{
    Q_OBJECT

public:
    FilePane(Store& store, ContentView& view, bool local, QWidget* parent = nullptr);

    bool isLocal() const { return m_local; }

    // Parts a test or the window may reach.
    FileTableView* table() const { return m_table; }
    FileTableModel* model() const { return m_model; }
    QLineEdit* filterField() const { return m_filter; }
    PathField* pathField() const { return m_path; }
    QLabel* countLabel() const { return m_count; }
    QPushButton* parentButton() const { return m_parentButton; }
    QPushButton* folderButton() const { return m_folderButton; }
    QPushButton* transferButton() const { return m_transferButton; }
    BusyIndicator* spinner() const { return m_spinner; }
    EmptyStateView* placeholder() const { return m_placeholder; }
    EmptyStateView* emptyOverlay() const { return m_empty; }
    bool showsPlaceholder() const;

    // The entry found for a set of ids: the first id the set yields, searched in the shown list.
    std::optional<FileEntry> lookup(const QSet<QString>& ids) const;

    // The context menu of a name cell.
    std::unique_ptr<QMenu> entryMenu(const FileEntry& entry);
    // The table's own context menu for the ids a click targets; none when it would have no item.
    std::unique_ptr<QMenu> selectionMenu(const QSet<QString>& targets);

private:
    QWidget* makeHeader();
    QWidget* makePathBar();
    QWidget* makeFilterRow();
    QWidget* makeTablePage();
    QWidget* makeFooter();
    void connectState();

    const QList<FileEntry>& files() const;
    const QSet<QString>& selection() const;
    void setSelection(const QSet<QString>& ids);

    void refilter();
    void applyStoreSelection();
    void writeTableSelection(bool replaced);
    void updatePath();
    void updateConnection();
    void updateCount();
    void updateEnabled();
    void updateSpinner();
    void updateEmpty();
    void syncFilterField();

    void goUp();
    void openRow(int row);
    bool openFromReturn();
    void showContextMenu(const QPoint& globalPos, int row, int column);

    Store& m_store;
    ContentView& m_view;
    const bool m_local;

    FileTableModel* m_model = nullptr;
    FileTableView* m_table = nullptr;
    QLineEdit* m_filter = nullptr;
    PathField* m_path = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_parentButton = nullptr;
    QPushButton* m_folderButton = nullptr;
    QPushButton* m_transferButton = nullptr;
    BusyIndicator* m_spinner = nullptr;
    QStackedWidget* m_content = nullptr;
    EmptyStateView* m_placeholder = nullptr;
    EmptyStateView* m_empty = nullptr;

    // Guards of the two-way selection: the table's own changes are not echoed back from the store,
    // and what the pane sets in the table is not written to the store.
    bool m_applyingSelection = false;
    bool m_writingSelection = false;
};
