// Switching to the tab of a 5 MiB text in the real main window, offscreen at its default size: the
// time from the click on the text's tab chip to the end of the window's next paint with the text
// page on screen (budget 50 ms, median of 15 switches, each after a switch to the file workbench).
// The text is a local file of CR LF lines mixing Chinese, a combining accent (e + U+0301) and emoji
// with skin tones and flags. Exits 1 when the median is over its budget.

#include "BenchFigures.h"
#include "ContentView.h"
#include "DetailPage.h"
#include "MainWindow.h"
#include "PlainButton.h"
#include "ProcessEntry.h"
#include "RawTextEditor.h"
#include "Store.h"
#include "TabBar.h"
#include "TabChip.h"
#include "TestMain.h"
#include "TextDocument.h"
#include "TextPage.h"
#include "Workspace.h"
#include "WorkspaceTab.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

constexpr int kSwitches = 15;
constexpr double kBudgetMs = 50;
constexpr qsizetype kBytes = 5 * 1024 * 1024;

// About 5 MiB (UTF-8) of CR LF lines of mixed lengths, short and empty ones among them.
QByteArray bigText()
{
    const QStringList lines{
        QStringLiteral("第 %1 行：中文内容与 cafe\u0301 résumé 👍🏽 👩🏿‍💻 🇨🇳 🇯🇵 🇩🇪 value = "
                       "compute(alpha, beta);"),
        QStringLiteral("    if (é\u0301 == %1) { // 注释 🙋🏻‍♀️"),
        QStringLiteral("        return 🇫🇷;"),
        QStringLiteral("    }"),
        QString(),
    };
    QByteArray bytes;
    bytes.reserve(kBytes + 200);
    for (int number = 0; bytes.size() < kBytes; ++number) {
        const QString& line = lines.at(number % lines.size());
        bytes += (line.contains(QStringLiteral("%1")) ? line.arg(number) : line).toUtf8() + "\r\n";
    }
    return bytes;
}

// Runs the event loop until nothing is pending, then paints the whole window at once.
void paintNow(QWidget& window)
{
    QApplication::processEvents();
    window.repaint();
    QApplication::processEvents();
}

void settle(QWidget& window)
{
    for (int i = 0; i < 5; ++i) {
        paintNow(window);
    }
}

int run(const QString& file)
{
    Store store;
    Workspace workspace;
    MainWindow window(store, workspace);
    workspace.setWindow(&window);
    store.init();
    window.present();
    if (!QTest::qWaitForWindowExposed(&window)) {
        qFatal("the window was not exposed");
    }
    const WorkspaceTabPtr filesTab = workspace.tabs().constFirst();
    auto document = std::make_shared<TextDocument>(QUrl::fromLocalFile(file));
    const auto textTab = std::make_shared<WorkspaceTab>(document);
    QList<double> firstShow;
    firstShow << BenchFigures::millisecondsOf([&] {
        workspace.add(textTab);
        paintNow(window);
    });
    settle(window);

    TabBar* bar = window.contentView()->tabBar();
    DetailPage* detail = window.contentView()->detailPage();
    QList<double> switches;
    QList<double> away;
    for (int i = 0; i < kSwitches; ++i) {
        away << BenchFigures::millisecondsOf([&] {
            QTest::mouseClick(bar->chip(filesTab->id())->titleButton(), Qt::LeftButton);
            paintNow(window);
        });
        settle(window);
        switches << BenchFigures::millisecondsOf([&] {
            QTest::mouseClick(bar->chip(textTab->id())->titleButton(), Qt::LeftButton);
            paintNow(window);
        });
        auto* page = qobject_cast<TextPage*>(detail->currentPage());
        if (!page || !page->isVisible() || page->editor()->text() != document->text()) {
            qFatal("the text page did not come back with the text");
        }
        settle(window);
    }

    std::printf("text: %lld UTF-8 bytes, %lld code units, %d lines\n",
                static_cast<long long>(document->text().toUtf8().size()),
                static_cast<long long>(document->text().size()),
                static_cast<int>(document->text().count(QLatin1Char('\n'))));
    std::printf("first showing of the text's tab, ms: %s\n", BenchFigures::joined(firstShow).constData());
    std::printf("switches to the file workbench, ms: %s\n", BenchFigures::joined(away).constData());
    std::printf("switches back to the text, ms: %s\n", BenchFigures::joined(switches).constData());
    return BenchFigures::report("switch to the tab of a 5 MiB text, chip click to painted page (median)",
                                BenchFigures::median(switches), kBudgetMs, " ms")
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
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("大文本.txt"));
    QFile out(file);
    const QByteArray bytes = bigText();
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
        qFatal("could not write the text");
    }
    out.close();
    return run(file);
}
