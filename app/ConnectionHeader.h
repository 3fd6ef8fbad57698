#pragma once

#include <QWidget>

class BusyIndicator;
class ContentView;
class QLabel;
class QPushButton;
class Store;

// The top band of the file workbench: the connected server's title and the status line, with the
// controls of the connection's state — connecting ("取消"), not connected ("连接服务器") or
// connected ("终端", "断开").
class ConnectionHeader : public QWidget
{
    Q_OBJECT

public:
    ConnectionHeader(Store& store, ContentView& view, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* statusLabel() const { return m_status; }
    BusyIndicator* spinner() const { return m_spinner; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* connectButton() const { return m_connect; }
    QPushButton* terminalButton() const { return m_terminal; }
    QPushButton* disconnectButton() const { return m_disconnect; }

private:
    void update();
    void connectChosen();
    void openTerminal();

    Store& m_store;
    ContentView& m_view;
    QLabel* m_title;
    QLabel* m_status;
    BusyIndicator* m_spinner;
    QPushButton* m_cancel;
    QPushButton* m_connect;
    QPushButton* m_terminal;
    QPushButton* m_disconnect;
};
