// Typing in a 5 MiB text: each keystroke goes through the editor, its exact-text mapping, the bound
// TextDocument.text and modified (budget: 50 ms per keystroke, median of 50 keystrokes in the middle
// of the text). Runs offscreen; exits 1 when the median is over its budget.

#include "BenchFigures.h"
#include "CodeTextView.h"
#include "RawTextEditor.h"
#include "TextDocument.h"

#include <QApplication>
#include <QTest>

namespace {

constexpr int kKeystrokes = 50;
constexpr double kBudgetMs = 50;

// About 5 MiB of CR LF lines (every break a pair the mapping keeps), some Chinese among them.
QString bigText()
{
    QString text;
    const QString line = QStringLiteral("    value = compute(alpha, beta, gamma); // 注释 %1\r\n");
    int number = 0;
    while (text.size() < 5 * 1024 * 1024) {
        text += line.arg(number++);
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    const QString text = bigText();
    TextDocument document(text);
    RawTextEditor editor(&document);
    editor.resize(900, 700);
    editor.show();
    QApplication::processEvents();
    CodeTextView* view = editor.textView();
    std::printf("text: %lld UTF-8 bytes, %lld code units\n", static_cast<long long>(text.toUtf8().size()),
                static_cast<long long>(text.size()));

    view->setRawSelection(TextIndentation::Range{static_cast<int>(text.size() / 2), 0});
    view->centerCursor();
    QApplication::processEvents();
    QList<double> strokes;
    bool modified = false;
    for (int i = 0; i < kKeystrokes; ++i) {
        strokes << BenchFigures::millisecondsOf([&] {
            QTest::keyClick(view, static_cast<char>('a' + i % 26));
            QApplication::processEvents();
            modified = document.modified();
        });
    }
    const bool intact = document.text().size() == text.size() + kKeystrokes && modified &&
                        document.text().startsWith(QStringView(text).left(1000)) &&
                        document.text().endsWith(QStringView(text).right(1000));
    std::printf("keystrokes: %s ms\n", BenchFigures::joined(strokes).constData());
    if (!intact) {
        std::printf("the typed text did not reach the document as expected\n");
        return 1;
    }
    return BenchFigures::report("typing in a 5 MiB text (median per keystroke)",
                                BenchFigures::median(strokes), kBudgetMs, " ms")
               ? 0
               : 1;
}
