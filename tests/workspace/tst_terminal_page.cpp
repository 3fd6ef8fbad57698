#include "Style.h"
#include "SymbolLabel.h"
#include "TerminalColorScheme.h"
#include "TerminalFixture.h"
#include "TerminalPage.h"
#include "TerminalSession.h"
#include "TestMain.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <memory>

using namespace TerminalFixture;

namespace {

// Status text the header shows while the child runs; labelWithText finds the status label by it.
const QString kRunning = QStringLiteral("会话运行中");

// A window standing in for the main window: pages go in and out of it like tab contents, and it
// has actions on keys that a terminal must keep for itself.
class Window
{
public:
    // Window-wide actions on Ctrl+W, Ctrl+R and Ctrl+Shift+S count how often they fire, so a test
    // can tell whether a key went to the shell or to the window. The window is shown and made
    // active so that Qt::WindowShortcut actions can fire at all and the view can take focus.
    Window()
    {
        m_window.resize(900, 600);
        new QVBoxLayout(&m_window);
        // keys points at string literals, so the lambda can capture the pointer and use it after
        // the loop has ended.
        for (const char* keys : {"Ctrl+W", "Ctrl+R", "Ctrl+Shift+S"}) {
            auto* action = new QAction(&m_window);
            action->setShortcut(QKeySequence(QString::fromLatin1(keys)));
            action->setShortcutContext(Qt::WindowShortcut);
            m_window.addAction(action);
            m_triggered.insert(QString::fromLatin1(keys), 0);
            QObject::connect(action, &QAction::triggered, &m_window,
                             [this, keys] { ++m_triggered[QString::fromLatin1(keys)]; });
        }
        m_window.show();
        QApplication::setActiveWindow(&m_window);
    }

    // Each call creates a new page owned by the window; tests delete it early to imitate a tab
    // switch or a tab closing.
    TerminalPage* show(const std::shared_ptr<TerminalSession>& session)
    {
        auto* page = new TerminalPage(session, &m_window);
        m_window.layout()->addWidget(page);
        return page;
    }

    int triggered(const char* keys) const { return m_triggered.value(QString::fromLatin1(keys)); }
    QWidget* widget() { return &m_window; }

private:
    QWidget m_window;
    QMap<QString, int> m_triggered;
};

// Focus counts only when it sits on the widget keyTarget returns, the same one key clicks are sent
// to.
bool hasFocus(QTermWidget* view)
{
    return QApplication::focusWidget() == keyTarget(view);
}

// Returns the first matching label or nullptr; the status label has no accessor, so it is found by
// the text it shows.
QLabel* labelWithText(QWidget* page, const QString& text)
{
    for (QLabel* label : page->findChildren<QLabel*>()) {
        if (label->text() == text) {
            return label;
        }
    }
    return nullptr;
}

} // namespace

class TestTerminalPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_home.isValid()); }

    // After the page is deleted, the view must still exist (the QPointer is still set), with no
    // parent and hidden, while the same child keeps writing into it. A new page then takes that
    // same view back, the earlier output is still on screen, and typed input reaches the same
    // process again.
    void aTabSwitchKeepsViewScreenAndChild()
    {
        Window window;
        auto session = TerminalFixture::session(bashLaunch(m_home.path()));
        const QPointer<QTermWidget> view = session->view();
        auto* page = window.show(session);
        QCOMPARE(session->status(), kRunning);
        const qint64 pid = session->childProcessId();
        QVERIFY2(waitForScreen(view, QStringLiteral("bash>")), qPrintable(screenText(view)));
        QVERIFY(waitUntil([&] { return hasFocus(view); }));
        type(view, QStringLiteral("echo page-one; sleep 1; echo while-hidden"));
        pressReturn(view);
        QVERIFY2(waitForLine(view, QStringLiteral("page-one")), qPrintable(screenText(view)));

        delete page;
        QVERIFY(view);
        QVERIFY(!view->parent());
        QVERIFY(!view->isVisible());
        // The child keeps writing to the view while no page shows it.
        QVERIFY2(waitForLine(view, QStringLiteral("while-hidden")), qPrintable(screenText(view)));
        QVERIFY(processExists(pid));
        QVERIFY(session->running());

        page = window.show(session);
        QCOMPARE(session->view(), view.data());
        // The view sits in an area widget inside the page, so it is its grandparent that must be
        // the page.
        QCOMPARE(view->parentWidget()->parentWidget(), page);
        QVERIFY(waitUntil([&] { return view->isVisible(); }));
        QCOMPARE(session->childProcessId(), pid);
        QVERIFY(screenHasLine(view, QStringLiteral("page-one")));
        QVERIFY(waitUntil([&] { return hasFocus(view); }));
        type(view, QStringLiteral("echo page-$((1+1))"));
        pressReturn(view);
        QVERIFY2(waitForLine(view, QStringLiteral("page-2")), qPrintable(screenText(view)));
        delete page;
        session->stop();
    }

    // Two pages on one session: when the older one goes, the view moves to the newer one and shows
    // there; only when the last page is gone is the view left without a parent.
    void aNewerPageKeepsTheViewWhenAnOlderOneGoes()
    {
        Window window;
        auto session = TerminalFixture::session(shLaunch(QStringLiteral("exec sleep 30")));
        auto* older = window.show(session);
        auto* newer = window.show(session);
        delete older;
        QCOMPARE(session->view()->parentWidget()->parentWidget(), newer);
        QVERIFY(waitUntil([&] { return session->view()->isVisible(); }));
        delete newer;
        QVERIFY(!session->view()->parent());
        session->stop();
    }

    // The window holds shortcuts on Ctrl+W and Ctrl+R, yet both keys must reach bash. Ctrl+W
    // erases "dropped", so the command prints "kept typed"; Ctrl+R then finds that command in the
    // history and running it prints the line a second time. Neither window action may fire, while
    // Ctrl+Shift+S still reaches the window.
    void controlKeysReachTheShell()
    {
        Window window;
        auto session = TerminalFixture::session(bashLaunch(m_home.path()));
        QTermWidget* view = session->view();
        std::unique_ptr<TerminalPage> page(window.show(session));
        QVERIFY(waitForScreen(view, QStringLiteral("bash>")));
        QVERIFY(waitUntil([&] { return hasFocus(view); }));

        // Ctrl+W erases the word before the cursor.
        type(view, QStringLiteral("echo kept dropped"));
        QTest::keyClick(keyTarget(view), Qt::Key_W, Qt::ControlModifier);
        type(view, QStringLiteral("typed"));
        pressReturn(view);
        QVERIFY2(waitForLine(view, QStringLiteral("kept typed")), qPrintable(screenText(view)));
        // Between two commands the terminal is in cooked mode, where Ctrl+R only reprints the line: wait
        // for the next prompt, which the shell's line editor shows once it has the terminal again.
        QVERIFY2(waitForLine(view, QStringLiteral("bash>")), qPrintable(screenText(view)));

        // Ctrl+R searches the history backwards.
        QTest::keyClick(keyTarget(view), Qt::Key_R, Qt::ControlModifier);
        type(view, QStringLiteral("kept"));
        QVERIFY2(waitForScreen(view, QStringLiteral("(reverse-i-search)`kept': echo kept typed")),
                 qPrintable(screenText(view)));
        pressReturn(view);
        // Two lines: one from the first run and one from the run recalled by the history search.
        QVERIFY(waitUntil([&] { return screenLines(view).count(QStringLiteral("kept typed")) == 2; }));

        QCOMPARE(window.triggered("Ctrl+W"), 0);
        QCOMPARE(window.triggered("Ctrl+R"), 0);
        // The window's own Ctrl+Shift shortcuts keep working from the terminal.
        QTest::keyClick(keyTarget(view), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(window.triggered("Ctrl+Shift+S"), 1);
        session->stop();
    }

    // Ctrl+Shift+V pastes the clipboard as input; the shell's arithmetic turns 2*3 into 6, so the
    // line pasted-6 can only come from running the command, not from its echo.
    void copyAndPasteWithControlShift()
    {
        Window window;
        auto session = TerminalFixture::session(bashLaunch(m_home.path()));
        QTermWidget* view = session->view();
        std::unique_ptr<TerminalPage> page(window.show(session));
        QVERIFY(waitForScreen(view, QStringLiteral("bash>")));
        QVERIFY(waitUntil([&] { return hasFocus(view); }));

        QApplication::clipboard()->setText(QStringLiteral("echo pasted-$((2*3))"));
        QTest::keyClick(keyTarget(view), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        pressReturn(view);
        QVERIFY2(waitForLine(view, QStringLiteral("pasted-6")), qPrintable(screenText(view)));

        // Selection rows count the scrollback before the screen, so the line's screen index is
        // offset by historyLinesCount; columns 0 to 7 cover the eight characters of pasted-6,
        // which Ctrl+Shift+C must copy.
        const int row = screenLines(view).indexOf(QStringLiteral("pasted-6")) + view->historyLinesCount();
        view->setSelectionStart(row, 0);
        view->setSelectionEnd(row, 7);
        QTest::keyClick(keyTarget(view), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("pasted-6"));
        session->stop();
    }

    // The Chinese part arrives through commit, as an input method sends it, between typed ASCII;
    // both the echoed output and the command line shown after the prompt must keep it whole.
    void chineseTextSurvives()
    {
        Window window;
        auto session = TerminalFixture::session(bashLaunch(m_home.path()));
        QTermWidget* view = session->view();
        std::unique_ptr<TerminalPage> page(window.show(session));
        QVERIFY(waitForScreen(view, QStringLiteral("bash>")));
        QVERIFY(waitUntil([&] { return hasFocus(view); }));

        type(view, QStringLiteral("echo "));
        commit(view, QStringLiteral("中文输入，终端"));
        type(view, QStringLiteral(" ok"));
        pressReturn(view);
        QVERIFY2(waitForLine(view, QStringLiteral("中文输入，终端 ok")), qPrintable(screenText(view)));
        QVERIFY(screenHasLine(view, QStringLiteral("bash> echo 中文输入，终端 ok")));
        session->stop();
    }

    // stty size prints the rows and columns the child's terminal has; the line must equal the
    // view's own counts, first as opened and again after the window grows to 1200 by 800, so a
    // resize has to reach the child and not only the view.
    void theChildLearnsTheTerminalSize()
    {
        Window window;
        auto session = TerminalFixture::session(bashLaunch(m_home.path()));
        QTermWidget* view = session->view();
        std::unique_ptr<TerminalPage> page(window.show(session));
        QVERIFY(waitForScreen(view, QStringLiteral("bash>")));
        const auto sizeLine = [view] {
            return QStringLiteral("%1 %2").arg(view->screenLinesCount()).arg(view->screenColumnsCount());
        };
        type(view, QStringLiteral("stty size"));
        pressReturn(view);
        QVERIFY2(waitForLine(view, sizeLine()), qPrintable(screenText(view) + QLatin1Char('/') + sizeLine()));

        const QString before = sizeLine();
        window.widget()->resize(1200, 800);
        QVERIFY(waitUntil([&] { return sizeLine() != before; }));
        type(view, QStringLiteral("clear; stty size"));
        pressReturn(view);
        QVERIFY2(waitForLine(view, sizeLine()), qPrintable(screenText(view) + QLatin1Char('/') + sizeLine()));
        session->stop();
    }

    // The sh child exits with status 3 after half a second; the status label, found by its running
    // text, must change to a text ending in that code. The title's font and the status label's
    // font and colour come from Style, and the page keeps the same view after the session has
    // ended.
    void theHeaderFollowsTheSession()
    {
        Window window;
        auto session = TerminalFixture::session(shLaunch(QStringLiteral("sleep 0.5; exit 3")));
        QTermWidget* view = session->view();
        std::unique_ptr<TerminalPage> page(window.show(session));
        SymbolLabel* title = page->titleLabel();
        QCOMPARE(title->text(), QStringLiteral("测试终端"));
        QCOMPARE(title->symbol(), QStringLiteral("terminal"));
        QCOMPARE(title->textWidget()->font().pointSizeF(),
                 Style::font(Style::TextStyle::Headline).pointSizeF());
        QCOMPARE(title->textWidget()->font().weight(), int(QFont::Bold));
        QLabel* status = labelWithText(page.get(), kRunning);
        QVERIFY(status);
        QCOMPARE(status->font().pointSizeF(), Style::font(Style::TextStyle::Caption).pointSizeF());
        QCOMPARE(status->palette().color(QPalette::WindowText), Style::secondary());

        QVERIFY(waitUntil([&] { return status->text() == QStringLiteral("会话已结束 · 3"); }));
        QCOMPARE(session->view(), view);
        QCOMPARE(view->parentWidget()->parentWidget(), page.get());
    }

    // A title wider than the header is shortened at the end with "…"; the status keeps its place.
    void aLongTitleIsShortened_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("shortened");
        QTest::newRow("narrow") << 500 << true;
        QTest::newRow("wide") << 2400 << false;
    }

    // The title is 40 copies of one character plus markup, which must show literally. Text,
    // accessible name and escaped tooltip keep it whole; at 500 pixels the shown text is cut with
    // an ellipsis, at 2400 it is not. The wait lets the layout catch up with the resize, and the
    // title's right edge must stay left of the status label, which stays inside the page.
    void aLongTitleIsShortened()
    {
        QFETCH(int, width);
        QFETCH(bool, shortened);
        const QString whole =
            QStringLiteral("SSH · ") + QString(40, QChar(0x6D4B)) + QStringLiteral(" <b>end</b>");
        Window window;
        auto session = std::make_shared<TerminalSession>(whole, shLaunch(QStringLiteral("exec sleep 30")));
        std::unique_ptr<TerminalPage> page(window.show(session));
        window.widget()->resize(width, 400);
        QVERIFY(waitUntil([&] { return page->width() > width - 50; }));
        SymbolLabel* title = page->titleLabel();
        QCOMPARE(title->text(), whole);
        QCOMPARE(title->textWidget()->accessibleName(), whole);
        QVERIFY(title->textWidget()->toolTip().contains(whole.toHtmlEscaped()));
        if (shortened) {
            QVERIFY2(title->shownText().endsWith(QStringLiteral("…")), qPrintable(title->shownText()));
            QVERIFY(title->shownText().size() < whole.size());
        } else {
            QCOMPARE(title->shownText(), whole);
        }
        QLabel* status = labelWithText(page.get(), kRunning);
        QVERIFY(status);
        QVERIFY(status->mapTo(page.get(), QPoint(status->width(), 0)).x() <= page->width());
        QVERIFY(title->mapTo(page.get(), QPoint(title->width(), 0)).x() <=
                status->mapTo(page.get(), QPoint()).x());
        session->stop();
    }

    // The executable is a name in the home folder that was never created, so the start fails: the
    // header shows the failure label and the session does not count as running.
    void aFailedStartShowsInTheHeader()
    {
        Window window;
        TerminalLaunch launch = shLaunch(QStringLiteral("exit 0"));
        launch.executable = m_home.filePath(QStringLiteral("missing"));
        auto session = TerminalFixture::session(launch);
        std::unique_ptr<TerminalPage> page(window.show(session));
        QVERIFY(labelWithText(page.get(), QStringLiteral("启动失败")));
        QVERIFY(!session->running());
    }

    // The view is inset 8 pixels at the top, left and bottom of its area; a pixel inside that
    // margin and an empty cell near the bottom of the view must both have the colour scheme's
    // background. Font family, point size 13 and 500 lines of history are checked as the page sets
    // them.
    void theTerminalSitsOnItsBackground()
    {
        Window window;
        auto session = TerminalFixture::session(shLaunch(QStringLiteral("exec sleep 30")));
        std::unique_ptr<TerminalPage> page(window.show(session));
        QTermWidget* view = session->view();
        QVERIFY(waitUntil([&] { return view->isVisible() && view->width() > 100; }));
        QWidget* area = view->parentWidget();
        QCOMPARE(view->geometry().topLeft(), QPoint(8, 8));
        // bottom() is the last row inside the rectangle, so one more is subtracted to get the
        // height of the gap below.
        QCOMPARE(area->height() - view->geometry().bottom() - 1, 8);
        const QImage margin = area->grab(QRect(0, 0, 8, 8)).toImage();
        QCOMPARE(margin.pixelColor(3, 3).rgb(), TerminalColorScheme::background().rgb());
        // The view's own empty cells are drawn in the same colour.
        const QImage screen = view->grab().toImage();
        QCOMPARE(screen.pixelColor(screen.width() / 2, screen.height() - 20).rgb(),
                 TerminalColorScheme::background().rgb());
        QCOMPARE(view->getTerminalFont().family(), QStringLiteral("Monospace"));
        QCOMPARE(view->getTerminalFont().pointSizeF(), 13.0);
        QCOMPARE(view->historySize(), 500);
        session->stop();
    }

private:
    // Temporary home folder for every bash launch in the class; initTestCase stops the run if it
    // could not be created.
    QTemporaryDir m_home;
};

PELVAR_TEST_MAIN_WITH(QApplication, TestTerminalPage)

#include "tst_terminal_page.moc"
