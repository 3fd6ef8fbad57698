/*
 * Shows the connected server's title and the store's status, with a spinner and buttons whose
 * visibility follows the store's busy and connected state. The constructor builds one row, wires
 * each button either to a store call or to a private handler, and subscribes update to four store
 * signals. It then calls update once, so the header is right before any signal arrives.
 * connectChosen and openTerminal read the store when the click is handled, so they act on whatever
 * is chosen or connected at that moment.
 */
#include "ConnectionHeader.h"

#include "BusyIndicator.h"
#include "Buttons.h"
#include "ContentView.h"
#include "PlainText.h"
#include "Store.h"
#include "Style.h"
#include "Workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Every header button is made here with Buttons::makeNotAutoDefault applied; it has no parent
// until the row layout adds it to the header.
QPushButton* button(const QString& text)
{
    auto* made = new QPushButton(text);
    Buttons::makeNotAutoDefault(made);
    return made;
}

} // namespace

ConnectionHeader::ConnectionHeader(Store& store, ContentView& view, QWidget* parent)
    : QWidget(parent), m_store(store), m_view(view), m_title(new QLabel), m_status(new QLabel),
      m_spinner(new BusyIndicator(nullptr, 16)), m_cancel(button(QStringLiteral("取消"))),
      m_connect(button(QStringLiteral("连接服务器"))), m_terminal(button(QStringLiteral("终端"))),
      m_disconnect(button(QStringLiteral("断开")))
{
    QFont titleFont = Style::font(Style::TextStyle::Title2);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    PlainText::makePlain(m_title);
    m_status->setFont(Style::font(Style::TextStyle::Caption));
    PlainText::makePlain(m_status);
    Style::makeSecondary(m_status);
    Buttons::makeProminent(m_connect);
    m_terminal->setIcon(Style::symbol(QStringLiteral("terminal")));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(m_title);
    texts->addWidget(m_status);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 20, 20, 20);
    // Stretch 1 gives the title and status column all spare width, which pushes the spinner and
    // buttons to the right edge.
    row->addLayout(texts, 1);
    row->addWidget(m_spinner);
    row->addWidget(m_cancel);
    row->addWidget(m_connect);
    row->addWidget(m_terminal);
    row->addWidget(m_disconnect);

    // Cancel and disconnect both call Store::disconnect; update shows cancel only while busy and
    // disconnect only once connected and not busy.
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_store.disconnect(); });
    connect(m_connect, &QPushButton::clicked, this, &ConnectionHeader::connectChosen);
    connect(m_terminal, &QPushButton::clicked, this, &ConnectionHeader::openTerminal);
    connect(m_disconnect, &QPushButton::clicked, this, [this] { m_store.disconnect(); });

    // Any of these four changes can alter the title, the status or which buttons show, so each one
    // reruns the whole update.
    for (auto signal : {&Store::connectedChanged, &Store::statusChanged, &Store::busyChanged,
                        &Store::transferRunningChanged}) {
        connect(&m_store, signal, this, &ConnectionHeader::update);
    }
    // Run once here because the store may already be connected or busy when the header is built.
    update();
}

void ConnectionHeader::update()
{
    const std::optional<Server>& connected = m_store.connected();
    m_title->setText(connected ? connected->title() : QStringLiteral("文件工作台"));
    m_status->setText(m_store.status());

    const bool busy = m_store.busy();
    // online excludes busy, so while busy only the spinner and cancel show even if a server is
    // connected. E.g. busy with a server set: spinner and cancel visible, the other three hidden;
    // not busy with none connected: only the connect button visible.
    const bool online = !busy && connected.has_value();
    m_spinner->setVisible(busy);
    m_cancel->setVisible(busy);
    m_connect->setVisible(!busy && !connected);
    m_terminal->setVisible(online);
    m_disconnect->setVisible(online);
    // Disconnect stays visible but greyed while a transfer runs; the enabled state is set whether
    // or not the button is visible.
    m_disconnect->setEnabled(!m_store.transferRunning());
}

void ConnectionHeader::connectChosen()
{
    // With a chosen server the button connects to it; with none it sets the view's editing
    // property to an empty Server, opening the editor sheet to add one.
    if (const std::optional<Server> chosen = m_store.chosen()) {
        m_store.connect(*chosen);
    } else {
        m_view.setEditing(Server());
    }
}

void ConnectionHeader::openTerminal()
{
    // The server connected when the press is handled; none left means nothing to open.
    if (const std::optional<Server> server = m_store.connected()) {
        m_view.workspace().connectTerminal(*server);
    }
}
