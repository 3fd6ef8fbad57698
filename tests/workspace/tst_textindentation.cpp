/*
 * Drives TextIndentation::edit through a table of texts, selections and directions. For each row
 * it checks the single replacement the function proposes: the range it covers, the new text, and
 * the selection afterwards. A row whose changes flag is false expects no edit at all, so its
 * remaining columns are placeholders that the test never reads. The rows fix four behaviours: how
 * Tab pads to an even column, how a selection widens to whole lines, what Shift+Tab strips from
 * each line start, and which characters end a line.
 */
#include "TestMain.h"
#include "TextIndentation.h"

#include <QTest>

namespace {

using Range = TextIndentation::Range;

} // namespace

// Registers Range with Qt's meta-type system so it can serve as a QTest data column and be read
// back by QFETCH.
Q_DECLARE_METATYPE(Range)

namespace QTest {
// Lets QCOMPARE print a Range as "(location, length)" when two values differ; QTest frees the
// returned buffer with delete[], hence the qstrdup copy rather than a pointer into a temporary.
template <> char* toString(const Range& range)
{
    return qstrdup(
        QByteArray("(" + QByteArray::number(range.location) + ", " + QByteArray::number(range.length) + ")")
            .constData());
}
} // namespace QTest

// Tab and Shift+Tab as one replacement of the text, positions in UTF-16 code units.
class TextIndentationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void edit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Range>("selection");
        QTest::addColumn<bool>("backwards");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<Range>("range");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<Range>("after");

        // Placeholder replacement for rows that expect no edit; edit() returns before fetching it.
        const QString none;
        QTest::newRow("empty, Tab") << QString() << Range{0, 0} << false << true << Range{0, 0}
                                    << QStringLiteral("  ") << Range{2, 0};
        QTest::newRow("empty, Shift+Tab")
            << QString() << Range{0, 0} << true << false << Range{} << none << Range{};
        // A caret is padded to the next even column: at column 3 one space reaches 4, and at
        // column 2 in the next row two spaces reach 4.
        QTest::newRow("odd column") << QStringLiteral("abc") << Range{3, 0} << false << true << Range{3, 0}
                                    << QStringLiteral(" ") << Range{4, 0};
        QTest::newRow("even column") << QStringLiteral("ab") << Range{2, 0} << false << true << Range{2, 0}
                                     << QStringLiteral("  ") << Range{4, 0};
        QTest::newRow("empty last line") << QStringLiteral("ab\n") << Range{3, 0} << false << true
                                         << Range{3, 0} << QStringLiteral("  ") << Range{5, 0};
        // The tab counts as one code unit, so the caret sits at odd column 1 and a single space is
        // inserted.
        QTest::newRow("after a tab") << QStringLiteral("\tx") << Range{1, 0} << false << true << Range{1, 0}
                                     << QStringLiteral(" ") << Range{2, 0};
        // A selection inside a line widens to the whole line {0, 5}; two spaces go in front, and
        // the new selection covers all seven units.
        QTest::newRow("inside one line") << QStringLiteral("abcde") << Range{1, 3} << false << true
                                         << Range{0, 5} << QStringLiteral("  abcde") << Range{0, 7};
        QTest::newRow("two lines") << QStringLiteral("a\nb") << Range{0, 3} << false << true << Range{0, 3}
                                   << QStringLiteral("  a\n  b") << Range{0, 7};
        // Selecting "a\n" ends at the start of line "b", which is left alone, so only the first
        // line is indented.
        QTest::newRow("ends after a terminator") << QStringLiteral("a\nb\n") << Range{0, 2} << false << true
                                                 << Range{0, 2} << QStringLiteral("  a\n") << Range{0, 4};
        QTest::newRow("blank line, Tab") << QStringLiteral("a\n\nb") << Range{0, 4} << false << true
                                         << Range{0, 4} << QStringLiteral("  a\n  \n  b") << Range{0, 10};
        QTest::newRow("blank line, Shift+Tab") << QStringLiteral("  a\n\n  b") << Range{0, 8} << true << true
                                               << Range{0, 8} << QStringLiteral("a\n\nb") << Range{0, 4};
        // Shift+Tab removes one leading tab or up to two spaces: "\ta" loses its tab, "   b" two
        // spaces, " \tc" only its space, and "d" nothing, so 13 units shrink to 9.
        QTest::newRow("four starts") << QStringLiteral("\ta\n   b\n \tc\nd") << Range{0, 13} << true << true
                                     << Range{0, 13} << QStringLiteral("a\n b\n\tc\nd") << Range{0, 9};
        // A caret inside the removed spaces moves back by the removed count but not before the
        // line start: 1 − 2 clamps to 0, while in the next row 4 − 2 gives 2.
        QTest::newRow("caret, two spaces") << QStringLiteral("  x") << Range{1, 0} << true << true
                                           << Range{0, 3} << QStringLiteral("x") << Range{0, 0};
        QTest::newRow("caret, four spaces") << QStringLiteral("    x") << Range{4, 0} << true << true
                                            << Range{0, 5} << QStringLiteral("  x") << Range{2, 0};
        QTest::newRow("nothing to remove")
            << QStringLiteral("ab\ncd") << Range{0, 5} << true << false << Range{} << none << Range{};
        // Selection {3, 1} reaches past the three-unit text, so no edit is proposed.
        QTest::newRow("outside the text")
            << QStringLiteral("abc") << Range{3, 1} << false << false << Range{} << none << Range{};
        // The emoji is a surrogate pair, so the caret sits at column 2 and gets two spaces; with a
        // letter after it in the next row, column 3 gets one.
        QTest::newRow("non-BMP counts two") << QStringLiteral("\U0001F600") << Range{2, 0} << false << true
                                            << Range{2, 0} << QStringLiteral("  ") << Range{4, 0};
        QTest::newRow("non-BMP and a letter") << QStringLiteral("\U0001F600a") << Range{3, 0} << false << true
                                              << Range{3, 0} << QStringLiteral(" ") << Range{4, 0};
        QTest::newRow("CRLF lines") << QStringLiteral("a\r\nb") << Range{0, 4} << false << true << Range{0, 4}
                                    << QStringLiteral("  a\r\n  b") << Range{0, 8};
        // CRLF is one terminator: selecting "a\r\n" indents only the first line, and the selection
        // grows by two.
        QTest::newRow("selection ends after CRLF") << QStringLiteral("a\r\nb") << Range{0, 3} << false << true
                                                   << Range{0, 3} << QStringLiteral("  a\r\n") << Range{0, 5};
        QTest::newRow("caret after CRLF") << QStringLiteral("ab\r\n") << Range{4, 0} << false << true
                                          << Range{4, 0} << QStringLiteral("  ") << Range{6, 0};
        // The selection ends inside "\tb", so the range grows to the whole nine-unit text; "  a"
        // loses two spaces and "\tb" its tab, leaving six units.
        QTest::newRow("CRLF, Shift+Tab") << QStringLiteral("  a\r\n\tb\r\n") << Range{1, 6} << true << true
                                         << Range{0, 9} << QStringLiteral("a\r\nb\r\n") << Range{0, 6};
        QTest::newRow("CR lines") << QStringLiteral("a\rb") << Range{0, 3} << false << true << Range{0, 3}
                                  << QStringLiteral("  a\r  b") << Range{0, 7};
        // U+2028, U+2029 and U+0085 each start a new line like \n, so all four lines get two
        // spaces and 7 units become 15.
        QTest::newRow("line and paragraph separators")
            << QStringLiteral("a\u2028b\u2029c\u0085d") << Range{0, 7} << false << true << Range{0, 7}
            << QStringLiteral("  a\u2028  b\u2029  c\u0085  d") << Range{0, 15};
    }

    void edit()
    {
        QFETCH(QString, text);
        QFETCH(Range, selection);
        QFETCH(bool, backwards);
        QFETCH(bool, changes);
        const std::optional<TextIndentation> result = TextIndentation::edit(text, selection, backwards);
        // An empty optional means the text stays as it is; that must agree with the row's changes
        // flag.
        QCOMPARE(result.has_value(), changes);
        if (!changes) {
            return;
        }
        QFETCH(Range, range);
        QFETCH(QString, replacement);
        QFETCH(Range, after);
        QCOMPARE(result->range, range);
        QCOMPARE(result->replacement, replacement);
        QCOMPARE(result->selection, after);
    }
};

PELVAR_TEST_MAIN(TextIndentationTest)

#include "tst_textindentation.moc"
