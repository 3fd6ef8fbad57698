#include "PelvarApp.h"

#include "MainWindow.h"
#include "Store.h"
#include "Workspace.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

PelvarApp::PelvarApp()
    : m_qtTranslation(installQtTranslation(qtTranslationFolder())), m_store(std::make_unique<Store>()),
      m_workspace(Workspace::shared())
{
    // The window observes the store before the store loads the saved servers and the home folder.
    m_window = std::make_unique<MainWindow>(*m_store, *m_workspace);
    m_workspace->setWindow(m_window.get());
    m_workspace->followServers(*m_store);
    m_workspace->setLocalFolder([store = m_store.get()] { return store->localPath(); });
    m_store->init();
}

PelvarApp::~PelvarApp()
{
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
    auto translation = std::make_unique<QTranslator>();
    if (!translation->load(QStringLiteral("qtbase_zh_CN"), folder)) {
        qWarning("Qt's Chinese translation (qtbase_zh_CN) is not in %s: Qt's own panels stay English.",
                 qUtf8Printable(folder));
        return nullptr;
    }
    QCoreApplication::installTranslator(translation.get());
    return translation;
}

QString PelvarApp::qtTranslationFolder()
{
    return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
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
    prepareProcess();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(true);
    int status = 0;
    {
        PelvarApp app;
        app.show();
        status = QApplication::exec();
    }
    return status;
}
