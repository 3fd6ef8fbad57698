/*
 * Checks the raw text editor and the text page against a model. Steps of user input are sent as
 * real events to a `CodeTextView`. After each step, `Runner` compares the document, the view's
 * blocks and the caret with `TextModel`: the exact string, where a CR LF counts as one editor
 * position. Steps come from a seeded `Random` through `randomStep`. `describe` writes them as
 * lines, and `tokenize`/`parseStep`/`Script::parse` read them back, so a failing run prints a
 * replayable script and `shrink` can cut it down. `Runner` keeps the list of past texts and an
 * index into it to judge undo and redo. For the page host it also saves, reopens and rebuilds. A
 * table-driven slot replays fixed scripts on a file-backed editor and checks exact bytes, lines,
 * the saved file, and undo and redo back to both ends.
 */
#include "CodeTextView.h"
#include "EditorInput.h"
#include "Error.h"
#include "RawTextEditor.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TestTasks.h"
#include "TextDocument.h"
#include "TextPage.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QInputMethodEvent>
#include <QMap>
#include <QMimeData>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

// Random edits of the editor, and of the text page around it, against a small model of the exact text.
//
// Environment:
//   PELVAR_EDITOR_SEED=<n>     the first run's seed (run i uses n + i)
//   PELVAR_EDITOR_RUNS=<n>     the number of runs (300 by default; 1 replays one seed)
//   PELVAR_EDITOR_NO_MOVE=1    no selection dragged inside the view
//   PELVAR_EDITOR_SCRIPT='start "…"; step; …'
//                              runs this one script (as a failure prints it) instead of random runs
//   PELVAR_EDITOR_SHRINK=1     shortens the first failing run of each kind to the fewest steps and
//                              characters that still fail the same way, and prints it as a script
namespace {

// Each random run applies this many steps before `finish` undoes everything and redoes everything.
constexpr int kStepsPerRun = 25;
// Run i of a batch uses this seed plus i, so a failing run is replayed by its own seed with one
// run.
constexpr quint64 kDefaultSeed = 22000;
constexpr int kDefaultRuns = 300;

// ---- exact texts ----

bool pairAt(const QString& text, int at)
{
    // Out-of-range positions give false, so callers may pass `at - 1` or `-1` freely. In "a\r\nb",
    // `pairAt(1)` is true and `pairAt(2)` is false.
    return at >= 0 && at + 1 < text.size() && text.at(at) == QLatin1Char('\r') &&
           text.at(at + 1) == QLatin1Char('\n');
}

bool splitsSurrogates(const QString& text, int at)
{
    // Positions 0 and `size` never split, because a pair needs a unit on each side of `at`.
    return at > 0 && at < text.size() && text.at(at - 1).isHighSurrogate() && text.at(at).isLowSurrogate();
}

// The position lies between the CR and the LF of a pair or between the halves of a surrogate pair.
bool splitsCharacter(const QString& text, int at)
{
    // In "a\r\nb", position 2 splits (the CR LF starts at 1), while positions 1 and 3 do not.
    return pairAt(text, at - 1) || splitsSurrogates(text, at);
}

// A high surrogate followed by a low one is skipped as a pair. Any other surrogate unit, such as a
// high one at the very end, counts as lone.
bool holdsLoneSurrogate(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            return true;
        }
    }
    return false;
}

// The UTF-16 length of the character that starts at the position: 2 for a surrogate pair or a CR LF.
int characterLength(const QString& text, int at)
{
    // A surrogate pair starting at `at` is detected as a split at `at + 1`. A lone CR or LF gives
    // 1.
    return pairAt(text, at) || splitsSurrogates(text, at + 1) ? 2 : 1;
}

// The lines of a text whose breaks are CR LF, CR, LF and U+2029.
QStringList linesOf(const QString& text)
{
    // "\r\n" comes first in the alternation, so a pair is one break. The split keeps empty pieces,
    // so "" gives [""] and "a\n" gives ["a", ""], one entry per block. U+2028 and U+0085 are not
    // breaks here.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n|\u2029"));
    return text.split(breaks);
}

// The lines the view shows: one per block of the editor's document.
QStringList shownLines(const QPlainTextEdit* view)
{
    QStringList lines;
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        // A block's text excludes the break that ends it.
        lines.append(block.text());
    }
    return lines;
}

// A text as a quoted literal: CR, LF, tab, separators, marks, format characters and each surrogate
// escaped (\r, \n, \t, \uXXXX).
QString shown(const QString& text)
{
    QString out(QLatin1Char('"'));
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\r') {
            out += QStringLiteral("\\r");
        } else if (u == u'\n') {
            out += QStringLiteral("\\n");
        } else if (u == u'\t') {
            out += QStringLiteral("\\t");
        } else if (u == u'\\' || u == u'"') {
            out += QLatin1Char('\\');
            out += c;
        } else if ((u >= 0x20 && u < 0x7f) || (u >= 0xa0 && !c.isSurrogate() && c.isPrint() && !c.isSpace() &&
                                               !c.isMark() && c.category() != QChar::Other_Format)) {
            out += c;
        } else {
            out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        }
    }
    return out + QLatin1Char('"');
}

QString shownLinesOf(const QStringList& lines)
{
    QStringList quoted;
    for (const QString& line : lines) {
        quoted.append(shown(line));
    }
    // Produces a quoted list such as ["a", ""], used to compare lines in failure messages.
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

using TestFiles::readBytes;
using TestFiles::writeBytes;

// The exact text in the editor's terms. Units: each CR LF one, every other UTF-16 code unit one; the
// editor's document holds one character per unit, so an editor position is a unit index. Breaks: CR
// LF, CR, LF and U+2029.
class TextModel
{
public:
    const QString& text() const { return m_text; }
    void setText(const QString& text)
    {
        // `m_starts` gets the raw index of each unit plus a final sentinel equal to the text size.
        // For "a\r\nb" that is [0, 1, 3, 4], so `unitCount()` is 3.
        m_text = text;
        m_starts.clear();
        for (int at = 0; at < text.size(); at += pairAt(text, at) ? 2 : 1) {
            m_starts.append(at);
        }
        m_starts.append(text.size());
    }

    // The sentinel is not a unit, hence the minus one.
    int unitCount() const { return m_starts.size() - 1; }
    // A unit equal to `unitCount()` maps to the text size, i.e. the end.
    int rawOf(int unit) const { return m_starts.at(unit); }
    // The unit that starts at the raw position (or the end), or the one the position is inside of.
    int unitOf(int raw) const
    {
        // `upper_bound` finds the first start greater than `raw`. With starts [0, 1, 3, 4], raw 2
        // lands on index 2, minus one gives unit 1 (the CR LF); raw 4 gives 3, the end.
        return int(std::upper_bound(m_starts.cbegin(), m_starts.cend(), raw) - m_starts.cbegin()) - 1;
    }
    // A unit boundary the caret may take: not inside a surrogate pair.
    bool isCaretUnit(int unit) const
    {
        // The end, `unitCount()`, is included. A position between CR and LF is not a unit boundary
        // at all, so only surrogate splits need excluding.
        return unit >= 0 && unit <= unitCount() && !splitsSurrogates(m_text, rawOf(unit));
    }
    QList<int> caretUnits() const
    {
        // Never empty, because unit 0 always qualifies; `Random::pick` relies on that.
        QList<int> units;
        for (int unit = 0; unit <= unitCount(); ++unit) {
            if (isCaretUnit(unit)) {
                units.append(unit);
            }
        }
        return units;
    }

private:
    QString m_text;
    // Starting with {0} makes an empty model hold zero units with the end at 0, matching
    // `setText("")`.
    QList<int> m_starts{0};
};

// ---- steps ----

// One thing the user does. Written and read back as one line (describe(), parseStep()):
//   type "T" · key [Ctrl+][Shift+]Left|Right|Up|Down|Home|End · click X Y · shift-click X Y
//   select ANCHOR CARET (editor positions) · select-all · return · shift-return · backspace · delete
//   paste "P" [menu|shift-insert] · drop "P" X Y|@POSITION · move X Y|@POSITION · cut · copy
//   ime [preedit "p"]… commit "C" START LENGTH | ime preedit "p"… cancel
//   tab · backtab · undo · redo · switch (the page built again) · save (and the file opened again)
struct Step
{
    // `name` decides which of the fields below mean anything; `describe` writes only those, and a
    // parsed step leaves the rest at their defaults.
    QString name;
    QString text;         // type, paste, drop; ime: the commit
    QString option;       // key: its name; paste: menu, shift-insert; ime: commit, cancel
    QStringList preedits; // ime
    Qt::KeyboardModifiers modifiers = Qt::NoModifier; // key, click, return
    int first = 0;           // select: anchor; click, drop, move: x or the position; ime: replacement start
    int second = 0;          // select: caret; click, drop, move: y; ime: replacement length
    bool atPosition = false; // drop, move: first is an editor position
};

Step stepNamed(const QString& name)
{
    Step step;
    step.name = name;
    return step;
}

// A `QMap` iterates its keys in sorted order, so `random.pick(keys())` picks the same key for the
// same seed.
const QMap<QString, Qt::Key>& movementKeys()
{
    static const QMap<QString, Qt::Key> keys{
        {QStringLiteral("Left"), Qt::Key_Left}, {QStringLiteral("Right"), Qt::Key_Right},
        {QStringLiteral("Up"), Qt::Key_Up},     {QStringLiteral("Down"), Qt::Key_Down},
        {QStringLiteral("Home"), Qt::Key_Home}, {QStringLiteral("End"), Qt::Key_End},
    };
    return keys;
}

// Writes the line `parseStep` reads back. Shift on a click or return changes the word
// ("shift-click", "shift-return"), and a key's modifiers are written Ctrl first, then Shift.
QString describe(const Step& step)
{
    const QString& name = step.name;
    const auto place = [&step] {
        // "@N" for an editor position, "X Y" for a viewport point.
        return step.atPosition ? QStringLiteral("@%1").arg(step.first)
                               : QStringLiteral("%1 %2").arg(step.first).arg(step.second);
    };
    if (name == u"type") {
        return QStringLiteral("type ") + shown(step.text);
    }
    if (name == u"key") {
        QString keys;
        if (step.modifiers & Qt::ControlModifier) {
            keys += QStringLiteral("Ctrl+");
        }
        if (step.modifiers & Qt::ShiftModifier) {
            keys += QStringLiteral("Shift+");
        }
        return QStringLiteral("key ") + keys + step.option;
    }
    if (name == u"click") {
        return (step.modifiers & Qt::ShiftModifier ? QStringLiteral("shift-click ")
                                                   : QStringLiteral("click ")) +
               place();
    }
    if (name == u"select") {
        return QStringLiteral("select %1 %2").arg(step.first).arg(step.second);
    }
    if (name == u"return") {
        return step.modifiers & Qt::ShiftModifier ? QStringLiteral("shift-return") : name;
    }
    if (name == u"paste") {
        return QStringLiteral("paste ") + shown(step.text) +
               (step.option.isEmpty() ? QString() : QLatin1Char(' ') + step.option);
    }
    if (name == u"drop") {
        return QStringLiteral("drop ") + shown(step.text) + QLatin1Char(' ') + place();
    }
    if (name == u"move") {
        return QStringLiteral("move ") + place();
    }
    if (name == u"ime") {
        QString line = name;
        for (const QString& preedit : step.preedits) {
            line += QStringLiteral(" preedit ") + shown(preedit);
        }
        // Any option other than "commit" is written as cancel.
        if (step.option == u"commit") {
            line += QStringLiteral(" commit %1 %2 %3")
                        .arg(shown(step.text), QString::number(step.first), QString::number(step.second));
        } else {
            line += QStringLiteral(" cancel");
        }
        return line;
    }
    // Steps without arguments, such as "undo" or "save", are written as their bare name.
    return name;
}

struct Token
{
    // `quoted` separates the word `start` from the text "start". Equality compares both fields, so
    // `parseStep` can match keywords exactly.
    QString text;
    bool quoted = false;

    friend bool operator==(const Token&, const Token&) = default;
};

// The words and quoted texts of a script, each statement ended by a newline or a semicolon.
std::optional<QList<QList<Token>>> tokenize(const QString& script)
{
    // A list starts with one empty statement, and each ';' or newline opens another. Empty
    // statements are dropped at the end, so "a;;b" yields two statements.
    QList<QList<Token>> statements{{}};
    for (int at = 0; at < script.size();) {
        const QChar c = script.at(at);
        if (c == QLatin1Char(';') || c == QLatin1Char('\n')) {
            statements.append(QList<Token>());
            ++at;
        } else if (c.isSpace()) {
            ++at;
        } else if (c == QLatin1Char('"')) {
            QString text;
            ++at;
            while (at < script.size() && script.at(at) != QLatin1Char('"')) {
                QChar next = script.at(at++);
                if (next != QLatin1Char('\\')) {
                    text += next;
                    continue;
                }
                if (at >= script.size()) {
                    return std::nullopt;
                }
                next = script.at(at++);
                if (next == QLatin1Char('r')) {
                    text += QLatin1Char('\r');
                } else if (next == QLatin1Char('n')) {
                    text += QLatin1Char('\n');
                } else if (next == QLatin1Char('t')) {
                    text += QLatin1Char('\t');
                } else if (next == QLatin1Char('u') || next == QLatin1Char('U')) {
                    const int digits = next == QLatin1Char('u') ? 4 : 8;
                    bool ok = false;
                    // Only the next `digits` characters are read. Near the end, fewer may be read;
                    // `at` then jumps past the end, and the check after the loop rejects the
                    // script.
                    const uint code = script.mid(at, digits).toUInt(&ok, 16);
                    if (!ok) {
                        return std::nullopt;
                    }
                    at += digits;
                    // Code points above 0xFFFF become a surrogate pair; smaller ones are appended
                    // as a single unit, lone surrogates included.
                    if (code > 0xffff) {
                        text += QString::fromUcs4(&code, 1);
                    } else {
                        text += QChar(char16_t(code));
                    }
                } else {
                    text += next;
                }
            }
            if (at >= script.size()) {
                return std::nullopt;
            }
            ++at;
            statements.last().append(Token{text, true});
        } else {
            // A bare word ends at whitespace (newlines included), ';' or '"'. So `preedit"x"`
            // splits into the word `preedit` and the quoted text "x".
            const int start = at;
            while (at < script.size() && !script.at(at).isSpace() && script.at(at) != QLatin1Char(';') &&
                   script.at(at) != QLatin1Char('"')) {
                ++at;
            }
            statements.last().append(Token{script.mid(start, at - start), false});
        }
    }
    statements.removeAll(QList<Token>());
    return statements;
}

std::optional<int> number(const QList<Token>& tokens, int index)
{
    // A quoted "3" is not a number, so arguments keep their written kind.
    if (index >= tokens.size() || tokens.at(index).quoted) {
        return std::nullopt;
    }
    bool ok = false;
    const int value = tokens.at(index).text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<QString> quoted(const QList<Token>& tokens, int index)
{
    if (index >= tokens.size() || !tokens.at(index).quoted) {
        return std::nullopt;
    }
    return tokens.at(index).text;
}

// X Y or @POSITION from the index on.
bool readPlace(const QList<Token>& tokens, int index, Step& step)
{
    // The "@N" form must be the last token, and "X Y" must be the last two. `step` is filled even
    // when this returns false, but the caller then discards it.
    if (index < tokens.size() && !tokens.at(index).quoted &&
        tokens.at(index).text.startsWith(QLatin1Char('@'))) {
        bool ok = false;
        step.first = tokens.at(index).text.mid(1).toInt(&ok);
        step.atPosition = true;
        return ok && tokens.size() == index + 1;
    }
    const std::optional<int> x = number(tokens, index);
    const std::optional<int> y = number(tokens, index + 1);
    step.first = x.value_or(0);
    step.second = y.value_or(0);
    return x && y && tokens.size() == index + 2;
}

std::optional<Step> parseStep(const QList<Token>& tokens)
{
    // These names take no arguments; a name followed by anything is refused.
    static const QSet<QString> plain{
        QStringLiteral("select-all"), QStringLiteral("return"),  QStringLiteral("backspace"),
        QStringLiteral("delete"),     QStringLiteral("cut"),     QStringLiteral("copy"),
        QStringLiteral("tab"),        QStringLiteral("backtab"), QStringLiteral("undo"),
        QStringLiteral("redo"),       QStringLiteral("switch"),  QStringLiteral("save")};
    if (tokens.isEmpty() || tokens.first().quoted) {
        return std::nullopt;
    }
    Step step;
    step.name = tokens.first().text;
    if (plain.contains(step.name)) {
        return tokens.size() == 1 ? std::optional<Step>(step) : std::nullopt;
    }
    // Read back as a return with Shift, the same step `describe` writes as "shift-return".
    if (step.name == u"shift-return") {
        step.name = QStringLiteral("return");
        step.modifiers = Qt::ShiftModifier;
        return tokens.size() == 1 ? std::optional<Step>(step) : std::nullopt;
    }
    if (step.name == u"type") {
        const std::optional<QString> text = quoted(tokens, 1);
        step.text = text.value_or(QString());
        // A type step must have non-empty text. `shrink` keeps to this by never emptying a step's
        // text.
        return text && !text->isEmpty() && tokens.size() == 2 ? std::optional<Step>(step) : std::nullopt;
    }
    // "Ctrl+Shift+Left" becomes option Left plus both modifiers, accepted in either order. A stray
    // part, such as the empty one in "+Left", refuses the step.
    if (step.name == u"key" && tokens.size() == 2 && !tokens.at(1).quoted) {
        QStringList parts = tokens.at(1).text.split(QLatin1Char('+'));
        step.option = parts.takeLast();
        for (const QString& part : std::as_const(parts)) {
            if (part == u"Ctrl") {
                step.modifiers |= Qt::ControlModifier;
            } else if (part == u"Shift") {
                step.modifiers |= Qt::ShiftModifier;
            } else {
                return std::nullopt;
            }
        }
        return movementKeys().contains(step.option) ? std::optional<Step>(step) : std::nullopt;
    }
    if (step.name == u"click" || step.name == u"shift-click") {
        if (step.name == u"shift-click") {
            step.modifiers = Qt::ShiftModifier;
        }
        step.name = QStringLiteral("click");
        // Clicks take only viewport points; "@N" is refused here.
        return readPlace(tokens, 1, step) && !step.atPosition ? std::optional<Step>(step) : std::nullopt;
    }
    if (step.name == u"select") {
        // Anchor and caret are editor positions (units), which `Runner::apply` maps to raw
        // positions.
        const std::optional<int> anchor = number(tokens, 1);
        const std::optional<int> caret = number(tokens, 2);
        step.first = anchor.value_or(0);
        step.second = caret.value_or(0);
        return anchor && caret && tokens.size() == 3 ? std::optional<Step>(step) : std::nullopt;
    }
    if (step.name == u"paste") {
        const std::optional<QString> text = quoted(tokens, 1);
        step.text = text.value_or(QString());
        // The third token, if present, is the paste route; an unknown route is refused by `known`.
        if (tokens.size() == 3 && !tokens.at(2).quoted) {
            step.option = tokens.at(2).text;
        }
        const bool known = step.option.isEmpty() || step.option == u"menu" || step.option == u"shift-insert";
        return text && !text->isEmpty() && tokens.size() <= 3 && known ? std::optional<Step>(step)
                                                                       : std::nullopt;
    }
    if (step.name == u"drop") {
        const std::optional<QString> text = quoted(tokens, 1);
        step.text = text.value_or(QString());
        return text && !text->isEmpty() && readPlace(tokens, 2, step) ? std::optional<Step>(step)
                                                                      : std::nullopt;
    }
    if (step.name == u"move") {
        return readPlace(tokens, 1, step) ? std::optional<Step>(step) : std::nullopt;
    }
    if (step.name == u"ime") {
        int at = 1;
        // Zero or more `preedit "p"` pairs come first, each with non-empty text. Then comes either
        // `cancel`, which needs at least one preedit, or `commit "T" START LENGTH`, whose text may
        // be empty. Anything else falls through to refusal.
        while (at + 1 < tokens.size() && tokens.at(at) == Token{QStringLiteral("preedit"), false}) {
            const std::optional<QString> preedit = quoted(tokens, at + 1);
            if (!preedit || preedit->isEmpty()) {
                return std::nullopt;
            }
            step.preedits.append(*preedit);
            at += 2;
        }
        if (at < tokens.size() && tokens.at(at) == Token{QStringLiteral("cancel"), false}) {
            step.option = QStringLiteral("cancel");
            return tokens.size() == at + 1 && !step.preedits.isEmpty() ? std::optional<Step>(step)
                                                                       : std::nullopt;
        }
        if (at < tokens.size() && tokens.at(at) == Token{QStringLiteral("commit"), false}) {
            step.option = QStringLiteral("commit");
            const std::optional<QString> text = quoted(tokens, at + 1);
            const std::optional<int> start = number(tokens, at + 2);
            const std::optional<int> length = number(tokens, at + 3);
            step.text = text.value_or(QString());
            step.first = start.value_or(0);
            step.second = length.value_or(0);
            return text && start && length && tokens.size() == at + 4 ? std::optional<Step>(step)
                                                                      : std::nullopt;
        }
    }
    return std::nullopt;
}

// A run written down: its starting text and its steps.
struct Script
{
    QString start;
    QList<Step> steps;

    // The separator is "; " for the one-line environment variable, or a newline for multi-line
    // output.
    QString written(const QString& separator) const
    {
        QStringList lines{QStringLiteral("start ") + shown(start)};
        for (const Step& step : steps) {
            lines.append(describe(step));
        }
        return lines.join(separator);
    }

    // The first statement must be exactly `start "…"`, and every following statement must parse as
    // a step, or there is no script.
    static std::optional<Script> parse(const QString& text)
    {
        const std::optional<QList<QList<Token>>> statements = tokenize(text);
        if (!statements || statements->isEmpty()) {
            return std::nullopt;
        }
        const QList<Token>& first = statements->first();
        if (first.size() != 2 || first.at(0) != Token{QStringLiteral("start"), false} ||
            !first.at(1).quoted) {
            return std::nullopt;
        }
        Script script;
        script.start = first.at(1).text;
        for (qsizetype i = 1; i < statements->size(); ++i) {
            const std::optional<Step> step = parseStep(statements->at(i));
            if (!step) {
                return std::nullopt;
            }
            script.steps.append(*step);
        }
        return script;
    }
};

// ---- the user's input ----

bool isPlainAscii(const QString& text)
{
    // An empty text counts as ASCII, and `keyClicks` then sends nothing. Tab, CR and LF fall
    // outside the range and take the other path.
    return std::all_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

// ASCII as keys; anything else one code point after another, each as a key event carrying it.
void type(QWidget* view, const QString& text)
{
    if (isPlainAscii(text)) {
        QTest::keyClicks(view, text);
        return;
    }
    EditorInput::typeCharacters(view, text);
}

// The viewport point a drop aims at.
QPoint dropPoint(const CodeTextView* view, const Step& step)
{
    if (!step.atPosition) {
        return QPoint(step.first, step.second);
    }
    // An editor position becomes the centre of the caret rectangle there, in the view's viewport
    // coordinates.
    QTextCursor cursor(view->document());
    cursor.setPosition(step.first);
    return view->cursorRect(cursor).center();
}

// The selection dragged to the point: a move within the view, carrying the data the view made for its
// selection.
bool moveSelection(CodeTextView* view, QPoint at)
{
    // The selection's MIME data is taken by copying it to the clipboard, so every move also
    // replaces the clipboard contents. Returns false when there is no data or the drag is refused.
    view->copy();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && EditorInput::dragInto(view, at, data, Qt::MoveAction);
}

// An input method's composition shows the preedit text at the caret.
void sendPreedit(QWidget* view, const QString& preedit)
{
    // The whole preedit is underlined, with the input cursor placed after it; lengths are in
    // UTF-16 units.
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    const int length = int(preedit.size());
    const QList<QInputMethodEvent::Attribute> attributes{
        QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, 0, length, underline),
        QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, length, 1, QVariant())};
    QInputMethodEvent event(preedit, attributes);
    QApplication::sendEvent(view, &event);
}

// An input method commits text in place of the stretch [caret + start, + length) (editor positions).
void sendCommit(QWidget* view, const QString& commit, int start, int length)
{
    QInputMethodEvent event;
    // `start` is relative to the caret, so `-2, 2` replaces the two positions just before it.
    event.setCommitString(commit, start, length);
    QApplication::sendEvent(view, &event);
}

// An input method's composition ends without text.
void sendCancel(QWidget* view)
{
    // An event with neither preedit nor commit ends the composition without adding text.
    QInputMethodEvent event;
    QApplication::sendEvent(view, &event);
}

// Sends the events of one step to the view (page steps excepted). False when the view refused them.
bool perform(CodeTextView* view, const Step& step)
{
    const QString& name = step.name;
    if (name == u"type") {
        type(view, step.text);
    } else if (name == u"key") {
        QTest::keyClick(view, movementKeys().value(step.option), step.modifiers);
    } else if (name == u"click") {
        // Shift on the click extends the selection from the current anchor.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, step.modifiers, QPoint(step.first, step.second));
    } else if (name == u"select") {
        // The selection is set directly on the cursor rather than through events: anchor first,
        // then the caret with `KeepAnchor`.
        QTextCursor cursor = view->textCursor();
        cursor.setPosition(step.first);
        cursor.setPosition(step.second, QTextCursor::KeepAnchor);
        view->setTextCursor(cursor);
    } else if (name == u"select-all") {
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    } else if (name == u"return") {
        QTest::keyClick(view, Qt::Key_Return, step.modifiers);
    } else if (name == u"backspace") {
        QTest::keyClick(view, Qt::Key_Backspace);
    } else if (name == u"delete") {
        QTest::keyClick(view, Qt::Key_Delete);
    } else if (name == u"cut") {
        QTest::keyClick(view, Qt::Key_X, Qt::ControlModifier);
    } else if (name == u"copy") {
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    } else if (name == u"tab") {
        QTest::keyClick(view, Qt::Key_Tab);
    } else if (name == u"backtab") {
        // Backtab is sent with Shift, as a keyboard produces it.
        QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
    } else if (name == u"undo") {
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    } else if (name == u"redo") {
        // Redo is Ctrl+Shift+Z.
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    } else if (name == u"paste") {
        // The clipboard is loaded first, so every paste route inserts `step.text`. The
        // context-menu route reports whether the menu offered a paste at all.
        QApplication::clipboard()->setText(step.text);
        if (step.option == u"menu") {
            return EditorInput::pasteFromContextMenu(view);
        }
        if (step.option == u"shift-insert") {
            QTest::keyClick(view, Qt::Key_Insert, Qt::ShiftModifier);
        } else {
            QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
        }
    } else if (name == u"drop") {
        return EditorInput::dropText(view, dropPoint(view, step), step.text);
    } else if (name == u"move") {
        return moveSelection(view, dropPoint(view, step));
    } else if (name == u"ime") {
        for (const QString& preedit : step.preedits) {
            sendPreedit(view, preedit);
        }
        if (step.option == u"commit") {
            sendCommit(view, step.text, step.first, step.second);
        } else {
            sendCancel(view);
        }
    } else {
        // "switch" and "save" act on the host, not the view, so they reach here; `Runner` handles
        // them itself.
        return false;
    }
    return true;
}

// ---- what may change where the model does not say exactly ----

bool isLineEnd(QChar c)
{
    const char16_t u = c.unicode();
    // Also covers NEL (U+0085) and LS (U+2028), which indentation treats as ending a line although
    // `linesOf` does not.
    return u == u'\n' || u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// The lines as indentation counts them (U+2028 and U+0085 end a line too), each with its break.
QStringList indentationLines(const QString& text)
{
    QStringList lines;
    int start = 0;
    for (int at = 0; at < text.size(); ++at) {
        if (isLineEnd(text.at(at))) {
            const int end = pairAt(text, at) ? at + 2 : at + 1;
            lines.append(text.mid(start, end - start));
            start = end;
            at = end - 1;
        }
    }
    lines.append(text.mid(start));
    return lines;
}

// The new text is the old one with spaces (or one tab) added (forwards) or taken (backwards) at the
// starts of lines only.
bool onlyIndentationChanged(const QString& before, const QString& after, bool backwards)
{
    const QStringList lines = indentationLines(before);
    QSet<QPair<int, int>> failed;
    std::function<bool(int, int)> matches = [&](int line, int at) {
        if (line == lines.size()) {
            return at == after.size();
        }
        // `failed` remembers states that cannot lead to a match, so the search visits each (line,
        // offset) at most once.
        if (failed.contains({line, at})) {
            return false;
        }
        const QString& old = lines.at(line);
        QStringList options{old};
        if (backwards) {
            if (old.startsWith(QLatin1Char('\t')) || old.startsWith(QLatin1Char(' '))) {
                options.append(old.mid(1));
            }
            if (old.startsWith(QStringLiteral("  "))) {
                options.append(old.mid(2));
            }
        } else {
            options.append(QStringLiteral("  ") + old);
        }
        for (const QString& option : std::as_const(options)) {
            // Compared by content: an empty text may be a null string on one side and not on the other.
            const bool fits = after.size() - at >= option.size() &&
                              QStringView(after).mid(at, option.size()) == QStringView(option);
            if (fits && matches(line + 1, at + int(option.size()))) {
                return true;
            }
        }
        failed.insert({line, at});
        return false;
    };
    return matches(0, 0);
}

// ---- hosts: the bare editor, and the text page with its file ----

class EditorHost
{
public:
    // The host owns whatever is shown. `Runner` reaches the view and document only through this
    // interface, and calls `rebuild`, `save` and `path` only when `isPage()` is true.
    virtual ~EditorHost() = default;
    virtual CodeTextView* view() const = 0;
    virtual TextDocument& document() const = 0;
    virtual bool isPage() const { return false; }
    // The page built again for its document, as a tab switch does.
    virtual void rebuild() {}
    // Saves the document to its file: the failure's description, or none.
    virtual std::optional<QString> save() { return QStringLiteral("no file"); }
    virtual QString path() const { return QString(); }
};

// A raw text editor bound to an untitled text, shown in the window.
class BareEditorHost : public EditorHost
{
public:
    // The document is owned here. The editor gets the window as parent and joins its layout, and
    // focus goes to the view so key events reach it.
    BareEditorHost(QWidget* window, const QString& text)
        : m_document(std::make_unique<TextDocument>(text)),
          m_editor(new RawTextEditor(m_document.get(), window))
    {
        window->layout()->addWidget(m_editor);
        m_editor->show();
        view()->setFocus();
    }
    // The editor is deleted in the body, before the members are destroyed, so it goes before the
    // document it is bound to.
    ~BareEditorHost() override { delete m_editor; }

    CodeTextView* view() const override { return m_editor->textView(); }
    TextDocument& document() const override { return *m_document; }

private:
    std::unique_ptr<TextDocument> m_document;
    RawTextEditor* m_editor;
};

// The text page of a local file, shown in the window.
class TextPageHost : public EditorHost
{
public:
    // The text is written to the file as UTF-8 first, and the document is then loaded from that
    // file, so the run starts from the file path.
    TextPageHost(QWidget* window, const QString& path, const QString& text) : m_window(window), m_path(path)
    {
        writeBytes(path, text.toUtf8());
        m_document = std::make_shared<TextDocument>(QUrl::fromLocalFile(path));
        build();
    }
    ~TextPageHost() override { delete m_page; }

    CodeTextView* view() const override { return m_page->editor()->textView(); }
    TextDocument& document() const override { return *m_document; }
    bool isPage() const override { return true; }
    QString path() const override { return m_path; }

    // The new page is built for the same document; `Runner::rebuild` then checks that history and
    // caret came back unchanged.
    void rebuild() override
    {
        delete m_page;
        build();
    }

    // A false `wait` means the save task never completed. `Error` and standard exceptions become
    // the returned description.
    std::optional<QString> save() override
    {
        try {
            if (!TestTasks::wait(m_document->save())) {
                return QStringLiteral("the save did not run");
            }
        } catch (const Error& error) {
            return error.description();
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
        return std::nullopt;
    }

private:
    void build()
    {
        m_page = new TextPage(m_document, nullptr, m_window);
        m_window->layout()->addWidget(m_page);
        m_page->show();
        view()->setFocus();
    }

    QWidget* m_window;
    QString m_path;
    std::shared_ptr<TextDocument> m_document;
    TextPage* m_page = nullptr;
};

// ---- the run against the model ----

struct Failure
{
    QString kind;         // what differs: "text", "lines", "caret", "undo", …
    QString detail;       // expected against actual
    bool invalid = false; // the step does not fit the text (a shortened script): no failure of the editor
};

// Applies steps to the host's view and checks each against the model of the exact text: after every
// step the text, the lines shown and the caret; the texts undo and redo give back; the history undone
// to the start and redone to the end; for the page, its saves, its file opened again and a page built
// again.
class Runner
{
public:
    // The history starts as [start] with `m_at` 0, so undo can never go back past the starting
    // text.
    Runner(EditorHost& host, const QString& start) : m_host(host), m_start(start)
    {
        m_model.setText(start);
        m_history.append(start);
    }

    const TextModel& model() const { return m_model; }
    int anchor() const { return m_anchor; }
    int caret() const { return m_caret; }
    CodeTextView* view() const { return m_host.view(); }
    bool isPage() const { return m_host.isPage(); }

    // The first check expects the caret and anchor both at position 0.
    std::optional<Failure> begin() { return verify(Selection{0, 0}); }

    std::optional<Failure> apply(const Step& step)
    {
        const QString& name = step.name;
        if (name == u"select") {
            // A select splitting a surrogate pair can come only from a written or shortened
            // script, so it is reported as invalid rather than as an editor failure.
            if (!m_model.isCaretUnit(step.first) || !m_model.isCaretUnit(step.second)) {
                return invalid();
            }
            perform(view(), step);
            return verify(Selection{m_model.rawOf(step.first), m_model.rawOf(step.second)});
        }
        // Navigation has no predicted caret. `verify` only requires the caret to lie between
        // characters, then adopts it.
        if (name == u"key" || name == u"click" || name == u"select-all") {
            perform(view(), step);
            return verify();
        }
        if (name == u"copy") {
            return copy(step);
        }
        if (name == u"undo") {
            return undo(step);
        }
        if (name == u"redo") {
            return redo(step);
        }
        if (name == u"switch") {
            return rebuild();
        }
        if (name == u"save") {
            return save();
        }
        // Text-changing steps are predicted and checked in `edit`. Only a successful one updates
        // the history.
        std::optional<Failure> failure = edit(step);
        if (!failure) {
            noteEdit();
        }
        return failure;
    }

    // Undoes everything (back to the starting text), redoes everything (back to the last text), and
    // saves it when there is a file.
    std::optional<Failure> finish()
    {
        Step undoStep = stepNamed(QStringLiteral("undo"));
        // Each undo is checked like a user's undo step. The cap of 1000 ends a history that never
        // runs out.
        for (int count = 0; view()->isUndoAvailable(); ++count) {
            if (count > 1000) {
                return Failure{QStringLiteral("undo all"), QStringLiteral("undo never runs out")};
            }
            if (std::optional<Failure> failure = undo(undoStep)) {
                failure->kind = QStringLiteral("undo all: ") + failure->kind;
                return failure;
            }
        }
        // Once nothing can be undone, the model, updated by each undo from the document, must hold
        // the starting text.
        if (m_model.text() != m_start) {
            return Failure{QStringLiteral("undo all"),
                           QStringLiteral("once nothing is left to undo\n  expected ") + shown(m_start) +
                               QStringLiteral("\n  actual   ") + shown(m_model.text())};
        }
        Step redoStep = stepNamed(QStringLiteral("redo"));
        for (int count = 0; view()->isRedoAvailable(); ++count) {
            if (count > 1000) {
                return Failure{QStringLiteral("redo all"), QStringLiteral("redo never runs out")};
            }
            if (std::optional<Failure> failure = redo(redoStep)) {
                failure->kind = QStringLiteral("redo all: ") + failure->kind;
                return failure;
            }
        }
        // After redoing everything, the text must be the newest entry in the history.
        const QString last = m_history.last();
        if (m_model.text() != last) {
            return Failure{QStringLiteral("redo all"),
                           QStringLiteral("once nothing is left to redo\n  expected ") + shown(last) +
                               QStringLiteral("\n  actual   ") + shown(m_model.text())};
        }
        return isPage() ? save() : std::nullopt;
    }

private:
    struct Selection
    {
        int anchor = 0;
        int caret = 0;
    };

    // `invalid` is set, so `shrink` and the script mode tell a misfitting step apart from an
    // editor failure.
    static Failure invalid() { return Failure{QStringLiteral("invalid"), QString(), true}; }

    int selectionStart() const { return std::min(m_anchor, m_caret); }
    int selectionEnd() const { return std::max(m_anchor, m_caret); }
    QString selectedText() const
    {
        return m_model.text().mid(selectionStart(), selectionEnd() - selectionStart());
    }

    // The model's text with the stretch replaced; the caret after what was put there.
    Selection replace(int from, int to, const QString& with)
    {
        // The model changes before the step is sent, so `verify` compares the document with the
        // prediction. For example, `replace(1, 3, "xy")` predicts the caret at 3.
        QString text = m_model.text();
        text.replace(from, to - from, with);
        m_model.setText(text);
        const int caret = from + int(with.size());
        return Selection{caret, caret};
    }

    Selection replaceSelection(const QString& with)
    {
        return replace(selectionStart(), selectionEnd(), with);
    }

    // After an edit: a text it changed becomes the newest of the texts undo may give back, and nothing
    // is left to redo. An edit that changed nothing may leave the redo as it was (the view tells).
    void noteEdit()
    {
        // With history [s0, s1, s2] and `m_at` 1 after an undo, a new text t gives [s0, s1, t],
        // `m_at` 2, and no redo. An unchanged text keeps a pending redo only while the view still
        // offers one; otherwise the redo is dropped without adding a text.
        const bool changed = m_model.text() != m_history.at(m_at);
        if (!changed && (m_redo.isEmpty() || view()->isRedoAvailable())) {
            return;
        }
        m_history = m_history.mid(0, m_at + 1);
        if (changed) {
            m_history.append(m_model.text());
        }
        m_at = int(m_history.size()) - 1;
        m_redo.clear();
    }

    std::optional<Failure> edit(const Step& step)
    {
        const QString& name = step.name;
        const QString before = m_model.text();
        const bool selected = m_anchor != m_caret;
        // The model and the check advance one code point at a time. "中文" is two edits, each
        // verified and entered in the history, so undo may give back either.
        if (name == u"type") {
            // Each character typed is an edit of its own.
            for (const uint codePoint : step.text.toUcs4()) {
                Step key = step;
                key.text = QString::fromUcs4(&codePoint, 1);
                const Selection expected = replaceSelection(key.text);
                perform(view(), key);
                if (std::optional<Failure> failure =
                        verify(expected, QStringLiteral("typing ") + shown(key.text))) {
                    return failure;
                }
                noteEdit();
            }
            return std::nullopt;
        }
        if (name == u"return") {
            const int from = selectionStart();
            // An LF typed right after a CR would merge with it into one CR LF break. The model
            // therefore predicts a CR there, keeping two breaks: "a\r|b" becomes "a\r\rb".
            const bool afterCr = from > 0 && before.at(from - 1) == QLatin1Char('\r');
            const Selection expected =
                replaceSelection(afterCr ? QStringLiteral("\r") : QStringLiteral("\n"));
            perform(view(), step);
            return verify(expected);
        }
        if (name == u"backspace") {
            // With no selection and the caret at 0, nothing changes.
            Selection expected{m_caret, m_caret};
            if (selected) {
                expected = replaceSelection(QString());
            } else if (m_caret > 0) {
                // Two units go when a CR LF or a surrogate pair ends at the caret. For "a\r\n"
                // with the caret at 3, units 1 to 3 are removed.
                const int length =
                    pairAt(before, m_caret - 2) || splitsSurrogates(before, m_caret - 1) ? 2 : 1;
                expected = replace(m_caret - length, m_caret, QString());
            }
            perform(view(), step);
            return verify(expected);
        }
        if (name == u"delete") {
            return deleteForwards(step);
        }
        if (name == u"paste") {
            const Selection expected = replaceSelection(step.text);
            // The prediction is made first, so a refused context-menu paste fails here rather than
            // as a text mismatch.
            if (!perform(view(), step)) {
                return Failure{QStringLiteral("paste"), QStringLiteral("the context menu offered no paste")};
            }
            return verify(expected);
        }
        if (name == u"cut") {
            const QString cut = selectedText();
            // Without a selection, a cut changes nothing and the clipboard is not checked.
            const Selection expected = selected ? replaceSelection(QString()) : Selection{m_anchor, m_caret};
            perform(view(), step);
            if (selected && QApplication::clipboard()->text() != cut) {
                return Failure{QStringLiteral("clipboard"), QStringLiteral("after the cut\n  expected ") +
                                                                shown(cut) + QStringLiteral("\n  actual   ") +
                                                                shown(QApplication::clipboard()->text())};
            }
            return verify(expected);
        }
        if (name == u"drop" || name == u"move") {
            return drop(step);
        }
        if (name == u"ime") {
            return inputMethod(step);
        }
        if (name == u"tab" || name == u"backtab") {
            const bool backwards = name == u"backtab";
            // The number of spaces is the editor's choice, so the document's text is only checked
            // against the allowed shapes and then adopted by the model. Without a selection, Tab
            // must add one or two spaces at the caret.
            perform(view(), step);
            const QString after = m_host.document().text();
            const bool atCaret = !backwards && !selected;
            const bool fits = atCaret ? (after == QString(before).insert(m_caret, QLatin1Char(' ')) ||
                                         after == QString(before).insert(m_caret, QStringLiteral("  ")))
                                      : onlyIndentationChanged(before, after, backwards);
            if (!fits) {
                return Failure{QStringLiteral("indentation"),
                               (atCaret ? QStringLiteral("expected spaces at the caret only")
                                        : QStringLiteral("expected spaces changed at line starts only")) +
                                   QStringLiteral("\n  before ") + shown(before) +
                                   QStringLiteral("\n  actual ") + shown(after)};
            }
            m_model.setText(after);
            return verify();
        }
        return invalid();
    }

    // Delete takes the next character as Qt's layout sees it: one stretch from the caret on, at least
    // one whole code point, ending between two code points.
    std::optional<Failure> deleteForwards(const Step& step)
    {
        const QString before = m_model.text();
        // With a selection, or at the end of the text, the result is predictable; otherwise the
        // editor's layout decides how much goes.
        if (m_anchor != m_caret || m_caret == before.size()) {
            const Selection expected =
                m_anchor != m_caret ? replaceSelection(QString()) : Selection{m_caret, m_caret};
            perform(view(), step);
            return verify(expected);
        }
        perform(view(), step);
        const QString after = m_host.document().text();
        const int removed = int(before.size() - after.size());
        const bool fits = removed >= characterLength(before, m_caret) &&
                          QStringView(after).left(m_caret) == QStringView(before).left(m_caret) &&
                          QStringView(after).mid(m_caret) == QStringView(before).mid(m_caret + removed) &&
                          !splitsCharacter(before, m_caret + removed);
        if (!fits) {
            return Failure{QStringLiteral("delete"),
                           QStringLiteral("expected whole characters after the caret (%1) removed\n  before ")
                                   .arg(m_caret) +
                               shown(before) + QStringLiteral("\n  actual ") + shown(after)};
        }
        m_model.setText(after);
        return verify(Selection{m_caret, m_caret});
    }

    // The raw positions a drop at the editor position may land on: both sides of a surrogate pair when
    // Qt's layout offers the position between its halves.
    QList<int> landingPlaces(int editorPosition) const
    {
        // In "😀", position 1 yields raw 0 and raw 2, since the layout may read it either way.
        // Other positions are clamped to [0, `unitCount()`].
        const QString shownText = view()->document()->toRawText();
        if (splitsSurrogates(shownText, editorPosition)) {
            return {m_model.rawOf(editorPosition - 1), m_model.rawOf(editorPosition + 1)};
        }
        return {m_model.rawOf(std::clamp(editorPosition, 0, m_model.unitCount()))};
    }

    // A text dropped from elsewhere lands as it is at the drop position, the selection untouched; the
    // selection dragged inside the view moves there as it is (nothing changes when it is dropped on
    // itself).
    std::optional<Failure> drop(const Step& step)
    {
        const bool moving = step.name == u"move";
        // A move needs a selection. An "@N" target splitting a surrogate pair can only come from a
        // written script.
        if ((moving && m_anchor == m_caret) || (step.atPosition && !m_model.isCaretUnit(step.first))) {
            return invalid();
        }
        const QString before = m_model.text();
        const QPoint point = dropPoint(view(), step);
        // The landing place is where the view maps the point, not the step's own numbers, so
        // points past a line's end land at that end.
        const QList<int> places = landingPlaces(view()->cursorForPosition(point).position());
        const int from = selectionStart();
        const int to = selectionEnd();
        const QString moved = selectedText();
        QStringList expected;
        // One expected text per landing place. Take "XYa\r\nb" with raw selection 2..5 moved to 0:
        // "" + "a\r\n" + "XY" + "b" gives "a\r\nXYb". A place inside the selection leaves the text
        // unchanged.
        for (const int place : places) {
            if (!moving) {
                expected.append(QString(before).insert(place, step.text));
            } else if (place <= from) {
                expected.append(before.left(place) + moved + before.mid(place, from - place) +
                                before.mid(to));
            } else if (place >= to) {
                expected.append(before.left(from) + before.mid(to, place - to) + moved + before.mid(place));
            } else {
                expected.append(before);
            }
        }
        const bool accepted =
            moving ? moveSelection(view(), point) : EditorInput::dropText(view(), point, step.text);
        const QString after = m_host.document().text();
        if (!expected.contains(after)) {
            return Failure{moving ? QStringLiteral("move") : QStringLiteral("drop"),
                           QStringLiteral("dropped at %1 (the text's position %2)%3\n  expected ")
                                   .arg(QStringLiteral("(%1, %2)").arg(point.x()).arg(point.y()))
                                   .arg(places.first())
                                   .arg(accepted ? QString() : QStringLiteral(", the drop refused")) +
                               shown(expected.first()) + QStringLiteral("\n  actual   ") + shown(after)};
        }
        // The model adopts the actual text, which may be any one of the accepted results.
        m_model.setText(after);
        return verify();
    }

    // An input method: a composition removes the selection and shows its preedit outside the text; its
    // commit replaces the stretch [caret + start, + length) with the text committed.
    std::optional<Failure> inputMethod(const Step& step)
    {
        for (const QString& preedit : step.preedits) {
            std::optional<Selection> expected;
            // Only a new preedit text removes the selection; repeating the one already shown
            // predicts no change and no caret.
            if (preedit != m_preedit) {
                expected = replaceSelection(QString());
            }
            sendPreedit(view(), preedit);
            m_preedit = preedit;
            if (std::optional<Failure> failure =
                    verify(expected, QStringLiteral("preedit ") + shown(preedit))) {
                return failure;
            }
            // Removing the selection for a composition is an edit of its own, entered in the
            // history before the next preedit.
            noteEdit();
        }
        if (step.option == u"cancel") {
            if (!m_preedit.isEmpty()) {
                // Cancel adds no text; the model only drops whatever selection the view still
                // keeps, and the caret is then taken from the view.
                replaceSelection(QString());
            }
            sendCancel(view());
            m_preedit.clear();
            return verify(std::nullopt, QStringLiteral("cancel"));
        }
        const int caret = selectionStart();
        // Anything committed, a composition that was shown, or a replaced stretch before the caret
        // removes the selection first.
        const bool input = !step.text.isEmpty() || !m_preedit.isEmpty() || step.second > 0;
        if (input) {
            replaceSelection(QString());
        }
        if (!step.text.isEmpty() || step.second > 0) {
            // Qt counts the stretch in the document as the removal left it: a lone CR and an LF the
            // removal brought together are still two breaks then, with the caret between them.
            const QString& text = m_model.text();
            // If the removal leaves a CR just before the caret and an LF right at it, the model
            // counts that CR LF as one unit while Qt still sees two. For "a\rX\nb" with X removed:
            // raw caret 2, unit 1, plus 1 gives editor position 2, which `rawAt` maps back to raw
            // 2 instead of `rawOf(2)` = 3.
            const int caretPosition = m_model.unitOf(caret) + (pairAt(text, caret - 1) ? 1 : 0);
            const auto rawAt = [&](int position) {
                return position == caretPosition ? caret : m_model.rawOf(position);
            };
            const int from = caretPosition + step.first;
            const int to = from + step.second;
            // The stretch must end at or before the caret and must not split a surrogate pair.
            // Anything else can only come from a written script.
            if (step.first > 0 || step.second < 0 || from < 0 || to > caretPosition ||
                splitsSurrogates(text, rawAt(from)) || splitsSurrogates(text, rawAt(to))) {
                return invalid();
            }
            replace(rawAt(from), rawAt(to), step.text);
        }
        // The commit is sent with the step's own numbers, which Qt resolves against its positions,
        // as the model just did.
        sendCommit(view(), step.text, step.first, step.second);
        m_preedit.clear();
        return verify(std::nullopt, QStringLiteral("commit"));
    }

    std::optional<Failure> copy(const Step& step)
    {
        const QString copied = selectedText();
        const bool selected = m_anchor != m_caret;
        // Copying changes neither text nor selection.
        const Selection expected{m_anchor, m_caret};
        perform(view(), step);
        if (selected && QApplication::clipboard()->text() != copied) {
            return Failure{QStringLiteral("clipboard"), QStringLiteral("after the copy\n  expected ") +
                                                            shown(copied) + QStringLiteral("\n  actual   ") +
                                                            shown(QApplication::clipboard()->text())};
        }
        return verify(expected);
    }

    // Undo gives back an earlier text (steps of typing may have been taken as one), or leaves the text as
    // it is.
    std::optional<Failure> undo(const Step& step)
    {
        const QString before = m_model.text();
        perform(view(), step);
        const QString after = m_host.document().text();
        if (after == before) {
            return verify(); // nothing to undo, or a step that put back what it took (a paste of the same
                             // text)
        }
        // Earlier texts are searched back from `m_at`. Matching one further back accepts several
        // edits undone at once, as typing may merge.
        int earlier = m_at - 1;
        while (earlier >= 0 && m_history.at(earlier) != after) {
            --earlier;
        }
        if (earlier < 0) {
            QStringList texts;
            for (int i = 0; i < m_at; ++i) {
                texts.append(shown(m_history.at(i)));
            }
            return Failure{QStringLiteral("undo"), QStringLiteral("undo gave a text that was never there\n  "
                                                                  "before   ") +
                                                       shown(before) + QStringLiteral("\n  earlier  ") +
                                                       texts.join(QStringLiteral(", ")) +
                                                       QStringLiteral("\n  actual   ") + shown(after)};
        }
        // The index being left is pushed, so redo knows which text comes back.
        m_redo.append(m_at);
        m_at = earlier;
        m_model.setText(after);
        return verify();
    }

    // Redo after undo gives back the text before that undo (or leaves the text as it is); with nothing to
    // redo it changes nothing.
    std::optional<Failure> redo(const Step& step)
    {
        const QString before = m_model.text();
        perform(view(), step);
        const QString after = m_host.document().text();
        if (m_redo.isEmpty()) {
            if (after != before) {
                return Failure{QStringLiteral("redo"),
                               QStringLiteral("nothing to redo, yet the text changed\n  "
                                              "before ") +
                                   shown(before) + QStringLiteral("\n  actual ") + shown(after)};
            }
            return verify();
        }
        if (after == before) {
            return verify(); // a step that put back what it took
        }
        // The last entry pushed by undo is the text this redo must restore.
        const QString& expected = m_history.at(m_redo.last());
        if (after != expected) {
            return Failure{QStringLiteral("redo"), QStringLiteral("redo after undo\n  expected ") +
                                                       shown(expected) + QStringLiteral("\n  actual   ") +
                                                       shown(after)};
        }
        m_at = m_redo.takeLast();
        m_model.setText(after);
        return verify();
    }

    // The page built again for the same text (a tab switch): text, lines, caret and history as they were.
    std::optional<Failure> rebuild()
    {
        if (!isPage()) {
            return invalid();
        }
        // The caret and the availability of undo and redo are captured before the page is
        // replaced, then compared afterwards.
        const QTextCursor cursor = view()->textCursor();
        const bool undoAvailable = view()->isUndoAvailable();
        const bool redoAvailable = view()->isRedoAvailable();
        m_host.rebuild();
        if (view()->isUndoAvailable() != undoAvailable || view()->isRedoAvailable() != redoAvailable) {
            return Failure{QStringLiteral("tab switch"), QStringLiteral("the history changed with the page")};
        }
        if (view()->textCursor().anchor() != cursor.anchor() ||
            view()->textCursor().position() != cursor.position()) {
            return Failure{QStringLiteral("tab switch"), QStringLiteral("the caret moved with the page")};
        }
        return verify(Selection{m_anchor, m_caret});
    }

    // Saved, the file holds the text's bytes, the text counts as saved, and the file opened again shows
    // the same text and lines.
    std::optional<Failure> save()
    {
        if (!isPage()) {
            return invalid();
        }
        const QString& text = m_model.text();
        if (const std::optional<QString> error = m_host.save()) {
            return Failure{QStringLiteral("save"), QStringLiteral("the save failed: ") + *error};
        }
        const QByteArray bytes = readBytes(m_host.path());
        // The failure shows both byte sequences as hex, since the texts may differ only in
        // invisible breaks.
        if (bytes != text.toUtf8()) {
            return Failure{QStringLiteral("saved bytes"),
                           QStringLiteral("\n  expected ") + QString::fromLatin1(text.toUtf8().toHex(' ')) +
                               QStringLiteral("\n  actual   ") + QString::fromLatin1(bytes.toHex(' '))};
        }
        if (m_host.document().modified()) {
            return Failure{QStringLiteral("save"), QStringLiteral("the text still counts as modified")};
        }
        try {
            // The saved file is opened in a new document and editor, separate from the page, so
            // the check covers loading from disk.
            TextDocument reopened{QUrl::fromLocalFile(m_host.path())};
            RawTextEditor editor(&reopened);
            if (reopened.text() != text || shownLines(editor.textView()) != linesOf(text)) {
                return Failure{QStringLiteral("reopened"),
                               QStringLiteral("\n  expected ") + shown(text) + QStringLiteral(" ") +
                                   shownLinesOf(linesOf(text)) + QStringLiteral("\n  actual   ") +
                                   shown(reopened.text()) + QStringLiteral(" ") +
                                   shownLinesOf(shownLines(editor.textView()))};
            }
        } catch (const Error& error) {
            return Failure{QStringLiteral("reopened"), error.description()};
        }
        return verify(Selection{m_anchor, m_caret});
    }

    // The raw position of an editor position, or none when it splits a surrogate pair.
    std::optional<int> rawPosition(const QString& shownText, int editorPosition) const
    {
        // Positions come from the view's document, where a CR LF is two positions. Past
        // `unitCount()`, or inside a surrogate pair, there is no raw position.
        if (splitsSurrogates(shownText, editorPosition) || editorPosition > m_model.unitCount()) {
            return std::nullopt;
        }
        return m_model.rawOf(editorPosition);
    }

    // An expected caret position inside a CR LF the edit made: either side of the pair.
    bool sameCaret(int expected, int actual) const
    {
        // `rawOf` never returns a raw position between CR and LF. So when the prediction is there
        // (pasting "x\r" before "\n" in "a\nb" predicts 3 in "ax\r\nb"), 2 or 4 is accepted.
        if (pairAt(m_model.text(), expected - 1)) {
            return actual == expected - 1 || actual == expected + 1;
        }
        return actual == expected;
    }

    // The document holds the model's text, the view shows its lines, the caret and the anchor lie
    // between characters (where the model puts them, when it does). The model takes the view's selection.
    std::optional<Failure> verify(std::optional<Selection> expected = std::nullopt,
                                  const QString& moment = QString())
    {
        const QString prefix =
            moment.isEmpty() ? QString() : QStringLiteral("after ") + moment + QStringLiteral(": ");
        const QString& text = m_model.text();
        const QString actual = m_host.document().text();
        if (actual != text) {
            // A lone surrogate in the document that the model lacks is reported as its own kind.
            const bool half = holdsLoneSurrogate(actual) && !holdsLoneSurrogate(text);
            return Failure{half ? QStringLiteral("half a character") : QStringLiteral("text"),
                           prefix + QStringLiteral("\n  expected ") + shown(text) +
                               QStringLiteral("\n  actual   ") + shown(actual)};
        }
        // The view's raw text must equal the document's, not just its blocks.
        if (view()->rawText() != actual) {
            return Failure{QStringLiteral("view"), prefix + QStringLiteral("the view's text ") +
                                                       shown(view()->rawText()) +
                                                       QStringLiteral(" is not the document's")};
        }
        const QStringList lines = shownLines(view());
        if (lines != linesOf(text)) {
            return Failure{QStringLiteral("lines"),
                           prefix + QStringLiteral("of ") + shown(text) + QStringLiteral("\n  expected ") +
                               shownLinesOf(linesOf(text)) + QStringLiteral("\n  actual   ") +
                               shownLinesOf(lines)};
        }
        // `toRawText` keeps every position the view's cursor uses, so surrogate splits are checked
        // on editor positions.
        const QString shownText = view()->document()->toRawText();
        const QTextCursor cursor = view()->textCursor();
        const std::optional<int> anchor = rawPosition(shownText, cursor.anchor());
        const std::optional<int> caret = rawPosition(shownText, cursor.position());
        if (!anchor || !caret) {
            return Failure{QStringLiteral("caret"),
                           prefix +
                               QStringLiteral("the %1 (editor position %2) lies between the halves of a "
                                              "character in ")
                                   .arg(!caret ? QStringLiteral("caret") : QStringLiteral("anchor"))
                                   .arg(!caret ? cursor.position() : cursor.anchor()) +
                               shown(text)};
        }
        if (expected && (!sameCaret(expected->anchor, *anchor) || !sameCaret(expected->caret, *caret))) {
            return Failure{QStringLiteral("caret"),
                           prefix + QStringLiteral("in ") + shown(text) +
                               QStringLiteral("\n  expected anchor %1, caret %2")
                                   .arg(expected->anchor)
                                   .arg(expected->caret) +
                               QStringLiteral("\n  actual   anchor %1, caret %2").arg(*anchor).arg(*caret)};
        }
        // The model takes the view's selection, so the next prediction starts where the caret
        // really is.
        m_anchor = *anchor;
        m_caret = *caret;
        return std::nullopt;
    }

    EditorHost& m_host;
    QString m_start;
    TextModel m_model;
    int m_anchor = 0; // raw positions
    int m_caret = 0;
    QString m_preedit;     // the composition shown
    QStringList m_history; // the texts after each change; undo goes back along them
    // The index in `m_history` of the text the document now holds.
    int m_at = 0;
    QList<int> m_redo; // the history's texts redo gives back, the next one last
};

// ---- random runs ----

class Random
{
public:
    explicit Random(quint64 seed) : m_state(seed) {}

    // The 64-bit state advances by a fixed increment and is mixed by shifts and multiplications,
    // so a seed fixes the whole sequence.
    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uses modulo. `below(6)` lies in 0..5, `between(1, 3)` is `1 + below(3)`, and `chance(8)`
    // holds for 8 of 100 values.
    int below(int bound) { return bound <= 0 ? 0 : int(next() % quint64(bound)); }
    int between(int low, int high) { return low + below(high - low + 1); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T> const T& pick(const QList<T>& items) { return items.at(below(int(items.size()))); }

private:
    quint64 m_state;
};

const QStringList& pieces()
{
    // The pieces mix ASCII, CJK, a precomposed and a combining accent, emoji (one with a skin-tone
    // modifier), Devanagari and Thai letters, NBSP, LS, PS, and all three CR/LF breaks.
    static const QStringList list{
        QStringLiteral("a"),          QStringLiteral("b"),          QStringLiteral("x"),
        QStringLiteral("Q"),          QStringLiteral(" "),          QStringLiteral("中文"),
        QStringLiteral("行"),         QStringLiteral("é"),          QStringLiteral("e\u0301"),
        QStringLiteral("\U0001F600"), QStringLiteral("\U0001F44D"), QStringLiteral("\U0001F44D\U0001F3FD"),
        QStringLiteral("\u0915"),     QStringLiteral("\u093F"),     QStringLiteral("\u0E01"),
        QStringLiteral("\u2028"),     QStringLiteral("\u2029"),     QStringLiteral("\u00a0"),
        QStringLiteral("\r\n"),       QStringLiteral("\r"),         QStringLiteral("\n"),
    };
    return list;
}

QString randomText(Random& random, int least, int most)
{
    QString text;
    // A count of pieces, not of units: "中文" or "\r\n" counts once.
    for (int count = random.between(least, most); count > 0; --count) {
        text += random.pick(pieces());
    }
    return text;
}

QString randomInsertion(Random& random)
{
    static const QStringList fixed{QStringLiteral("\r\n"),
                                   QStringLiteral("\r"),
                                   QStringLiteral("\n"),
                                   QStringLiteral("x\r"),
                                   QStringLiteral("\n\ry\r\n"),
                                   QStringLiteral("p\r\nq\u2028"),
                                   QStringLiteral("中\r\n\U0001F600"),
                                   QStringLiteral("\U0001F44D"),
                                   QStringLiteral("\u2029")};
    // Half of the inserted texts come from a fixed list dense with breaks, the other half are 1 to
    // 4 random pieces.
    return random.chance(50) ? random.pick(fixed) : randomText(random, 1, 4);
}

// A point over the text (or a little past it) in the viewport.
QPoint randomPoint(Random& random, const Runner& runner)
{
    const CodeTextView* view = runner.view();
    const QFontMetrics metrics = view->fontMetrics();
    const QStringList lines = linesOf(runner.model().text());
    int longest = 0;
    for (const QString& line : lines) {
        longest = std::max(longest, int(line.size()));
    }
    // The range is capped by the viewport and by a rough extent of the text plus a margin. With
    // the longest line at 3 and an average width of 8: 16 + 8 × 2 × 5 = 96 pixels.
    const int width =
        std::min(view->viewport()->width() - 1, 16 + metrics.averageCharWidth() * 2 * (longest + 2));
    const int height =
        std::min(view->viewport()->height() - 1, 16 + metrics.lineSpacing() * int(lines.size() + 1));
    return QPoint(random.below(width), random.below(height));
}

void placeRandomly(Random& random, const Runner& runner, Step& step)
{
    // Half the targets are caret positions, half viewport points.
    if (random.chance(50)) {
        step.atPosition = true;
        step.first = random.pick(runner.model().caretUnits());
    } else {
        const QPoint point = randomPoint(random, runner);
        step.first = point.x();
        step.second = point.y();
    }
}

// The input method's steps: a commit (maybe over characters before the caret), a composition that
// commits, or one that is cancelled.
Step randomInputMethod(Random& random, const Runner& runner)
{
    static const QStringList commits{QStringLiteral("中"),
                                     QStringLiteral("中文"),
                                     QStringLiteral("行"),
                                     QStringLiteral("\U0001F44D"),
                                     QStringLiteral("\U0001F600"),
                                     QStringLiteral("é"),
                                     QStringLiteral("e\u0301"),
                                     QStringLiteral("a"),
                                     QStringLiteral("ab"),
                                     QStringLiteral("\u093F"),
                                     QStringLiteral("\U0001F44D\U0001F3FD")};
    static const QStringList preedits{QStringLiteral("zh"), QStringLiteral("zhong"), QStringLiteral("x"),
                                      QStringLiteral("ni"), QStringLiteral("hao")};
    Step step = stepNamed(QStringLiteral("ime"));
    // 0–3 commits without a composition, 4–7 composes then commits, and 8–9 composes then cancels.
    // A second preedit is added only if it differs from the first.
    const int kind = random.below(10);
    if (kind >= 4) {
        step.preedits.append(random.pick(preedits));
        if (random.chance(40)) {
            const QString second = random.pick(preedits);
            if (second != step.preedits.first()) {
                step.preedits.append(second);
            }
        }
    }
    if (kind >= 8) {
        step.option = QStringLiteral("cancel");
        return step;
    }
    step.option = QStringLiteral("commit");
    step.text = random.pick(commits);
    const TextModel& model = runner.model();
    const int from = std::min(runner.anchor(), runner.caret());
    const int to = std::max(runner.anchor(), runner.caret());
    // `joins` means removing the selection would bring a CR and an LF together. Then only a plain
    // commit at the caret (0 0) is generated.
    const bool joins = from > 0 && model.text().at(from - 1) == QLatin1Char('\r') &&
                       to < model.text().size() && model.text().at(to) == QLatin1Char('\n');
    if (!joins && random.chance(50)) {
        // The caret once the selection is gone, and the stretches before it that start and end
        // between characters.
        const int caret = model.unitOf(from);
        QList<QPair<int, int>> stretches;
        for (int start = -std::min(caret, 3); start <= 0; ++start) {
            for (int length = 0; length <= -start; ++length) {
                if (model.isCaretUnit(caret + start) && model.isCaretUnit(caret + start + length)) {
                    stretches.append({start, length});
                }
            }
        }
        const QPair<int, int> stretch = random.pick(stretches);
        step.first = stretch.first;
        step.second = stretch.second;
    }
    return step;
}

struct Settings
{
    quint64 seed = kDefaultSeed;
    int runs = kDefaultRuns;
    bool moves = true;
    bool shrink = false;
    QString script;

    static Settings fromEnvironment()
    {
        Settings settings;
        bool ok = false;
        // An unset or unreadable variable keeps the defaults; a run count must be positive.
        const quint64 seed = qEnvironmentVariable("PELVAR_EDITOR_SEED").toULongLong(&ok);
        if (ok) {
            settings.seed = seed;
        }
        const int runs = qEnvironmentVariableIntValue("PELVAR_EDITOR_RUNS", &ok);
        if (ok && runs > 0) {
            settings.runs = runs;
        }
        settings.moves = qEnvironmentVariable("PELVAR_EDITOR_NO_MOVE") != QStringLiteral("1");
        settings.shrink = qEnvironmentVariable("PELVAR_EDITOR_SHRINK") == QStringLiteral("1");
        settings.script = qEnvironmentVariable("PELVAR_EDITOR_SCRIPT");
        return settings;
    }
};

Step randomStep(Random& random, const Runner& runner, const Settings& settings)
{
    static const QStringList typedAscii{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("x"),
                                        QStringLiteral("y"), QStringLiteral(" "), QStringLiteral("Q")};
    static const QStringList typedOther{
        QStringLiteral("中"),         QStringLiteral("文"),         QStringLiteral("行"),
        QStringLiteral("é"),          QStringLiteral("\u0301"),     QStringLiteral("\U0001F600"),
        QStringLiteral("\U0001F44D"), QStringLiteral("\U0001F3FD"), QStringLiteral("\u0915"),
        QStringLiteral("\u093F"),     QStringLiteral("\u0E01"),     QStringLiteral("\u00a0"),
        QStringLiteral("\u2028")};
    const bool selected = runner.anchor() != runner.caret();
    // The kinds are chosen with these weights, which sum to 93. Move adds 6 when a selection
    // exists, and a page adds 4. For example, a roll of 12 is past select's 10, and the remaining
    // 2 falls within click's 5.
    QList<QPair<int, QString>> weights{
        {10, QStringLiteral("select")},    {5, QStringLiteral("click")},     {10, QStringLiteral("key")},
        {1, QStringLiteral("select-all")}, {7, QStringLiteral("ascii")},     {7, QStringLiteral("other")},
        {4, QStringLiteral("return")},     {6, QStringLiteral("backspace")}, {6, QStringLiteral("delete")},
        {8, QStringLiteral("paste")},      {4, QStringLiteral("drop")},      {3, QStringLiteral("cut")},
        {2, QStringLiteral("copy")},       {8, QStringLiteral("ime")},       {2, QStringLiteral("tab")},
        {2, QStringLiteral("backtab")},    {5, QStringLiteral("undo")},      {3, QStringLiteral("redo")}};
    if (settings.moves && selected) {
        weights.append({6, QStringLiteral("move")});
    }
    if (runner.isPage()) {
        weights.append({2, QStringLiteral("switch")});
        weights.append({2, QStringLiteral("save")});
    }
    int total = 0;
    for (const auto& weight : std::as_const(weights)) {
        total += weight.first;
    }
    int roll = random.below(total);
    QString kind;
    for (const auto& weight : std::as_const(weights)) {
        if (roll < weight.first) {
            kind = weight.second;
            break;
        }
        roll -= weight.first;
    }

    Step step = stepNamed(kind);
    if (kind == u"select") {
        const QList<int> units = runner.model().caretUnits();
        step.first = random.pick(units);
        // A quarter of the selections are collapsed to a single position.
        step.second = random.chance(25) ? step.first : random.pick(units);
    } else if (kind == u"click") {
        const QPoint point = randomPoint(random, runner);
        step.first = point.x();
        step.second = point.y();
        step.modifiers = random.chance(30) ? Qt::ShiftModifier : Qt::NoModifier;
    } else if (kind == u"key") {
        step.option = random.pick(movementKeys().keys());
        if (random.chance(50)) {
            step.modifiers |= Qt::ShiftModifier;
        }
        // Up and Down never take Ctrl.
        if (step.option != u"Up" && step.option != u"Down" && random.chance(30)) {
            step.modifiers |= Qt::ControlModifier;
        }
    } else if (kind == u"ascii" || kind == u"other") {
        // Both kinds become type steps. "other" also types a lone combining mark, a lone skin-tone
        // modifier, NBSP and LS.
        step.name = QStringLiteral("type");
        const QStringList& from = kind == u"ascii" ? typedAscii : typedOther;
        for (int count = random.between(1, kind == u"ascii" ? 3 : 2); count > 0; --count) {
            step.text += random.pick(from);
        }
    } else if (kind == u"return") {
        step.modifiers = random.chance(20) ? Qt::ShiftModifier : Qt::NoModifier;
    } else if (kind == u"paste") {
        step.text = randomInsertion(random);
        const int how = random.below(10);
        // Pastes use Ctrl+V 70% of the time, the context menu 20%, and Shift+Insert 10%.
        step.option = how < 7 ? QString() : how < 9 ? QStringLiteral("menu") : QStringLiteral("shift-insert");
    } else if (kind == u"drop") {
        step.text = randomInsertion(random);
        placeRandomly(random, runner, step);
    } else if (kind == u"move") {
        placeRandomly(random, runner, step);
    } else if (kind == u"ime") {
        return randomInputMethod(random, runner);
    }
    return step;
}

// The input method cases the editor once got wrong; some runs start with one of them.
QList<Script> inputMethodCases()
{
    // These fixed scripts start some random runs. They are known to parse, so each result is
    // dereferenced directly.
    const QStringList written{
        QStringLiteral(R"(start "b\rX\r\n\nc"; select 1 3; ime preedit "x" commit "x" 0 0)"),
        QStringLiteral(R"(start "b\nX\r\nc"; select 1 3; ime preedit "x" commit "x" 0 0)"),
        QStringLiteral(R"(start "a\nX\r\nc"; select 0 3; ime commit "a" 0 0)"),
        QStringLiteral(R"(start "行\n\r\nz"; select 2 2; ime commit "行" -2 2)"),
    };
    QList<Script> scripts;
    for (const QString& text : written) {
        scripts.append(*Script::parse(text));
    }
    return scripts;
}

struct RunResult
{
    Script script;
    std::optional<Failure> failure;
    int failedAt = 0; // the step (from 1) that failed; past the last step: at the end
};

} // namespace

// Drops what the offscreen platform says of every popup (the context menu) it cannot raise.
QtMessageHandler g_testHandler = nullptr;

void quietPlatform(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Every other message goes to the handler that was installed before, which `initTestCase`
    // stores before any output.
    if (!message.startsWith(QStringLiteral("This plugin does not support"))) {
        g_testHandler(type, context, message);
    }
}

class EditorModelTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    std::unique_ptr<QWidget> m_window;
    // Counts the files made in `m_folder`, so every host and data row gets a new path.
    int m_files = 0;

    std::unique_ptr<EditorHost> makeHost(bool page, const QString& text)
    {
        if (page) {
            const QString path = m_folder.filePath(QStringLiteral("text-%1.txt").arg(++m_files));
            return std::make_unique<TextPageHost>(m_window.get(), path, text);
        }
        return std::make_unique<BareEditorHost>(m_window.get(), text);
    }

    RunResult replay(bool page, const Script& script)
    {
        // `failedAt` counts the steps applied, with one more for `finish`. The first failure ends
        // the replay.
        RunResult result{script, std::nullopt, 0};
        const std::unique_ptr<EditorHost> host = makeHost(page, script.start);
        Runner runner(*host, script.start);
        result.failure = runner.begin();
        for (const Step& step : script.steps) {
            if (result.failure) {
                return result;
            }
            ++result.failedAt;
            result.failure = runner.apply(step);
        }
        if (!result.failure) {
            ++result.failedAt;
            result.failure = runner.finish();
        }
        return result;
    }

    RunResult randomRun(bool page, quint64 seed, const Settings& settings)
    {
        Random random(seed);
        Script script;
        // 8% of runs start from a fixed case, and random steps are appended after its steps up to
        // 25 in all. Steps are generated from the runner's current state, and the result keeps the
        // steps actually applied.
        if (random.chance(8)) {
            script = random.pick(inputMethodCases());
        } else {
            script.start = randomText(random, 0, 8);
        }
        RunResult result{script, std::nullopt, 0};
        const std::unique_ptr<EditorHost> host = makeHost(page, script.start);
        Runner runner(*host, script.start);
        result.failure = runner.begin();
        for (int index = 0; !result.failure && index < kStepsPerRun; ++index) {
            if (index >= result.script.steps.size()) {
                result.script.steps.append(randomStep(random, runner, settings));
            }
            ++result.failedAt;
            result.failure = runner.apply(result.script.steps.at(index));
        }
        if (!result.failure) {
            ++result.failedAt;
            result.failure = runner.finish();
        }
        return result;
    }

    static QString kindOf(const RunResult& result)
    {
        // The kind names the failure and the step, for example "caret at key", so runs are grouped
        // and shrunk by both.
        const QString at = result.failedAt == 0 ? QStringLiteral("the start")
                           : result.failedAt > result.script.steps.size()
                               ? QStringLiteral("the end")
                               : result.script.steps.at(result.failedAt - 1).name;
        return result.failure->kind + QStringLiteral(" at ") + at;
    }

    // Shortens a failing run while it fails the same way: steps left out, characters of the start and
    // of the typed, pasted and dropped texts left out.
    RunResult shrink(bool page, const RunResult& failing)
    {
        // A candidate is kept only if it fails with the same kind at a step of the same name. The
        // script is always cut to the steps up to its failure, with at most 5000 replays in all.
        const QString kind = kindOf(failing);
        RunResult best = failing;
        const auto keepFailingSteps = [&best] {
            best.script.steps =
                best.script.steps.mid(0, std::min<qsizetype>(best.failedAt, best.script.steps.size()));
        };
        keepFailingSteps();
        int attempts = 0;
        const auto tryScript = [&](const Script& candidate) {
            if (++attempts > 5000) {
                return false;
            }
            const RunResult result = replay(page, candidate);
            if (!result.failure || result.failure->invalid || kindOf(result) != kind) {
                return false;
            }
            best = result;
            keepFailingSteps();
            return true;
        };
        const auto withoutCharacter = [](const QString& text, int at) {
            return QString(text).remove(at, characterLength(text, at));
        };
        for (bool shorter = true; shorter && attempts <= 5000;) {
            shorter = false;
            // Steps are tried from last to first. The index check is needed because an accepted
            // candidate may have cut the steps shorter.
            for (qsizetype i = best.script.steps.size() - 1; i >= 0; --i) {
                if (i < best.script.steps.size()) {
                    Script candidate = best.script;
                    candidate.steps.removeAt(i);
                    shorter = tryScript(candidate) || shorter;
                }
            }
            // Whole characters are removed from the start text. The position advances only when a
            // removal is refused, since an accepted one shifts the next character into place.
            for (int at = 0; at < best.script.start.size();) {
                Script candidate = best.script;
                candidate.start = withoutCharacter(candidate.start, at);
                if (tryScript(candidate)) {
                    shorter = true;
                } else {
                    at += characterLength(best.script.start, at);
                }
            }
            for (qsizetype i = 0; i < best.script.steps.size(); ++i) {
                for (int at = 0; i < best.script.steps.size() && at < best.script.steps.at(i).text.size();) {
                    Script candidate = best.script;
                    candidate.steps[i].text = withoutCharacter(candidate.steps.at(i).text, at);
                    // A step's text is never emptied, since type, paste and drop refuse empty
                    // text. A commit's text is shortened too.
                    if (!candidate.steps.at(i).text.isEmpty() && tryScript(candidate)) {
                        shorter = true;
                    } else {
                        at += characterLength(best.script.steps.at(i).text, at);
                    }
                }
            }
        }
        return best;
    }

    static QString report(const RunResult& result, const QString& heading, const QString& replayLine)
    {
        QString text = heading + QLatin1Char('\n');
        if (!replayLine.isEmpty()) {
            text += QStringLiteral("replay: ") + replayLine + QLatin1Char('\n');
        }
        text += QStringLiteral("script: PELVAR_EDITOR_SCRIPT='") +
                result.script.written(QStringLiteral("; ")) + QStringLiteral("'\nstart ") +
                shown(result.script.start) + QLatin1Char('\n');
        // Lists the steps up to and including the failing one.
        for (qsizetype i = 0; i < result.script.steps.size() && i < result.failedAt; ++i) {
            text += QStringLiteral("%1. ").arg(i + 1, 3) + describe(result.script.steps.at(i)) +
                    QLatin1Char('\n');
        }
        const QString where = result.failedAt == 0 ? QStringLiteral("as it was shown")
                              : result.failedAt > result.script.steps.size()
                                  ? QStringLiteral("at the end (undo all, redo all, save)")
                                  : QStringLiteral("at step %1").arg(result.failedAt);
        return text + QStringLiteral("failed ") + where + QStringLiteral(": ") + result.failure->kind +
               QStringLiteral(" ") + result.failure->detail + QLatin1Char('\n');
    }

    void runAgainstTheModel(bool page)
    {
        const Settings settings = Settings::fromEnvironment();
        const char* testName = QTest::currentTestFunction();
        // A script from the environment replaces all random runs. A step that does not fit its
        // text fails as an unusable script.
        if (!settings.script.isEmpty()) {
            const std::optional<Script> script = Script::parse(settings.script);
            QVERIFY2(script, "PELVAR_EDITOR_SCRIPT cannot be read");
            const RunResult result = replay(page, *script);
            if (result.failure) {
                QVERIFY2(!result.failure->invalid, "a step of PELVAR_EDITOR_SCRIPT does not fit the text");
                QString message = report(result, QStringLiteral("the script failed"), QString());
                if (settings.shrink) {
                    message += report(shrink(page, result), QStringLiteral("shortened"), QString());
                }
                QFAIL(qPrintable(message));
            }
            return;
        }

        // Failures are grouped by kind, and up to 12 seeds are listed per kind in the summary.
        QMap<QString, QList<RunResult>> failures;
        QMap<QString, QList<quint64>> seeds;
        int failed = 0;
        for (int run = 0; run < settings.runs; ++run) {
            const quint64 seed = settings.seed + quint64(run);
            const RunResult result = randomRun(page, seed, settings);
            if (!result.failure) {
                continue;
            }
            ++failed;
            const QString kind = kindOf(result);
            failures[kind].append(result);
            seeds[kind].append(seed);
        }
        if (failed == 0) {
            return;
        }
        QString message = QStringLiteral("%1 of %2 runs failed (seeds from %3)\n")
                              .arg(failed)
                              .arg(settings.runs)
                              .arg(settings.seed);
        for (auto it = seeds.cbegin(); it != seeds.cend(); ++it) {
            QStringList some;
            for (const quint64 seed : it.value().mid(0, 12)) {
                some.append(QString::number(seed));
            }
            message += QStringLiteral("  %1: %2 runs, seeds %3%4\n")
                           .arg(it.key())
                           .arg(it.value().size())
                           .arg(some.join(QStringLiteral(" ")))
                           .arg(it.value().size() > some.size() ? QStringLiteral(" …") : QString());
        }
        for (auto it = failures.cbegin(); it != failures.cend(); ++it) {
            // The first seed of each kind gets a full report with a command line that replays it
            // alone.
            const quint64 seed = seeds.value(it.key()).first();
            const QString replayLine =
                QStringLiteral("PELVAR_EDITOR_SEED=%1 PELVAR_EDITOR_RUNS=1%2 "
                               "QT_QPA_PLATFORM=offscreen tst_editor_model %3")
                    .arg(seed)
                    .arg(settings.moves ? QString() : QStringLiteral(" PELVAR_EDITOR_NO_MOVE=1"))
                    .arg(QString::fromLatin1(testName));
            message += QLatin1Char('\n') +
                       report(it.value().first(), QStringLiteral("seed %1").arg(seed), replayLine);
            if (settings.shrink) {
                message += report(shrink(page, it.value().first()), QStringLiteral("shortened"), QString());
            }
        }
        QFAIL(qPrintable(message));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The message handler is installed first. The window has a zero-margin vertical layout
        // that every host and data row adds its widget to.
        g_testHandler = qInstallMessageHandler(quietPlatform);
        QVERIFY(m_folder.isValid());
        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_window->resize(640, 900);
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanupTestCase() { m_window.reset(); }

    // Random runs of the raw text editor bound to a text.
    void bareEditorFollowsTheModel() { runAgainstTheModel(false); }

    // Random runs of the text page of a local file, with saves and the page built again as a tab
    // switch does.
    void textPageFollowsTheModel() { runAgainstTheModel(true); }

    // Edits where Qt reports more than the user changed, or offers a place inside a character: the exact
    // bytes after the steps (one of several where the layout may choose), the lines shown, the bytes
    // saved, and undo and redo back to the exact bytes.
    void editsChangeOnlyWhatTheUserChanged_data()
    {
        // `before` and `after` are bytes. Several `after` texts are allowed where the layout may
        // choose, and `lines` holds the expected lines for the first one.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QByteArrayList>("after");
        QTest::addColumn<QStringList>("lines"); // of the first text after

        // An input method over a selection removes the selected break, no other.
        QTest::newRow("composition over CR and X")
            << QByteArray("b\rX\r\n\nc") << QStringLiteral(R"(select 1 3; ime preedit "x" cancel)")
            << QByteArrayList{"b\r\n\nc"} << QStringList{QStringLiteral("b"), QString(), QStringLiteral("c")};
        QTest::newRow("composition over CR and X, committed")
            << QByteArray("b\rX\r\n\nc") << QStringLiteral(R"(select 1 3; ime preedit "x" commit "x" 0 0)")
            << QByteArrayList{"bx\r\n\nc"}
            << QStringList{QStringLiteral("bx"), QString(), QStringLiteral("c")};
        QTest::newRow("composition over LF and X")
            << QByteArray("b\nX\r\nc") << QStringLiteral(R"(select 1 3; ime preedit "x" cancel)")
            << QByteArrayList{"b\r\nc"} << QStringList{QStringLiteral("b"), QStringLiteral("c")};
        // `select 0 3` covers "a\nX", so committing "a" leaves "a\r\nc".
        QTest::newRow("commit over a, LF and X")
            << QByteArray("a\nX\r\nc") << QStringLiteral(R"(select 0 3; ime commit "a" 0 0)")
            << QByteArrayList{"a\r\nc"} << QStringList{QStringLiteral("a"), QStringLiteral("c")};
        QTest::newRow("commit over the two characters before the caret")
            << QByteArray("行\n\r\nz") << QStringLiteral(R"(select 2 2; ime commit "行" -2 2)")
            << QByteArrayList{"行\r\nz"} << QStringList{QStringLiteral("行"), QStringLiteral("z")};

        // The caret stays where it stood, moved by the commit as the document moves its cursors, and the
        // composition leaves the line it was shown on.
        QTest::newRow("commit replacing a character on an earlier line, typing")
            << QByteArray("a\nb")
            << QStringLiteral(R"(select 3 3; ime preedit "zh" commit "X" -3 1; type "y")")
            << QByteArrayList{"X\nby"} << QStringList{QStringLiteral("X"), QStringLiteral("by")};
        QTest::newRow("commit ending in a break, then the line above")
            << QByteArray("ab")
            << QStringLiteral(R"(select 2 2; ime preedit "zh" commit "X\n" 0 0; key Up; key End; type "y")")
            << QByteArrayList{"abXy\n"} << QStringList{QStringLiteral("abXy"), QString()};

        // A selection dragged inside the view keeps its breaks.
        QTest::newRow("a, CR LF dragged to the start")
            << QByteArray("XYa\r\nb") << QStringLiteral("select 2 4; move @0") << QByteArrayList{"a\r\nXYb"}
            << QStringList{QStringLiteral("a"), QStringLiteral("XYb")};
        QTest::newRow("a, CR LF dragged to the start, a CR LF after")
            << QByteArray("XYa\r\nb\r\nc") << QStringLiteral("select 2 4; move @0")
            << QByteArrayList{"a\r\nXYb\r\nc"}
            << QStringList{QStringLiteral("a"), QStringLiteral("XYb"), QStringLiteral("c")};
        // Each emoji and the modifier take two positions, so `select 6 8` covers "a\r".
        QTest::newRow("a, CR dragged to the start past emoji")
            << QByteArray("👍🏽👍a\rb\rc") << QStringLiteral("select 6 8; move @0")
            << QByteArrayList{"a\r👍🏽👍b\rc"}
            << QStringList{QStringLiteral("a"), QStringLiteral("👍🏽👍b"), QStringLiteral("c")};
        QTest::newRow("whole line dragged to the start")
            << QByteArray("one\r\ntwo\r\n") << QStringLiteral("select 4 8; move @0")
            << QByteArrayList{"two\r\none\r\n"}
            << QStringList{QStringLiteral("two"), QStringLiteral("one"), QString()};

        // A typed break over a selection is a typed break, whichever breaks the selection held.
        QTest::newRow("Return over a CR and a letter")
            << QByteArray("a\rb") << QStringLiteral("select 1 3; return") << QByteArrayList{"a\n"}
            << QStringList{QStringLiteral("a"), QString()};
        QTest::newRow("Return over a lone CR")
            << QByteArray("a\rb") << QStringLiteral("select 1 2; return") << QByteArrayList{"a\nb"}
            << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("Shift+Return over U+2029")
            << QByteArray("a\u2029b") << QStringLiteral("select 1 2; shift-return") << QByteArrayList{"a\nb"}
            << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("Return over a letter and a CR LF")
            << QByteArray("aX\r\nb") << QStringLiteral("select 1 3; return") << QByteArrayList{"a\nb"}
            << QStringList{QStringLiteral("a"), QStringLiteral("b")};

        // Never half a character: undo and redo, the caret, Delete.
        QTest::newRow("emoji typed over one sharing its first half, undone, Backspace")
            << QByteArray("😀") << QStringLiteral(R"(select 0 2; type "👍"; undo; key End; backspace)")
            << QByteArrayList{""} << QStringList{QString()};
        QTest::newRow("emoji committed over one sharing its first half, undone, Backspace")
            << QByteArray("😀")
            << QStringLiteral(R"(select 0 2; ime commit "👍" 0 0; undo; key End; backspace)")
            << QByteArrayList{""} << QStringList{QString()};
        QTest::newRow("emoji committed before one sharing its first half, undone, redone, typing")
            << QByteArray("😀") << QStringLiteral(R"(select 0 0; ime commit "👍" 0 0; undo; redo; type "x")")
            << QByteArrayList{"👍x😀"} << QStringList{QStringLiteral("👍x😀")};
        QTest::newRow("End, Left after Devanagari, typing")
            << QByteArray("क 😀") << QStringLiteral(R"(key End; key Left; type "x")")
            << QByteArrayList{"क x😀", "क 😀x"} << QStringList{QStringLiteral("क x😀")};
        QTest::newRow("End, Left after Thai, typing")
            << QByteArray("ก 😀") << QStringLiteral(R"(key End; key Left; type "x")")
            << QByteArrayList{"ก x😀", "ก 😀x"} << QStringList{QStringLiteral("ก x😀")};
        QTest::newRow("End, Shift+Left after Devanagari, cut")
            << QByteArray("क 😀") << QStringLiteral("key End; key Shift+Left; cut") << QByteArrayList{"क "}
            << QStringList{QStringLiteral("क ")};
        // Delete may take the emoji alone or with the vowel sign after it.
        QTest::newRow("Delete before emoji and a vowel sign")
            << QByteArray("😀ि") << QStringLiteral("select 0 0; delete") << QByteArrayList{"ि", ""}
            << QStringList{QStringLiteral("ि")};
    }

    void editsChangeOnlyWhatTheUserChanged()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, steps);
        QFETCH(QByteArrayList, after);
        QFETCH(QStringList, lines);
        // `Script::parse` requires a start statement; the real starting text comes from the file
        // bytes.
        const std::optional<Script> script = Script::parse(QStringLiteral("start \"\"; ") + steps);
        QVERIFY(script);
        const QString path = m_folder.filePath(QStringLiteral("row-%1.txt").arg(++m_files));
        // The bytes go through the file, so breaks and non-ASCII text are read the way the
        // document loads them.
        QVERIFY(writeBytes(path, before));
        TextDocument document{QUrl::fromLocalFile(path)};
        RawTextEditor editor(&document, m_window.get());
        m_window->layout()->addWidget(&editor);
        editor.show();
        CodeTextView* view = editor.textView();
        view->setFocus();

        for (const Step& step : script->steps) {
            // A step refused by the view, such as a menu without a paste, fails with its script
            // line.
            QVERIFY2(perform(view, step), qPrintable(describe(step)));
        }
        const QByteArray bytes = document.text().toUtf8();
        QStringList accepted;
        for (const QByteArray& text : after) {
            accepted.append(shown(QString::fromUtf8(text)));
        }
        QVERIFY2(after.contains(bytes) && !holdsLoneSurrogate(document.text()),
                 qPrintable(QStringLiteral("expected ") + accepted.join(QStringLiteral(" or ")) +
                            QStringLiteral(", actual ") + shown(document.text())));
        // An alternative result is checked against its own lines from `linesOf`.
        const QStringList expectedLines = bytes == after.first() ? lines : linesOf(document.text());
        QVERIFY2(shownLines(view) == expectedLines,
                 qPrintable(QStringLiteral("lines ") + shownLinesOf(shownLines(view))));
        QVERIFY(TestTasks::wait(document.save()));
        QCOMPARE(readBytes(path), bytes);

        // Up to 100 undos must restore the original bytes. Then up to 100 redos must return to the
        // saved bytes, leaving the document unmodified.
        for (int count = 0; view->isUndoAvailable() && count < 100; ++count) {
            view->undo();
        }
        QVERIFY2(document.text().toUtf8() == before,
                 qPrintable(QStringLiteral("undone: ") + shown(document.text())));
        QCOMPARE(shownLines(view), linesOf(QString::fromUtf8(before)));
        for (int count = 0; view->isRedoAvailable() && count < 100; ++count) {
            view->redo();
        }
        QVERIFY2(document.text().toUtf8() == bytes,
                 qPrintable(QStringLiteral("redone: ") + shown(document.text())));
        QCOMPARE(shownLines(view), expectedLines);
        QVERIFY(!document.modified());
    }
};

// Builds `main` around a `QApplication` and runs the `EditorModelTest` slots.
PELVAR_TEST_MAIN_WITH(QApplication, EditorModelTest)

#include "tst_editor_model.moc"
