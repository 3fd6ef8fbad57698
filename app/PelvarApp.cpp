#include "PelvarApp.h"

#include "InstanceGuard.h"
#include "MainWindow.h"
#include "Paths.h"
#include "ProgramEnd.h"
#include "SessionRequest.h"
#include "Store.h"
#include "WindowCloseGuard.h"
#include "Workspace.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QSessionManager>
#include <QTranslator>
#include <cstdio>

namespace {

// How long a second launch waits for the running window's answer.
constexpr std::chrono::milliseconds kHandOverLimit{4000};

// The session manager's request as Qt hands it over.
class QtSessionRequest : public SessionRequest
{
public:
    explicit QtSessionRequest(QSessionManager& manager) : m_manager(manager) {}
    bool allowsInteraction() override { return m_manager.allowsInteraction(); }
    void cancel() override { m_manager.cancel(); }

private:
    QSessionManager& m_manager;
};

} // namespace

PelvarApp::PelvarApp()
    : m_qtTranslation(installQtTranslation(qtTranslationFolder())),
      m_terminalTranslation(installTerminalTranslation(terminalTranslationFolder())),
      m_store(std::make_unique<Store>()), m_workspace(Workspace::shared())
{
    // The window observes the store before the store loads the saved servers and the home folder.
    m_window = std::make_unique<MainWindow>(*m_store, *m_workspace);
    m_workspace->setWindow(m_window.get());
    m_workspace->followServers(*m_store);
    m_workspace->setLocalFolder([store = m_store.get()] { return store->localPath(); });
    m_end = std::make_unique<ProgramEnd>(*m_window, *m_store, *m_workspace);
    m_window->closeGuard()->setEnd([end = m_end.get()] { end->approved(); });
    if (qGuiApp) {
        // Direct: the session manager's answer is given before the signal returns.
        QObject::connect(
            qGuiApp, &QGuiApplication::commitDataRequest, m_end.get(),
            [end = m_end.get()](QSessionManager& manager) {
                QtSessionRequest request(manager);
                end->answerSession(request);
            },
            Qt::DirectConnection);
    }
    m_store->init();
}

PelvarApp::~PelvarApp()
{
    m_end.reset();
    m_window.reset();
    Workspace::destroyShared();
    m_store.reset();
}

void PelvarApp::show()
{
    m_window->present();
}

std::unique_ptr<QTranslator> PelvarApp::installQtTranslation(const QString& folder)
{
    return installTranslation(QStringLiteral("qtbase_zh_CN"), folder, "Qt's own panels");
}

QString PelvarApp::qtTranslationFolder()
{
    return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
}

std::unique_ptr<QTranslator> PelvarApp::installTerminalTranslation(const QString& folder)
{
    return installTranslation(QStringLiteral("qtermwidget_zh_CN"), folder, "The terminal view's own texts");
}

QString PelvarApp::terminalTranslationFolder()
{
    // Where the terminal view's package (qtermwidget5-data) puts its catalogues.
    return QStringLiteral("/usr/share/qtermwidget5/translations");
}

std::unique_ptr<QTranslator> PelvarApp::installTranslation(const QString& name, const QString& folder,
                                                           const char* whatStaysEnglish)
{
    auto translation = std::make_unique<QTranslator>();
    if (!translation->load(name, folder)) {
        qWarning("The Chinese translation %s is not in %s: %s stay English.", qUtf8Printable(name),
                 qUtf8Printable(folder), whatStaysEnglish);
        return nullptr;
    }
    QCoreApplication::installTranslator(translation.get());
    return translation;
}

void PelvarApp::prepareProcess()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    // Nothing here draws with OpenGL; probing it loads the desktop's GL driver, about 50 MB resident
    // with a software renderer. The user's own choice stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
}

int PelvarApp::main(int argc, char** argv)
{
    // Before anything reads the saved servers: a second window would keep a copy of its own.
    InstanceGuard guard(Paths::support());
    if (!guard.isFirst()) {
        if (!guard.handOver(kHandOverLimit)) {
            std::fputs("Pelvar SSH 已在运行，但它的窗口没有响应。\n", stderr);
            return 0;
        }
        if (!guard.isFirst()) {
            return 0; // the running window came forward
        }
        // The window that held the folder ended before it answered: this launch is the window now.
    }
    prepareProcess();
    QApplication application(argc, argv);
    // The program ends through its own end (a transfer run may outlive the window), never because its
    // window closed; and a session manager's request is answered by the program itself, not by Qt
    // closing the windows on its behalf.
    QApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setFallbackSessionManagementEnabled(false);
    int status = 0;
    {
        PelvarApp app;
        ProgramEnd& end = app.programEnd();
        end.setEnd([&guard] {
            guard.stopAnswering();
            QCoreApplication::quit();
        });
        application.installEventFilter(&end);
        QObject::connect(&guard, &InstanceGuard::activationRequested, &application,
                         [&end] { end.present(); });
        guard.listen();
        app.show();
        status = QApplication::exec();
    }
    return status;
}
