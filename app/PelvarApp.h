#pragma once

#include <QString>
#include <memory>

class MainWindow;
class ProgramEnd;
class QTranslator;
class Store;
class Workspace;

// The application: Qt's and the terminal view's own texts in Chinese, its one Store, the shared
// Workspace, the one window and how the program ends (an approved quit or close ends it through
// programEnd(), as does a session manager's end of the session).
// Made after the QApplication and destroyed before it: the window goes first, then the shared
// workspace (it owns terminal views), then the store.
class PelvarApp
{
public:
    PelvarApp();
    ~PelvarApp();
    PelvarApp(const PelvarApp&) = delete;
    PelvarApp& operator=(const PelvarApp&) = delete;

    // The executable's start outside askpass mode: runs the application until it quits, or, while a
    // window runs for the same application folder, asks that one to come forward and ends.
    static int main(int argc, char** argv);
    // What the process sets before its QApplication exists (main() calls it).
    static void prepareProcess();

    Store& store() const { return *m_store; }
    Workspace& workspace() const { return *m_workspace; }
    MainWindow& window() const { return *m_window; }
    ProgramEnd& programEnd() const { return *m_end; }

    // Shows the window in front.
    void show();

    // Installs Qt's own Chinese translation (file panels, standard buttons) from the folder, whatever
    // the user's locale: every other text of the application is Chinese. Nothing when the folder has
    // none: Qt's texts stay English.
    static std::unique_ptr<QTranslator> installQtTranslation(const QString& folder);
    // Qt's translation folder.
    static QString qtTranslationFolder();
    // Installs the terminal view's own Chinese translation (qtermwidget_zh_CN) from the folder in the
    // same way, whatever the user's locale. Nothing when the folder has none.
    static std::unique_ptr<QTranslator> installTerminalTranslation(const QString& folder);
    // The terminal view's translation folder.
    static QString terminalTranslationFolder();

private:
    static std::unique_ptr<QTranslator> installTranslation(const QString& name, const QString& folder,
                                                           const char* whatStaysEnglish);

    // First made, last gone: every dialog and terminal of the application reads them.
    std::unique_ptr<QTranslator> m_qtTranslation;
    std::unique_ptr<QTranslator> m_terminalTranslation;
    std::unique_ptr<Store> m_store;
    Workspace* m_workspace;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<ProgramEnd> m_end;
};
