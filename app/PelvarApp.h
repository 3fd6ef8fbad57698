#pragma once

#include <memory>

class MainWindow;
class Store;
class Workspace;

// The application: its one Store, the shared Workspace and the one window. Made after the
// QApplication and destroyed before it: the window goes first, then the shared workspace (it owns
// terminal views), then the store.
class PelvarApp
{
public:
    PelvarApp();
    ~PelvarApp();
    PelvarApp(const PelvarApp&) = delete;
    PelvarApp& operator=(const PelvarApp&) = delete;

    // The executable's start outside askpass mode: runs the application until it quits.
    static int main(int argc, char** argv);
    // What the process sets before its QApplication exists (main() calls it).
    static void prepareProcess();

    Store& store() const { return *m_store; }
    Workspace& workspace() const { return *m_workspace; }
    MainWindow& window() const { return *m_window; }

    // Shows the window in front.
    void show();

private:
    std::unique_ptr<Store> m_store;
    Workspace* m_workspace;
    std::unique_ptr<MainWindow> m_window;
};
