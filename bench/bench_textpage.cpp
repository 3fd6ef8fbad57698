// Typing in a 5 MiB text as the user has it: the main window (offscreen, 1280×800) with the text open
// in its tab, so the text page's header, editor and status bar with the character count and the tab
// chip with its unsaved-changes dot are all on screen. The text is CR LF lines of Chinese, an e with a
// combining accent and emoji with skin tones, a ZWJ sequence and flags. Each keystroke is a real key
// event sent to the focused text view, timed until both the view and the count have painted (budget:
// one frame, 16 ms median of 50 keystrokes in the middle of the text). Exits 1 when the median is over
// its budget or when the count, title or dot do not match the text at the end.

#include "BenchFigures.h"
#include "CodeTextView.h"
#include "DocumentTabTitle.h"
#include "GraphemeCount.h"
#include "MainWindow.h"
#include "ProcessEntry.h"
#include "RawTextEditor.h"
#include "Store.h"
#include "SymbolLabel.h"
#include "TabChip.h"
#include "TestMain.h"
#include "TextDocument.h"
#include "TextPage.h"
#include "Workspace.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <algorithm>

namespace {

constexpr int kKeystrokes = 50;
constexpr double kBudgetMs = 16;
constexpr qsizetype kBytes = 5 * 1024 * 1024;

// About 5 MiB of UTF-8 in CR LF lines; every line has clusters of several code points.
QByteArray bigText()
{
    const QString line = QStringLiteral("第 %1 行：编辑器里的中文，café 与 cafe\u0301，"
                                        "\U0001F44D\U0001F3FD \U0001F469\U0001F3FF\u200D\U0001F4BB "
                                        "\U0001F1E8\U0001F1F3\U0001F1EF\U0001F1F5 value = compute(%1);\r\n");
    QByteArray bytes;
    bytes.reserve(kBytes + 256);
    int number = 0;
    while (bytes.size() < kBytes) {
        bytes += line.arg(number++).toUtf8();
    }
    return bytes;
}

// Notes the paint events of the widgets it watches.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(const QList<QWidget*>& widgets)
    {
        for (QWidget* widget : widgets) {
            widget->installEventFilter(this);
        }
    }

    void reset() { m_painted.clear(); }
    bool allPainted(int count) const { return m_painted.size() == count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            m_painted.insert(watched);
        }
        return false;
    }

private:
    QSet<QObject*> m_painted;
};

// One key as the keyboard sends it: press and release to the focused widget.
void press(QWidget* target, int key, const QString& text)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &up);
}

// The keystrokes typed: Latin letters, a Chinese character and now and then a Backspace.
void keystroke(QWidget* target, int index)
{
    if (index % 10 == 9) {
        press(target, Qt::Key_Backspace, QString());
    } else if (index % 10 == 4) {
        press(target, 0, QStringLiteral("中"));
    } else {
        const char letter = static_cast<char>('a' + index % 26);
        press(target, Qt::Key_A + index % 26, QString(QLatin1Char(letter)));
    }
}

// Code units the keystrokes add: one per character typed, less one per Backspace.
qsizetype typedUnits()
{
    qsizetype units = 0;
    for (int i = 0; i < kKeystrokes; ++i) {
        units += i % 10 == 9 ? -1 : 1;
    }
    return units;
}

// What the count costs alone: the whole text counted afresh, and kept up to date after one character
// typed in the middle (the common start and end of both texts found, the touched line counted again).
void reportCounting(const QString& text)
{
    QString typed = text;
    typed.insert(typed.indexOf(QStringLiteral("\r\n"), typed.size() / 2), QLatin1Char('x'));
    QList<double> whole;
    QList<double> kept;
    qsizetype count = 0;
    for (int i = 0; i < 10; ++i) {
        whole << BenchFigures::millisecondsOf([&] { count = GraphemeCount::of(text); });
        kept << BenchFigures::millisecondsOf([&] { GraphemeCount::afterChange(count, text, typed); });
    }
    std::printf("counting: whole text %.1f ms, kept up to date after a keystroke %.2f ms (medians)\n",
                BenchFigures::median(whole), BenchFigures::median(kept));
}

int run()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("大文本.txt"));
    QFile file(path);
    const QByteArray bytes = bigText();
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write the text file");
    }
    file.close();

    Store store;
    Workspace workspace;
    MainWindow window(store, workspace);
    window.resize(1280, 800);
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowExposed(&window) || !QTest::qWaitForWindowActive(&window)) {
        qFatal("the window was not shown and active");
    }
    workspace.openText(QUrl::fromLocalFile(path));
    QTest::qWait(200);
    auto* page = window.findChild<TextPage*>();
    auto* chipTitle = window.findChild<DocumentTabTitle*>();
    if (!page || !chipTitle || !page->isVisible() || !chipTitle->isVisible()) {
        qFatal("the text page and its tab chip are not on screen");
    }
    const std::shared_ptr<TextDocument> document = page->document();
    CodeTextView* view = page->editor()->textView();
    std::printf("text: %lld UTF-8 bytes, %lld code units, %s\n", static_cast<long long>(bytes.size()),
                static_cast<long long>(document->text().size()),
                page->countLabel()->text().toUtf8().constData());

    const QString original = document->text();
    const int middle = static_cast<int>(original.indexOf(QStringLiteral("\r\n"), original.size() / 2) + 2);
    view->setFocus();
    view->setRawSelection(TextIndentation::Range{middle, 0});
    view->centerCursor();
    QTest::qWait(50);
    if (QApplication::focusWidget() != view) {
        qFatal("the text view does not have the focus");
    }

    PaintWatch watch({view->viewport(), page->countLabel()});
    QList<double> strokes;
    for (int i = 0; i < kKeystrokes; ++i) {
        QElapsedTimer clock;
        clock.start();
        watch.reset();
        keystroke(QApplication::focusWidget(), i);
        while (!watch.allPainted(2)) {
            QApplication::processEvents(QEventLoop::AllEvents);
            if (clock.elapsed() > 10000) {
                qFatal("no paint within 10 s");
            }
        }
        strokes << static_cast<double>(clock.nsecsElapsed()) / 1e6;
        QApplication::processEvents();
    }
    std::printf("keystrokes to painted, ms: %s\n", BenchFigures::joined(strokes).constData());
    std::printf("max: %.1f ms\n", *std::max_element(strokes.cbegin(), strokes.cend()));
    reportCounting(document->text());

    const QString expectedCount = TextPage::characterCount(document->text());
    const bool intact = page->countLabel()->text() == expectedCount && document->modified() &&
                        page->titleLabel()->text().endsWith(QStringLiteral(" · 未保存")) &&
                        chipTitle->dot()->isVisible() &&
                        document->text().size() == original.size() + typedUnits();
    if (!intact) {
        std::printf("the page does not show the typed text: %s against %s\n",
                    page->countLabel()->text().toUtf8().constData(), expectedCount.toUtf8().constData());
        return 1;
    }
    return BenchFigures::report("typing in a 5 MiB text on its page (median per keystroke)",
                                BenchFigures::median(strokes), kBudgetMs, " ms")
               ? 0
               : 1;
}

} // namespace

int main(int argc, char** argv)
{
    ProcessEntry::runAskpassIfRequested(argc, argv);
    TestMain::prepareEnvironment();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    return run();
}
