/*
 * Owns one terminal: its QTermWidget view, the input path to the child, and the child process, and
 * reports the child's life as a title, a running flag and a status text. Construction configures
 * the view and opens its pseudo-terminal at once; start() launches the child only once, on the
 * view's slave unless a process-wide override picks another descriptor. stop() and childEnded()
 * turn the child's end into status text. Slots connected to runningChanged may delete the session,
 * so each caller re-checks a QPointer before it sets the status.
 */
#include "TerminalSession.h"

#include "Dialogs.h"
#include "Secrets.h"
#include "Style.h"
#include "TerminalColorScheme.h"
#include "TerminalInput.h"
#include "TerminalKeyFilter.h"
#include "TerminalPaste.h"
#include "TerminalProcess.h"

#include <QApplication>
#include <QMetaObject>
#include <qtermwidget.h>

namespace {

const QString kWaiting = QStringLiteral("等待启动");
const QString kRunning = QStringLiteral("会话运行中");
const QString kStartFailed = QStringLiteral("启动失败");
const QString kClosed = QStringLiteral("会话已关闭");
const QString kEnded = QStringLiteral("会话已结束 · ");
const QString kConnectionLost = QStringLiteral("连接中断");
const QString kSignal = QStringLiteral("信号 ");

// Lines of scrollback the view keeps.
constexpr int kHistoryLines = 500;
constexpr qreal kFontSize = 13;

std::function<int(int)>& ptySlaveOverride()
{
    // One function-local static for the whole process, shared by all sessions; while it is empty
    // the view's slave is used unchanged.
    static std::function<int(int)> override;
    return override;
}

bool savedSecretExists(const Server& server)
{
    // Only whether one exists matters; the secret itself is dropped here.
    return Secrets::read(server.idString()).has_value();
}

} // namespace

TerminalSession::TerminalSession() : TerminalSession(QStringLiteral("本机终端"), TerminalLaunch::localShell())
{}

TerminalSession::TerminalSession(const Server& server)
    : TerminalSession(QStringLiteral("SSH · ") + server.title(),
                      TerminalLaunch::ssh(server, savedSecretExists(server)))
{}

TerminalSession::TerminalSession(QString title, TerminalLaunch launch)
    : m_id(QUuid::createUuid()), m_status(kWaiting), m_launch(std::move(launch)),
      m_view(new QTermWidget(0, nullptr))
{
    m_view->resize(850, 480);
    setTitle(title);
    configure();
}

TerminalSession::~TerminalSession()
{
    // A child still running is hung up, as closing its terminal does, and left to end; its process
    // object deletes itself when it has.
    if (m_process) {
        // Disconnected first, so the hung-up child's later report never reaches this session while
        // it is being destroyed.
        disconnect(m_process, nullptr, this, nullptr);
        m_process->hangUp();
    }
    // The input object has no parent, so it is deleted here; deleting it also drops the view's
    // sendData connection to it before the view goes.
    delete m_input;
    delete m_view;
}

void TerminalSession::configure()
{
    m_view->setTerminalSizeHint(false);
    m_view->setHistorySize(kHistoryLines);
    m_view->setTerminalFont(Style::monospace(kFontSize));
    const QString scheme =
        TerminalColorScheme::file(TerminalColorScheme::background(), TerminalColorScheme::foreground());
    if (scheme.isEmpty()) {
        qWarning("The terminal's colour scheme could not be written; the view keeps its own colours.");
    } else {
        m_view->setColorScheme(scheme);
    }
    m_view->setKeyboardCursorShape(QTermWidget::KeyboardCursorShape::BlockCursor);
    m_view->setBlinkingCursor(true);
    connect(m_view, &QTermWidget::bell, m_view, [] { QApplication::beep(); });

    // The focus proxy, when there is one, is the widget that receives keys and mouse events. Qt
    // calls the most recently installed filter first, so the key filter sees each event before the
    // paste filter does.
    QWidget* keyTarget = m_view->focusProxy() ? m_view->focusProxy() : m_view;
    auto* paste = new TerminalPaste(m_view);
    keyTarget->installEventFilter(paste);
    keyTarget->installEventFilter(new TerminalKeyFilter(m_view, paste));

    // The view owns the pseudo-terminal; what it sends (keys, pastes) goes to the child through it.
    m_view->startTerminalTeletype();
    // A slave of -1 gives no master, and TerminalInput then drops everything it is sent.
    m_input = new TerminalInput(m_view->getPtySlaveFd());
    connect(m_view, &QTermWidget::sendData, m_input, &TerminalInput::write);
    connect(m_input, &TerminalInput::inputRefused, this, &TerminalSession::inputRefused);
}

void TerminalSession::start()
{
    // Pages call this each time one is made; only the first call launches.
    if (m_started) {
        return;
    }
    m_started = true;

    const int viewSlave = m_view->getPtySlaveFd();
    // An override that returns -1 makes launch() refuse, so the status becomes the start-failed
    // text.
    const int slave = ptySlaveOverride() ? ptySlaveOverride()(viewSlave) : viewSlave;
    auto* process = new TerminalProcess(m_launch, slave);
    connect(process, &TerminalProcess::ended, this, &TerminalSession::childEnded);
    const bool runs = process->launch();
    // On failure the process has already scheduled its own deletion, so it is not kept.
    m_process = runs ? process : nullptr;

    const QPointer<TerminalSession> self(this);
    setRunning(runs);
    if (self) {
        setStatus(runs ? kRunning : kStartFailed);
    }
}

void TerminalSession::stop()
{
    if (m_process) {
        m_process->hangUp();
    }
    const QPointer<TerminalSession> self(this);
    setRunning(false);
    if (self) {
        setStatus(kClosed);
    }
}

bool TerminalSession::approveClose()
{
    // With nothing running, closing needs no question.
    if (!m_running) {
        return true;
    }
    Alert alert;
    alert.message = QStringLiteral("关闭“") + m_title + QStringLiteral("”？");
    alert.informative = QStringLiteral("终端中运行的任务可能被中断。");
    alert.buttons = {{QStringLiteral("关闭会话"), AlertButton::Role::Accept},
                     {QStringLiteral("取消"), AlertButton::Role::Cancel}};
    alert.defaultButton = 0;
    QWidget* parent = m_view->isVisible() ? m_view->window() : QApplication::activeWindow();
    return Dialogs::alert(parent, alert) == 0;
}

qint64 TerminalSession::childProcessId() const
{
    // 0 while no child runs or none was launched.
    return m_process ? m_process->processId() : 0;
}

void TerminalSession::setPtySlaveOverride(std::function<int(int)> override)
{
    ptySlaveOverride() = std::move(override);
}

void TerminalSession::childEnded(std::optional<int> exitCode, int signal)
{
    // Applied on a later turn of the event loop, holding the session only weakly: a report for a
    // session that is gone by then does nothing.
    const QPointer<TerminalSession> session(this);
    // Exit code 3 gives "3"; a kill by signal 9 gives kSignal followed by "9"; with neither, the
    // connection-lost text is used.
    const QString end = exitCode     ? QString::number(*exitCode)
                        : signal > 0 ? kSignal + QString::number(signal)
                                     : kConnectionLost;
    auto apply = [session, end] {
        if (session) {
            session->setRunning(false);
        }
        // Checked again because slots of runningChanged may have deleted the session.
        if (session) {
            session->setStatus(kEnded + end);
        }
    };
    // Queued on the application object rather than on the session, so the call is still delivered
    // after the session is gone and the QPointer decides.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(apply), Qt::QueuedConnection);
}

void TerminalSession::inputRefused()
{
    // Said once, after whatever the status says.
    const QString note = QStringLiteral(" · 程序未读取输入，新输入已丢弃");
    // Repeated refusals add the note only once; a later setStatus replaces the text, and a refusal
    // after that adds it again.
    if (!m_status.endsWith(note)) {
        setStatus(m_status + note);
    }
}

void TerminalSession::setTitle(const QString& title)
{
    m_title = title;
    emit titleChanged();
}

void TerminalSession::setRunning(bool running)
{
    m_running = running;
    emit runningChanged();
}

void TerminalSession::setStatus(const QString& status)
{
    m_status = status;
    emit statusChanged();
}
