#pragma once

#include <QWidget>

class ConnectionHeader;
class ContentView;
class FilePane;
class QSplitter;
class Store;
class TransferFooter;

// The page of the file workbench tab: the connection header, the local and the remote file pane side
// by side, and the transfer footer. It shows what the store and the content view hold.
class FileWorkbenchPage : public QWidget
{
    Q_OBJECT

public:
    FileWorkbenchPage(Store& store, ContentView& view, QWidget* parent = nullptr);

    ConnectionHeader* header() const { return m_header; }
    FilePane* filePane(bool local) const { return local ? m_localPane : m_remotePane; }
    TransferFooter* transferFooter() const { return m_footer; }
    QSplitter* splitter() const { return m_splitter; }

private:
    ConnectionHeader* m_header;
    FilePane* m_localPane;
    FilePane* m_remotePane;
    QSplitter* m_splitter;
    TransferFooter* m_footer;
};
