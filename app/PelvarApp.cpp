#include "PelvarApp.h"

#include "MainWindow.h"
#include "Store.h"
#include "Workspace.h"

#include <QApplication>

PelvarApp::PelvarApp() : m_store(std::make_unique<Store>()), m_workspace(Workspace::shared())
{
    // The window observes the store before the store loads the saved servers and the home folder.
    m_window = std::make_unique<MainWindow>(*m_store, *m_workspace);
    m_workspace->setWindow(m_window.get());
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

int PelvarApp::main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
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
