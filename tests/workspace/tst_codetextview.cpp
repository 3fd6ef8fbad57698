#include "CodeTextView.h"
#include "EditorInput.h"
#include "EventLoopWait.h"
#include "RawTextEditor.h"
#include "TestMain.h"
#include "TestTasks.h"
#include "TextDocument.h"
#include "TextEditorState.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace {

using Range = TextIndentation::Range;

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// What the editor's document must hold for an exact text: every break one block break.
QString editorFormOf(QString text)
{
    text.replace(QStringLiteral("\r\n"), QString(QChar(0x2029)));
    text.replace(QLatin1Char('\r'), QChar(0x2029));
    text.replace(QLatin1Char('\n'), QChar(0x2029));
    text.replace(QChar(0xFDD0), QChar(0x2029));
    text.replace(QChar(0xFDD1), QChar(0x2029));
    return text;
}

// The lines the view shows: one per block of the editor's document.
QStringList shownLines(const QPlainTextEdit* view)
{
    QStringList lines;
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        lines.append(block.text());
    }
    return lines;
}

// The lines of a text with CR, LF and CR LF breaks, as a reader of the file sees them.
QStringList linesOf(const QString& text)
{
    return text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
}

// Drags the view's selection to the editor position and drops it there as a move. (A real drag cannot
// run offscreen: the platform's drag ends at once. The drop carries the data the view made for its
// selection, as a drag started in the view does.)
void dragSelectionTo(CodeTextView* view, int editorPosition)
{
    view->copy();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    QTextCursor target(view->document());
    target.setPosition(editorPosition);
    const QPoint at = view->cursorRect(target).center();
    QCOMPARE(view->cursorForPosition(at).position(), editorPosition);
    QVERIFY(EditorInput::dragInto(view, at, data, Qt::MoveAction));
}

void dragSelectionToEnd(CodeTextView* view)
{
    dragSelectionTo(view, view->document()->characterCount() - 1);
}

// Drops the clipboard's text at the caret, as a drag from another program ends there.
void dropClipboard(CodeTextView* view)
{
    QVERIFY(EditorInput::dropText(view, view->cursorRect().center(), QApplication::clipboard()->text()));
}

// Drops a text from another program at a position of the exact text, wherever the view is scrolled:
// at the middle of the part of that place's caret that shows in the view.
void dropTextAt(CodeTextView* view, int rawPosition, const QString& text)
{
    QTextCursor place(view->document());
    place.setPosition(view->state().editorPosition(rawPosition));
    const QRect shown = view->cursorRect(place).intersected(view->viewport()->rect());
    // (An empty part's centre would still lie in the view.)
    QVERIFY2(!shown.isEmpty(), "the caret shows nowhere in the view");
    const QPoint at = shown.center();
    QCOMPARE(view->cursorForPosition(at).position(), place.position());
    QVERIFY(EditorInput::dropText(view, at, text));
}

// A row's first line shown, for the drops out of view: whichever puts the top of the block dropped into
// in the view's last 10 pixels (the view's height trimmed to the pixel).
constexpr int kBlockAtTheBottom = -1;

// The top of the block's first line in the view's coordinates.
int topOf(const CodeTextView* view, const QTextBlock& block)
{
    return view->cursorRect(QTextCursor(block)).top();
}

// Scrolls the view so that the block begins in its last 10 pixels. The view scrolls by whole lines:
// the scroll position, derived from the measured line height, puts the block's top in the view's
// last line (as far as the view scrolls), and the editor's height then brings the view's bottom to
// 5 pixels below that top.
void showBlockBeginningAtTheBottom(QWidget& editor, CodeTextView* view, const QTextBlock& block)
{
    QVERIFY(block.previous().isValid());
    const int lineHeight = topOf(view, block) - topOf(view, block.previous());
    QVERIFY2(lineHeight > 0, qPrintable(QStringLiteral("the line height is %1").arg(lineHeight)));
    const int pastTheBottom = topOf(view, block) - view->viewport()->height() + 1;
    QScrollBar* bar = view->verticalScrollBar();
    const int topLine =
        std::clamp(bar->value() + static_cast<int>(std::ceil(double(pastTheBottom) / lineHeight)),
                   bar->minimum(), bar->maximum());
    bar->setValue(topLine);
    QCOMPARE(bar->value(), topLine);

    const int height = topOf(view, block) + 5;
    editor.resize(editor.width(), editor.height() + height - view->viewport()->height());
    QVERIFY2(EventLoopWait::until([view, height] { return view->viewport()->height() == height; }, 5000),
             qPrintable(QStringLiteral("the view is %1 pixels high, not %2")
                            .arg(view->viewport()->height())
                            .arg(height)));
    QCOMPARE(bar->value(), topLine);
}

} // namespace

// The editor keeps the file's text: breaks, separators and no-break spaces survive editing.
class CodeTextViewTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;

    QString path(const QString& name) const { return m_folder.filePath(name); }

    static void show(RawTextEditor& editor)
    {
        editor.resize(600, 400);
        editor.show();
        editor.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_folder.isValid()); }

    void fidelity_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("typeAt"); // a position in the text (UTF-16)

        QTest::newRow("CR") << QByteArray("one\rtwo\rthree") << 5;
        QTest::newRow("CRLF") << QByteArray("one\r\ntwo\r\nthree\r\n") << 7;
        QTest::newRow("mixed") << QByteArray("a\nb\r\nc\rd\r\r\ne\n\r") << 6;
        QTest::newRow("U+2028") << QByteArray("one\xE2\x80\xA8two\n") << 4;
        QTest::newRow("U+2029") << QByteArray("one\xE2\x80\xA9two\xE2\x80\xA9") << 5;
        QTest::newRow("NBSP") << QByteArray("a\xC2\xA0"
                                            "b\xC2\xA0\n")
                              << 3;
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFhello\r\nworld") << 1;
        QTest::newRow("U+0085") << QByteArray("one\xC2\x85two\r\n") << 4;
        QTest::newRow("Chinese, non-BMP") << QByteArray("中文\r\n\xF0\x9F\x98\x80x\r\n") << 6;
        QTest::newRow("frame marks") << QByteArray("a\xEF\xB7\x90"
                                                   "b\xEF\xB7\x91"
                                                   "c\r\n")
                                     << 3;
        QTest::newRow("breaks only") << QByteArray("\r\n\r\r\n\n\r") << 3;
    }

    // Open, save unchanged: byte-identical. Then one typed character changes only itself.
    void fidelity()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, typeAt);
        const QString file =
            path(QStringLiteral("fidelity-%1.txt").arg(QString::fromUtf8(QTest::currentDataTag())));
        writeBytes(file, bytes);

        TextDocument document{QUrl::fromLocalFile(file)};
        const QString original = document.text();
        QCOMPARE(original.toUtf8(), bytes);
        RawTextEditor editor(&document);
        show(editor);
        CodeTextView* view = editor.textView();
        QCOMPARE(view->rawText(), original);
        QCOMPARE(view->document()->toRawText(), editorFormOf(original));
        QVERIFY(!document.modified());
        QVERIFY(TestTasks::wait(document.save()));
        QCOMPARE(readBytes(file), bytes);

        view->setRawSelection(Range{typeAt, 0});
        QTest::keyClick(view, Qt::Key_X);
        QString expected = original;
        expected.insert(typeAt, QLatin1Char('x'));
        QCOMPARE(document.text(), expected);
        QVERIFY(document.modified());
        QCOMPARE(view->document()->toRawText(), editorFormOf(expected));
        QVERIFY(TestTasks::wait(document.save()));
        QCOMPARE(readBytes(file), expected.toUtf8());

        // Undone, the text is the saved one again, breaks included; redone, the typed one.
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(document.text(), original);
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(document.text(), expected);
        QVERIFY(!document.modified());
    }

    // A cut across a CR LF, undone, leaves the text as loaded: unmodified.
    void cutAcrossPairUndone()
    {
        const QByteArray bytes = "ab\r\ncd\r\nef\r\n";
        const QString file = path(QStringLiteral("cut.txt"));
        writeBytes(file, bytes);
        TextDocument document{QUrl::fromLocalFile(file)};
        RawTextEditor editor(&document);
        show(editor);
        CodeTextView* view = editor.textView();

        view->setRawSelection(Range{1, 5}); // "b\r\ncd"
        QTest::keyClick(view, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(document.text(), QStringLiteral("a\r\nef\r\n"));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("b\r\ncd"));
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(document.text(), QString::fromUtf8(bytes));
        QVERIFY(!document.modified());
        QCOMPARE(view->rawSelection(), (Range{1, 5}));
        view->redo();
        QCOMPARE(document.text(), QStringLiteral("a\r\nef\r\n"));
        view->undo();
        QVERIFY(!document.modified());
    }

    // Return and Shift+Return make an LF; a pasted text keeps its breaks; the breaks around stay.
    void typedAndPastedBreaks()
    {
        TextDocument document(QStringLiteral("ab\r\ncd"));
        RawTextEditor editor(&document);
        show(editor);
        CodeTextView* view = editor.textView();
        view->setRawSelection(Range{1, 0});
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(document.text(), QStringLiteral("a\nb\r\ncd"));
        view->setRawSelection(Range{6, 0});
        QTest::keyClick(view, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(document.text(), QStringLiteral("a\nb\r\nc\nd"));
        QApplication::clipboard()->setText(QStringLiteral("1\r\n2\r3\u2029"));
        view->setRawSelection(Range{0, 0});
        view->paste();
        QCOMPARE(document.text(), QStringLiteral("1\r\n2\r3\u2029a\nb\r\nc\nd"));
        // Each of those is one undo step; undoing all restores the text given.
        view->undo();
        view->undo();
        view->undo();
        QCOMPARE(document.text(), QStringLiteral("ab\r\ncd"));
        QVERIFY(!view->isUndoAvailable());
    }

    // A break typed right after a lone CR stays a break of its own: written as an LF it would join the
    // CR into one CR LF, and the file would lose a line when it is opened again. A pasted LF is kept
    // and joins the CR: the view shows the one break the file then has.
    void breakAfterALoneCr_data()
    {
        QTest::addColumn<QString>("paste"); // empty: Return is typed
        QTest::addColumn<QString>("expected");
        QTest::newRow("Return") << QString() << QStringLiteral("a\r\rb\rc");
        QTest::newRow("pasted break") << QStringLiteral("\nx") << QStringLiteral("a\r\nxb\rc");
    }

    void breakAfterALoneCr()
    {
        QFETCH(QString, paste);
        QFETCH(QString, expected);
        const QString file =
            path(QStringLiteral("lone-cr-%1.txt").arg(QString::fromUtf8(QTest::currentDataTag())));
        writeBytes(file, "a\rb\rc");
        TextDocument document{QUrl::fromLocalFile(file)};
        RawTextEditor editor(&document);
        show(editor);
        CodeTextView* view = editor.textView();
        view->setRawSelection(Range{2, 0});
        if (paste.isEmpty()) {
            QTest::keyClick(view, Qt::Key_Return);
        } else {
            QApplication::clipboard()->setText(paste);
            view->paste();
        }
        QCOMPARE(document.text(), expected);
        const QString shown = view->document()->toRawText();
        QVERIFY(TestTasks::wait(document.save()));

        TextDocument reopened{QUrl::fromLocalFile(file)};
        RawTextEditor again(&reopened);
        QCOMPARE(again.textView()->document()->toRawText(), shown);
        view->undo();
        QCOMPARE(document.text(), QStringLiteral("a\rb\rc"));
    }

    // Deleting everything between a lone CR and an LF leaves one CR LF break: the view shows it as one,
    // as the saved file does when it is opened again.
    void deletionBetweenLoneCrAndLf_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("from"); // the stretch deleted (UTF-16 positions)
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("how");

        const QList<std::tuple<const char*, QByteArray, int, int>> texts{
            {"one character", "a\rX\nb", 2, 1},
            {"at both ends", "\rXY\n", 1, 2},
            {"between pairs", "one\r\n\r\xE4\xB8\xAD\xE6\x96\x87\n\r\ntwo", 6, 2},
            {"non-BMP", "a\r\xF0\x9F\x98\x80\nb", 2, 2},
            {"a pair inside", "a\rX\r\nY\nb", 2, 4},
        };
        for (const auto& [name, bytes, from, length] : texts) {
            for (const char* how : {"Backspace", "Delete", "cut", "drag"}) {
                QTest::addRow("%s, %s", name, how) << bytes << from << length << QString::fromLatin1(how);
            }
        }
        QTest::newRow("spaces, Shift+Tab") << QByteArray("x\r  \ny") << 2 << 2 << QStringLiteral("Shift+Tab");
    }

    void deletionBetweenLoneCrAndLf()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, from);
        QFETCH(int, length);
        QFETCH(QString, how);
        const QString file =
            path(QStringLiteral("join-%1.txt")
                     .arg(QString::fromUtf8(QTest::currentDataTag())
                              .replace(QRegularExpression(QStringLiteral("\\W")), QStringLiteral("-"))));
        writeBytes(file, bytes);
        TextDocument document{QUrl::fromLocalFile(file)};
        const QString original = document.text();
        RawTextEditor editor(&document);
        show(editor);
        CodeTextView* view = editor.textView();
        QCOMPARE(shownLines(view), linesOf(original));

        QString expected = original;
        expected.remove(from, length);
        if (how == QStringLiteral("Backspace") || how == QStringLiteral("Delete")) {
            const bool back = how == QStringLiteral("Backspace");
            view->setRawSelection(Range{back ? from + length : from, 0});
            for (int presses = 0; document.text() != expected && presses < 10; ++presses) {
                QTest::keyClick(view, back ? Qt::Key_Backspace : Qt::Key_Delete);
            }
        } else if (how == QStringLiteral("cut")) {
            view->setRawSelection(Range{from, length});
            QTest::keyClick(view, Qt::Key_X, Qt::ControlModifier);
        } else if (how == QStringLiteral("drag")) {
            view->setRawSelection(Range{from, length});
            dragSelectionToEnd(view);
            expected += original.mid(from, length);
        } else {
            view->setRawSelection(Range{from + length, 0});
            QTest::keyClick(view, Qt::Key_Backtab);
        }
        QCOMPARE(document.text(), expected); // no character the edit did not touch changed
        QCOMPARE(shownLines(view), linesOf(expected));
        if (how != QStringLiteral("drag")) {
            // The caret stays where the deletion was, which is now the joined break.
            QCOMPARE(view->textCursor().position(), view->state().editorPosition(from));
        }

        QVERIFY(TestTasks::wait(document.save()));
        QCOMPARE(readBytes(file), expected.toUtf8());
        TextDocument reopened{QUrl::fromLocalFile(file)};
        RawTextEditor again(&reopened);
        QCOMPARE(shownLines(again.textView()), shownLines(view));

        // Undone, the text and its lines are the ones loaded; redone, the ones saved.
        while (view->isUndoAvailable()) {
            view->undo();
        }
        QCOMPARE(document.text(), original);
        QCOMPARE(shownLines(view), linesOf(original));
        while (view->isRedoAvailable()) {
            view->redo();
        }
        QCOMPARE(document.text(), expected);
        QCOMPARE(shownLines(view), linesOf(expected));
        QVERIFY(!document.modified());
        view->undo();
        QCOMPARE(shownLines(view), view->document()->toRawText().split(QChar(0x2029)));
    }

    // A break typed after a lone CR is a CR, a line of its own; one typed where the lone CR meets an LF
    // makes a CR LF with that LF. Pasted LFs stay LFs, the first joining the lone CR before it. The
    // view shows the breaks the text then has.
    void breaksMadeAfterALoneCr()
    {
        const QString original = QStringLiteral("a\rX\nb");
        TextDocument document(original);
        RawTextEditor editor(&document);
        show(editor);
        CodeTextView* view = editor.textView();
        view->setRawSelection(Range{2, 1});
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(document.text(), QStringLiteral("a\r\r\nb"));
        QCOMPARE(shownLines(view), linesOf(document.text()));
        QApplication::clipboard()->setText(QStringLiteral("\n\n"));
        view->setRawSelection(Range{2, 0}); // right after the lone CR
        view->paste();
        QCOMPARE(document.text(), QStringLiteral("a\r\n\n\r\nb"));
        QCOMPARE(shownLines(view), linesOf(document.text()));
        while (view->isUndoAvailable()) {
            view->undo();
        }
        QCOMPARE(document.text(), original);
        QCOMPARE(shownLines(view), linesOf(original));
    }

    // A paste or a drop puts the text it carries as it is: CR LF, CR and LF breaks, each shown as one
    // line break, as the saved file shows them when it is opened again. A pasted LF right after a lone
    // CR (or a pasted lone CR right before an LF) makes one CR LF with it. One undo step each.
    void pastedTextKeepsItsBreaks_data()
    {
        QTest::addColumn<QString>("original");
        QTest::addColumn<int>("copyFrom"); // copied from the view; -1: the text comes from elsewhere
        QTest::addColumn<int>("copyLength");
        QTest::addColumn<QString>("outside");
        QTest::addColumn<int>("at"); // the stretch the paste replaces
        QTest::addColumn<int>("replacing");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("expected");

        const QString ctrlV = QStringLiteral("Ctrl+V");
        QTest::newRow("CR LF lines copied") << QStringLiteral("one\r\ntwo\r\n") << 0 << 5 << QString() << 10
                                            << 0 << ctrlV << QStringLiteral("one\r\ntwo\r\none\r\n");
        QTest::newRow("CR lines copied") << QStringLiteral("one\rtwo\r") << 0 << 4 << QString() << 8 << 0
                                         << ctrlV << QStringLiteral("one\rtwo\rone\r");
        QTest::newRow("mixed breaks copied") << QStringLiteral("a\r\nb\nc\r") << 0 << 7 << QString() << 7 << 0
                                             << ctrlV << QStringLiteral("a\r\nb\nc\ra\r\nb\nc\r");
        for (const QString& how :
             {ctrlV, QStringLiteral("Shift+Insert"), QStringLiteral("menu"), QStringLiteral("drop")}) {
            QTest::addRow("from elsewhere, %s", qPrintable(how))
                << QStringLiteral("start\n") << -1 << 0 << QStringLiteral("x\r\ny") << 6 << 0 << how
                << QStringLiteral("start\nx\r\ny");
        }
        QTest::newRow("over a selection")
            << QStringLiteral("one\r\ntwo") << -1 << 0 << QStringLiteral("x\ry\n") << 5 << 3 << ctrlV
            << QStringLiteral("one\r\nx\ry\n");
        QTest::newRow("LF after a lone CR")
            << QStringLiteral("a\rb\rc") << -1 << 0 << QStringLiteral("\nx\r\ny") << 2 << 0 << ctrlV
            << QStringLiteral("a\r\nx\r\nyb\rc");
        QTest::newRow("lone CR before an LF") << QStringLiteral("a\nb") << -1 << 0 << QStringLiteral("x\r")
                                              << 1 << 0 << ctrlV << QStringLiteral("ax\r\nb");
        QTest::newRow("LF after a lone CR, dropped")
            << QStringLiteral("a\rb") << -1 << 0 << QStringLiteral("\n") << 2 << 0 << QStringLiteral("drop")
            << QStringLiteral("a\r\nb");
    }

    void pastedTextKeepsItsBreaks()
    {
        QFETCH(QString, original);
        QFETCH(int, copyFrom);
        QFETCH(int, copyLength);
        QFETCH(QString, outside);
        QFETCH(int, at);
        QFETCH(int, replacing);
        QFETCH(QString, how);
        QFETCH(QString, expected);
        const QString file =
            path(QStringLiteral("paste-%1.txt")
                     .arg(QString::fromUtf8(QTest::currentDataTag())
                              .replace(QRegularExpression(QStringLiteral("\\W")), QStringLiteral("-"))));
        writeBytes(file, original.toUtf8());
        TextDocument document{QUrl::fromLocalFile(file)};
        RawTextEditor editor(&document);
        show(editor);
        CodeTextView* view = editor.textView();

        if (copyFrom >= 0) {
            view->setRawSelection(Range{copyFrom, copyLength});
            QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        } else {
            QApplication::clipboard()->setText(outside);
        }
        view->setRawSelection(Range{at, replacing});
        if (how == QStringLiteral("Ctrl+V")) {
            QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
        } else if (how == QStringLiteral("Shift+Insert")) {
            QTest::keyClick(view, Qt::Key_Insert, Qt::ShiftModifier);
        } else if (how == QStringLiteral("menu")) {
            QVERIFY(EditorInput::pasteFromContextMenu(view));
        } else {
            dropClipboard(view);
        }
        QCOMPARE(document.text(), expected);
        QCOMPARE(shownLines(view), linesOf(expected));

        QVERIFY(TestTasks::wait(document.save()));
        QCOMPARE(readBytes(file), expected.toUtf8());
        TextDocument reopened{QUrl::fromLocalFile(file)};
        RawTextEditor again(&reopened);
        QCOMPARE(shownLines(again.textView()), shownLines(view));

        view->undo();
        QCOMPARE(document.text(), original);
        QCOMPARE(shownLines(view), linesOf(original));
        QVERIFY(!view->isUndoAvailable());
        view->redo();
        QCOMPARE(document.text(), expected);
        QCOMPARE(shownLines(view), linesOf(expected));
        QVERIFY(!document.modified());
    }

    // Editors of one text show its one view: a second editor takes it, edits reach the text once, and
    // the first editor going leaves it with the second. An editor made after both keeps the history.
    void editorsOfOneText()
    {
        TextDocument document(QStringLiteral("ab"));
        auto first = std::make_unique<RawTextEditor>(&document);
        auto second = std::make_unique<RawTextEditor>(&document);
        show(*second);
        CodeTextView* view = second->textView();
        QCOMPARE(view->parentWidget(), second.get());
        QSignalSpy changes(&document, &TextDocument::textChanged);
        view->setRawSelection(Range{2, 0});
        QTest::keyClick(view, Qt::Key_C);
        QCOMPARE(document.text(), QStringLiteral("abc"));
        QCOMPARE(changes.size(), 1);
        first.reset();
        QCOMPARE(view->parentWidget(), second.get());
        QVERIFY(view->isVisible());
        second.reset();
        RawTextEditor third(&document);
        QCOMPARE(third.textView(), view);
        view->undo();
        QCOMPARE(document.text(), QStringLiteral("ab"));
    }

    // Typing joins in one undo step; Backspace over a CR LF removes the pair and undo restores it.
    void typingAndDeleting()
    {
        TextDocument document(QStringLiteral("ab\r\ncd"));
        RawTextEditor editor(&document);
        show(editor);
        CodeTextView* view = editor.textView();
        view->setRawSelection(Range{4, 0});
        QTest::keyClicks(view, QStringLiteral("xyz"));
        QCOMPARE(document.text(), QStringLiteral("ab\r\nxyzcd"));
        view->undo();
        QCOMPARE(document.text(), QStringLiteral("ab\r\ncd"));
        QCOMPARE(view->rawSelection(), (Range{4, 0}));
        QTest::keyClick(view, Qt::Key_Backspace);
        QCOMPARE(document.text(), QStringLiteral("abcd"));
        QTest::keyClick(view, Qt::Key_Backspace);
        QCOMPARE(document.text(), QStringLiteral("acd"));
        view->undo();
        QCOMPARE(document.text(), QStringLiteral("abcd"));
        view->undo();
        QCOMPARE(document.text(), QStringLiteral("ab\r\ncd"));
        view->redo();
        view->redo();
        QCOMPARE(document.text(), QStringLiteral("acd"));
    }

    // The bound string replaced elsewhere replaces the view's text; the same string changes nothing.
    void binding()
    {
        TextDocument document(QStringLiteral("one\r\ntwo"));
        RawTextEditor editor(&document);
        show(editor);
        CodeTextView* view = editor.textView();
        view->setRawSelection(Range{5, 2});
        document.setText(QString(document.text()));
        QCOMPARE(view->rawSelection(), (Range{5, 2}));
        document.setText(QStringLiteral("three\rfour"));
        QCOMPARE(view->rawText(), QStringLiteral("three\rfour"));
        QVERIFY(!view->isUndoAvailable());
        QCOMPARE(editor.textView()->font().pointSize(), 14);
        QCOMPARE(editor.textView()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    }

    // One Tab over CR LF lines is one undo step named "缩进"; undo restores text and selection, redo
    // the indentation and its selection, any number of times. Typing after it is a step of its own.
    void indentationIsOneStep()
    {
        const QString original = QStringLiteral("ab\r\ncd\r\nef");
        TextDocument document(original);
        RawTextEditor editor(&document);
        show(editor);
        CodeTextView* view = editor.textView();
        view->setRawSelection(Range{1, 5}); // "b\r\ncd"
        QTest::keyClick(view, Qt::Key_Tab);
        const QString indented = QStringLiteral("  ab\r\n  cd\r\nef");
        QCOMPARE(document.text(), indented);
        QCOMPARE(view->rawSelection(), (Range{0, 12}));
        QCOMPARE(view->undoActionName(), QStringLiteral("缩进"));
        for (int round = 0; round < 3; ++round) {
            QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(document.text(), original);
            QCOMPARE(view->rawSelection(), (Range{1, 5}));
            QCOMPARE(view->redoActionName(), QStringLiteral("缩进"));
            QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            QCOMPARE(document.text(), indented);
            QCOMPARE(view->rawSelection(), (Range{0, 12}));
        }
        QCOMPARE(view->document()->toRawText(), editorFormOf(indented));

        // Shift+Tab on the caret line, then typing: separate steps.
        view->setRawSelection(Range{8, 0}); // in "  cd", before "c"
        QTest::keyClick(view, Qt::Key_Backtab);
        QCOMPARE(document.text(), QStringLiteral("  ab\r\ncd\r\nef"));
        QCOMPARE(view->rawSelection(), (Range{6, 0}));
        QTest::keyClick(view, Qt::Key_X);
        QCOMPARE(document.text(), QStringLiteral("  ab\r\nxcd\r\nef"));
        view->undo();
        QCOMPARE(document.text(), QStringLiteral("  ab\r\ncd\r\nef"));
        view->undo();
        QCOMPARE(document.text(), indented);
        QCOMPARE(view->rawSelection(), (Range{8, 0}));
        view->undo();
        QCOMPARE(document.text(), original);
    }

    // A character outside the Basic Multilingual Plane counts two columns; the caret lands after
    // the spaces.
    void indentationAfterNonBmp()
    {
        TextDocument document(QStringLiteral("x\r\n\U0001F600a"));
        RawTextEditor editor(&document);
        show(editor);
        CodeTextView* view = editor.textView();
        view->setRawSelection(Range{6, 0});
        QTest::keyClick(view, Qt::Key_Tab);
        QCOMPARE(document.text(), QStringLiteral("x\r\n\U0001F600a "));
        QCOMPARE(view->rawSelection(), (Range{7, 0}));
    }

    // Nothing to change, or a read-only view: no character, no undo step.
    void indentationThatDoesNothing()
    {
        TextDocument document(QStringLiteral("ab\ncd"));
        RawTextEditor editor(&document);
        show(editor);
        CodeTextView* view = editor.textView();
        view->setRawSelection(Range{0, 5});
        QTest::keyClick(view, Qt::Key_Backtab);
        QCOMPARE(document.text(), QStringLiteral("ab\ncd"));
        QVERIFY(!view->isUndoAvailable());
        view->setReadOnly(true);
        view->setRawSelection(Range{1, 0});
        QTest::keyClick(view, Qt::Key_Tab);
        QTest::keyClick(view, Qt::Key_Backtab);
        QCOMPARE(document.text(), QStringLiteral("ab\ncd"));
        QVERIFY(!view->isUndoAvailable());
        QVERIFY(view->hasFocus() || !view->isVisible());
    }

    // A drop from another program into a block that begins out of view (the view starts inside a
    // block of several lines, or the block begins in the last pixels of the view) whose dropped text
    // reaches past where the block's lines ended before the drop: the text changes by the drop alone.
    void dropIntoABlockBeginningOutOfView_data()
    {
        QTest::addColumn<QString>("original");
        // topLine: the first line shown (the vertical scroll bar's value), or kBlockAtTheBottom.
        QTest::addColumn<int>("topLine");
        QTest::addColumn<int>("at"); // where the text is dropped
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<QString>("expected");

        const QString emptyLines(40, QLatin1Char('\n'));
        QTest::newRow("after a line separator, two characters")
            << QStringLiteral("x\u2028bcd") + emptyLines << 1 << 4 << QStringLiteral("ab")
            << QStringLiteral("x\u2028bcabd") + emptyLines;
        QTest::newRow("after a line separator, one character")
            << QStringLiteral("x\u2028bcd") + emptyLines << 1 << 4 << QStringLiteral("a")
            << QStringLiteral("x\u2028bcad") + emptyLines;

        QString wrapped;
        for (int i = 0; i < 8; ++i) {
            wrapped += QStringLiteral("lorem ipsum dolor ");
        }
        wrapped += QStringLiteral("end");
        const QString crLfLines = QStringLiteral("\r\n").repeated(30);
        const int beforeEnd = 6 + static_cast<int>(wrapped.size()) - 2; // "head\r\n", then before "nd"
        QTest::newRow("wrapped line, CR LF breaks")
            << QStringLiteral("head\r\n") + wrapped + crLfLines << 2 << beforeEnd << QStringLiteral("中文字")
            << QStringLiteral("head\r\n") + wrapped.chopped(2) + QStringLiteral("中文字nd") + crLfLines;

        const QString lines = QStringLiteral("abcd\n").repeated(60);
        QTest::newRow("block beginning at the bottom of the view")
            << lines << kBlockAtTheBottom << 20 * 5 + 2 << QStringLiteral("xy")
            << QString(lines).insert(20 * 5 + 2, QStringLiteral("xy"));
    }

    void dropIntoABlockBeginningOutOfView()
    {
        QFETCH(QString, original);
        QFETCH(int, topLine);
        QFETCH(int, at);
        QFETCH(QString, dropped);
        QFETCH(QString, expected);
        TextDocument document(original);
        RawTextEditor editor(&document);
        editor.resize(506, 400);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        CodeTextView* view = editor.textView();
        QTextCursor place(view->document());
        place.setPosition(view->state().editorPosition(at));
        const QTextBlock block = place.block();
        if (topLine == kBlockAtTheBottom) {
            showBlockBeginningAtTheBottom(editor, view, block);
            if (QTest::currentTestFailed()) {
                return;
            }
        } else {
            view->verticalScrollBar()->setValue(topLine);
            QCOMPARE(view->verticalScrollBar()->value(), topLine);
        }
        const int blockTop = topOf(view, block);
        QVERIFY2(blockTop < 0 || blockTop > view->viewport()->height() - 10,
                 qPrintable(QStringLiteral("the block begins at %1").arg(blockTop)));
        // The drop lands on the part of the caret that shows.
        const QRect caret = view->cursorRect(place);
        QVERIFY2(caret.intersects(view->viewport()->rect()),
                 qPrintable(QStringLiteral("the caret is at %1 to %2 of a view %3 pixels high")
                                .arg(caret.top())
                                .arg(caret.bottom())
                                .arg(view->viewport()->height())));

        dropTextAt(view, at, dropped);
        QCOMPARE(document.text(), expected);
        QCOMPARE(shownLines(view), linesOf(expected));
        view->undo();
        QCOMPARE(document.text(), original);
        view->redo();
        QCOMPARE(document.text(), expected);
    }

    // Text moved inside the view by dragging keeps its breaks and those it passes.
    void movedTextKeepsBreaks()
    {
        const QString original = QStringLiteral("one\r\ntwo\rthree\r\nfour");
        TextDocument document(original);
        RawTextEditor editor(&document);
        show(editor);
        CodeTextView* view = editor.textView();
        view->setRawSelection(Range{0, 5}); // "one\r\n"
        dragSelectionTo(view, 14);          // before "four"
        QCOMPARE(document.text(), QStringLiteral("two\rthree\r\none\r\nfour"));
        QCOMPARE(view->document()->toRawText(), editorFormOf(document.text()));
        view->undo();
        QCOMPARE(document.text(), original);
        view->redo();
        QCOMPARE(document.text(), QStringLiteral("two\rthree\r\none\r\nfour"));
    }

    // A long run of mixed edits: the document always shows the exact text, and undoing every step
    // gives back the text as loaded, byte for byte.
    void mixedEditsStayExact()
    {
        const QString original =
            QStringLiteral("alpha\r\nbeta\u2029gamma\u2028delta\u00a0\r\n\r\n  \t中文\U0001F600\nend\r\n"
                           "lone\rq\nr\r  \ns\r\r\n\n");
        TextDocument document(original);
        RawTextEditor editor(&document);
        show(editor);
        CodeTextView* view = editor.textView();
        quint32 seed = 12345;
        const auto next = [&seed](int bound) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int>((seed >> 16) % static_cast<quint32>(bound));
        };
        int steps = 0;
        for (int round = 0; round < 400; ++round) {
            const int length = static_cast<int>(document.text().size());
            const int at = next(length + 1);
            const int span = next(std::min(8, length - at) + 1);
            // Never start or end inside a CR LF or a surrogate pair.
            view->setRawSelection(Range{at, span});
            view->setRawSelection(view->rawSelection());
            switch (next(9)) {
            case 0:
                QTest::keyClick(view, Qt::Key_Q);
                break;
            case 1:
                QTest::keyClick(view, Qt::Key_Return);
                break;
            case 2:
                QTest::keyClick(view, Qt::Key_Backspace);
                break;
            case 3:
                QTest::keyClick(view, Qt::Key_Delete);
                break;
            case 4: {
                const QStringList pasted{QStringLiteral("p\r\nq\u2028"), QStringLiteral("\r"),
                                         QStringLiteral("\n"), QStringLiteral("x\r"),
                                         QStringLiteral("\n\ry\r\n")};
                QApplication::clipboard()->setText(pasted.at(next(int(pasted.size()))));
                view->paste();
                break;
            }
            case 5:
                QTest::keyClick(view, Qt::Key_Tab);
                break;
            case 6:
                QTest::keyClick(view, Qt::Key_Backtab);
                break;
            case 7:
                view->undo();
                break;
            default:
                view->redo();
                break;
            }
            ++steps;
            QCOMPARE(view->document()->toRawText(), editorFormOf(document.text()));
        }
        QVERIFY(steps == 400);
        while (view->isUndoAvailable()) {
            view->undo();
            QCOMPARE(view->document()->toRawText(), editorFormOf(document.text()));
        }
        QCOMPARE(document.text(), original);
    }

    // The editor takes the keyboard focus once it is in a shown window, and nothing happens while it
    // is in none; typed dashes and quotes stay what they are.
    void focusAndPlainTyping()
    {
        TextDocument hidden(QStringLiteral("x"));
        RawTextEditor unplaced(&hidden);
        QCoreApplication::processEvents();
        QVERIFY(!unplaced.textView()->hasFocus());

        TextDocument document;
        RawTextEditor editor(&document);
        show(editor);
        QTRY_VERIFY(editor.textView()->hasFocus());
        QTest::keyClicks(editor.textView(), QStringLiteral("a -- \"b\" 'c'"));
        QCOMPARE(document.text(), QStringLiteral("a -- \"b\" 'c'"));
        QCOMPARE(editor.textView()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }

    // Copy gives the exact characters of the selection.
    void copyKeepsCharacters()
    {
        TextDocument document(QStringLiteral("a\u00a0b\u2028c\r\nd"));
        RawTextEditor editor(&document);
        show(editor);
        editor.textView()->setRawSelection(Range{0, 7});
        editor.textView()->copy();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("a\u00a0b\u2028c\r\n"));
    }
};

PELVAR_TEST_MAIN_WITH(QApplication, CodeTextViewTest)

#include "tst_codetextview.moc"
