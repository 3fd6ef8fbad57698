/*
 * Widget tests of the text page and of workspace tab chips, driven with Qt Test key and mouse
 * events as a user would. Documents are untitled, local files, or files in a remote test folder
 * reached over SSH. The page shows a document's title, location, character count, save buttons,
 * spinner and error alert. Helpers build remote documents, generate text full of multi-unit
 * clusters, and turn named edit steps into key clicks, clipboard pastes or direct text
 * replacement. initTestCase must run first, since it creates the remote folder and trusts the
 * server that later tests use.
 */
#include "BusyIndicator.h"
#include "CodeTextView.h"
#include "DocumentTabTitle.h"
#include "EditorInput.h"
#include "ElidedLabel.h"
#include "PlainButton.h"
#include "RawTextEditor.h"
#include "RemoteDocumentSource.h"
#include "ScriptedDialogs.h"
#include "Style.h"
#include "SymbolLabel.h"
#include "TabChip.h"
#include "TerminalSession.h"
#include "TestMain.h"
#include "TextDocument.h"
#include "TextPage.h"
#include "WorkspaceFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>

using namespace WorkspaceFixture;

// The text page and the tab chip as the user sees them.
class TextPageTest : public QObject
{
    Q_OBJECT

private:
    // Remote test folder for the password user, created in initTestCase and reset in
    // cleanupTestCase.
    std::unique_ptr<RemoteFolder> m_remote;
    // The password server, whose host key initTestCase trusts before any remote document is made.
    Server m_server;

    std::shared_ptr<TextDocument> remoteDocument(const QString& name, const QByteArray& data)
    {
        // The file is written to the server first, and the same bytes are given to the document as
        // its loaded content, so document and server start in step. A later server write makes
        // them differ.
        m_remote->write(name, data);
        return std::make_shared<TextDocument>(
            RemoteDocumentSource(SSHService(m_server), m_remote->file(name)), data);
    }

    static bool alertShown(const TextPage& page)
    {
        // False while no alert exists, and also while one exists but is hidden.
        return page.errorAlert() && page.errorAlert()->isVisible();
    }

    // CR LF lines of Chinese, accents, emoji with skin tones, a ZWJ sequence and flags; the first line
    // starts with a flag and the last one, without a break, ends in half of one.
    static QString mixedLines(int count)
    {
        // Every line holds the same clusters, with its index after the Chinese ordinal. The final
        // line is 'end ' plus one lone regional indicator, so a second indicator added after it
        // forms a flag.
        QString text;
        for (int i = 0; i < count; ++i) {
            text += QStringLiteral("\U0001F1EF\U0001F1F5 第 %1 行 café cafe\u0301 \U0001F44D\U0001F3FD "
                                   "\U0001F469\u200D\U0001F4BB 中文\r\n")
                        .arg(i);
        }
        return text + QStringLiteral("end \U0001F1E8");
    }

    // The position where the line (counted from 0) starts.
    static int lineStart(const QString& text, int line)
    {
        int position = 0;
        for (int i = 0; i < line; ++i) {
            position = int(text.indexOf(QStringLiteral("\r\n"), position)) + 2;
        }
        return position;
    }

    // One step of an edit: "type:<text>", "paste:<text>", "replace:<text>" (the whole text, set on the
    // document from elsewhere) or one of the keys cut, delete, backspace, return, tab, backtab, undo, redo.
    static void edit(TextPage& page, const QString& step)
    {
        CodeTextView* view = page.editor()->textView();
        // Only the first colon splits the step, so an argument may itself contain colons.
        const int colon = int(step.indexOf(QLatin1Char(':')));
        const QString name = colon < 0 ? step : step.left(colon);
        const QString argument = colon < 0 ? QString() : step.mid(colon + 1);
        // Maps each named key to the key and modifiers sent to the view. Backtab carries Shift,
        // and redo is Ctrl+Shift+Z.
        const QMap<QString, QPair<Qt::Key, Qt::KeyboardModifiers>> keys{
            {QStringLiteral("cut"), {Qt::Key_X, Qt::ControlModifier}},
            {QStringLiteral("delete"), {Qt::Key_Delete, Qt::NoModifier}},
            {QStringLiteral("backspace"), {Qt::Key_Backspace, Qt::NoModifier}},
            {QStringLiteral("return"), {Qt::Key_Return, Qt::NoModifier}},
            {QStringLiteral("tab"), {Qt::Key_Tab, Qt::NoModifier}},
            {QStringLiteral("backtab"), {Qt::Key_Backtab, Qt::ShiftModifier}},
            {QStringLiteral("undo"), {Qt::Key_Z, Qt::ControlModifier}},
            {QStringLiteral("redo"), {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier}},
        };
        if (name == QStringLiteral("type")) {
            // Typed text goes through EditorInput as character input into the view.
            EditorInput::typeCharacters(view, argument);
        } else if (name == QStringLiteral("paste")) {
            // Paste puts the argument on the system clipboard, then sends Ctrl+V to the view.
            QApplication::clipboard()->setText(argument);
            QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
        } else if (name == QStringLiteral("replace")) {
            // Replace bypasses the view and sets the document's text directly, the way a change
            // from elsewhere arrives.
            page.document()->setText(argument);
        } else if (keys.contains(name)) {
            QTest::keyClick(view, keys.value(name).first, keys.value(name).second);
        } else {
            // An unrecognized step name fails with that step in the message.
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        clearApplicationFolder();
        m_remote = std::make_unique<RemoteFolder>(TestHosts::passwordUser(), QStringLiteral("page"));
        m_server = TestHosts::passwordServer();
        // Trusting the host once here keeps ssh from refusing the host during the remote saves
        // below.
        trust(m_server);
    }

    void cleanupTestCase() { m_remote.reset(); }

    void untitledTextShowsItsTitleLocationAndButtons()
    {
        const auto document = std::make_shared<TextDocument>();
        TextPage page(document);
        // A new document with no source shows the untitled title, the new-text location, the plain
        // save buttons and a zero count, with no spinner and no error.
        QCOMPARE(page.titleLabel()->text(), QStringLiteral("未命名文本"));
        QCOMPARE(page.titleLabel()->symbol(), QStringLiteral("doc.text"));
        QCOMPARE(page.locationLabel()->text(), QStringLiteral("新建文本 · 选择保存位置后写入本机"));
        QCOMPARE(page.saveAsButton()->text(), QStringLiteral("另存为…"));
        QCOMPARE(page.saveButton()->text(), QStringLiteral("保存"));
        QCOMPARE(page.countLabel()->text(), QStringLiteral("UTF-8 · 0 字符"));
        QVERIFY(page.spinner()->isHidden());
        QVERIFY(page.saveButton()->isEnabled() && page.saveAsButton()->isEnabled());
        QVERIFY(!page.error());
    }

    void remoteTextShowsItsServerButtons()
    {
        Server server = m_server;
        server.port = 2222;
        const auto document = std::make_shared<TextDocument>(
            RemoteDocumentSource(SSHService(server), QStringLiteral("/srv/app/config.yml")),
            QByteArray("a: 1\n"));
        TextPage page(document);
        QCOMPARE(page.titleLabel()->text(), QStringLiteral("config.yml · test password"));
        QCOMPARE(page.locationLabel()->text(), QStringLiteral("ssh://") + server.username +
                                                   QStringLiteral("@") + server.host +
                                                   QStringLiteral(":2222/srv/app/config.yml"));
        QCOMPARE(page.saveAsButton()->text(), QStringLiteral("另存到本机…"));
        QCOMPARE(page.saveButton()->text(), QStringLiteral("保存到服务器"));
        // 'a: 1\n' is five characters: a, colon, space, 1 and the line break.
        QCOMPARE(page.countLabel()->text(), QStringLiteral("UTF-8 · 5 字符"));
    }

    void countsUserPerceivedCharacters_data()
    {
        // Each row pairs a text with the full label TextPage::characterCount should return. Counts
        // are of user-perceived characters, not UTF-16 units or code points.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("abc") << QStringLiteral("UTF-8 · 3 字符");
        QTest::newRow("combining accent") << QStringLiteral("e\u0301") << QStringLiteral("UTF-8 · 1 字符");
        QTest::newRow("emoji with skin tone")
            << QStringLiteral("\U0001F44D\U0001F3FD") << QStringLiteral("UTF-8 · 1 字符");
        QTest::newRow("CR LF") << QStringLiteral("\r\n") << QStringLiteral("UTF-8 · 1 字符");
        // Counted as a, CR LF, b, CR, c, LF, LF: a CR LF joins into one character, but a lone CR
        // or LF counts once each, giving 7.
        QTest::newRow("CR LF, lone CR, lone LF")
            << QStringLiteral("a\r\nb\rc\n\n") << QStringLiteral("UTF-8 · 7 字符");
        // The accented e counts 1, the CR LF 1 and the lone CR 1, so 3; the accent does not glue
        // onto the break.
        QTest::newRow("CR LF after an accent")
            << QStringLiteral("e\u0301\r\n\r") << QStringLiteral("UTF-8 · 3 字符");
        QTest::newRow("Latin-1 letters") << QStringLiteral("ÀÉÎõü") << QStringLiteral("UTF-8 · 5 字符");
        QTest::newRow("Chinese") << QStringLiteral("中文字符") << QStringLiteral("UTF-8 · 4 字符");
        // Four regional indicators pair into two flags.
        QTest::newRow("two flags") << QStringLiteral("\U0001F1E8\U0001F1F3\U0001F1EF\U0001F1F5")
                                   << QStringLiteral("UTF-8 · 2 字符");
        QTest::newRow("ZWJ sequence with skin tone")
            << QStringLiteral("\U0001F469\U0001F3FF\u200D\U0001F4BB") << QStringLiteral("UTF-8 · 1 字符");
        QTest::newRow("spacing mark") << QStringLiteral("\u0915\u093F") << QStringLiteral("UTF-8 · 1 字符");
        // Scripts with their own syllable rules leave what follows them, on the same or the next line,
        // counted by the common rules.
        QTest::newRow("CR LF after Devanagari")
            << QStringLiteral("\u0915\r\n") << QStringLiteral("UTF-8 · 2 字符");
        QTest::newRow("emoji after Thai")
            << QStringLiteral("\u0E01 \U0001F44D\U0001F3FD") << QStringLiteral("UTF-8 · 3 字符");
        QTest::newRow("emoji on the line after Devanagari")
            << QStringLiteral("\u0915\r\n\U0001F44D\U0001F3FD") << QStringLiteral("UTF-8 · 3 字符");
        // A million plain letters check the count on long input.
        QTest::newRow("a million, no separators")
            << QString(1000000, QLatin1Char('x')) << QStringLiteral("UTF-8 · 1000000 字符");
    }

    void countsUserPerceivedCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // characterCount returns the label text itself, not just a number.
        QCOMPARE(TextPage::characterCount(text), expected);
    }

    void typingUpdatesTheTitleAndCountAtOnce()
    {
        const auto document = std::make_shared<TextDocument>();
        TextPage page(document);
        page.resize(900, 600);
        page.show();
        CodeTextView* view = page.editor()->textView();
        view->setFocus();
        // The keys go to the view, and the document and both labels must show the change straight
        // after, without any wait.
        QTest::keyClicks(view, QStringLiteral("ab"));
        QCOMPARE(document->text(), QStringLiteral("ab"));
        QCOMPARE(page.titleLabel()->text(), QStringLiteral("未命名文本 · 未保存"));
        QCOMPARE(page.countLabel()->text(), QStringLiteral("UTF-8 · 2 字符"));
        // Back to the text last saved (the empty text): no suffix.
        document->setText(QString());
        // Modified is judged by content: text equal to the saved text is unmodified, however it
        // got there.
        QCOMPARE(page.titleLabel()->text(), QStringLiteral("未命名文本"));
        QCOMPARE(page.countLabel()->text(), QStringLiteral("UTF-8 · 0 字符"));
    }

    // The count after each step of an edit against the count of the whole text; the edits reach
    // across the places where clusters join (accents, skin tones, ZWJ, flag pairs, CR LF).
    void countStaysExactAfterEachEdit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("length");
        QTest::addColumn<QStringList>("steps");
        const QString lines = mixedLines(200);
        const QString other = mixedLines(30).mid(7);
        const int third = lineStart(lines, 3) + 4;
        const int farther = lineStart(lines, 190) + 9;
        // A row gives the starting text, the selection (start and length in UTF-16 units) and the
        // edit steps.
        QTest::newRow("typing Chinese, Latin and emoji")
            << QStringLiteral("中文 e\u0301 \U0001F44D\U0001F3FD\r\n\U0001F1E8\U0001F1F3") << 2 << 0
            << QStringList{QStringLiteral("type:中a"), QStringLiteral("type:\U0001F600")};
        // Position 4 sits after 'e' and before the CR LF, so the typed accent joins the e.
        QTest::newRow("accent typed right after e")
            << QStringLiteral("cafe\r\nx") << 4 << 0 << QStringList{QStringLiteral("type:\u0301")};
        QTest::newRow("accent deleted")
            << QStringLiteral("cafe\u0301 ok") << 4 << 1 << QStringList{QStringLiteral("delete")};
        // 'a' takes unit 0 and the thumb units 1–2, so position 3 is right after the thumb and the
        // pasted tone joins it.
        QTest::newRow("skin tone pasted after a thumb")
            << QStringLiteral("a\U0001F44D b") << 3 << 0 << QStringList{QStringLiteral("paste:\U0001F3FD")};
        QTest::newRow("skin tone cut, undone, redone")
            << QStringLiteral("a\U0001F44D\U0001F3FD b") << 3 << 2
            << QStringList{QStringLiteral("cut"), QStringLiteral("undo"), QStringLiteral("redo")};
        // Regional indicators pair from the left. Before the edit, the first stands alone beside
        // x, the middle two pair and the last is alone. Deleting x at position 2 lets all four
        // form two flags.
        QTest::newRow("flag pair joined") << QStringLiteral("\U0001F1E8x\U0001F1F3\U0001F1EF\U0001F1F5") << 2
                                          << 1 << QStringList{QStringLiteral("delete")};
        // Typing x at position 2 splits the first pair and shifts the pairing of every indicator
        // after it.
        QTest::newRow("flag pair split") << QStringLiteral("\U0001F1E8\U0001F1F3\U0001F1EF\U0001F1F5 ok") << 2
                                         << 0 << QStringList{QStringLiteral("type:x")};
        QTest::newRow("line break typed between regional indicators")
            << QStringLiteral("\U0001F1E8\U0001F1F3\U0001F1EF\U0001F1F5") << 2 << 0
            << QStringList{QStringLiteral("return"), QStringLiteral("backspace")};
        // Position 2 lies between the two astral characters, so a typed ZWJ joins them into one
        // cluster.
        QTest::newRow("ZWJ sequence joined")
            << QStringLiteral("\U0001F469\U0001F4BB") << 2 << 0 << QStringList{QStringLiteral("type:\u200D")};
        QTest::newRow("ZWJ sequence broken")
            << QStringLiteral("\U0001F469\u200D\U0001F4BB!") << 2 << 1 << QStringList{QStringLiteral("cut")};
        QTest::newRow("CR LF removed by Backspace")
            << QStringLiteral("e\r\n\u0301b") << 3 << 0 << QStringList{QStringLiteral("backspace")};
        // Each replacement differs from the text before it: CR LF becomes a lone CR, then CR LF
        // again, then a lone LF, then CR LF with an accent after it.
        QTest::newRow("halves of a CR LF replaced from elsewhere")
            << QStringLiteral("a\r\nb") << 0 << 0
            << QStringList{QStringLiteral("replace:a\rb"), QStringLiteral("replace:a\r\nb"),
                           QStringLiteral("replace:a\nb"), QStringLiteral("replace:a\r\n\u0301b")};
        // One regional indicator pasted before the first line's flag changes how the indicators at
        // the very start pair up.
        QTest::newRow("start of the text")
            << lines << 0 << 0
            << QStringList{QStringLiteral("paste:\U0001F1E8"), QStringLiteral("type:\u0301")};
        // The text ends in a lone regional indicator, so the pasted one completes a flag at the
        // very end.
        QTest::newRow("end of the text")
            << lines << int(lines.size()) << 0
            << QStringList{QStringLiteral("paste:\U0001F1F3"), QStringLiteral("type:\u0301"),
                           QStringLiteral("backspace"), QStringLiteral("return")};
        QTest::newRow("large cut undone and redone")
            << lines << third << farther - third
            << QStringList{QStringLiteral("cut"), QStringLiteral("undo"), QStringLiteral("redo"),
                           QStringLiteral("undo")};
        QTest::newRow("many lines pasted")
            << lines << third << 0 << QStringList{QStringLiteral("paste:") + other};
        // Tab twice and backtab once over the multi-line selection, then undo of the backtab.
        QTest::newRow("lines indented and unindented")
            << lines << third << farther - third
            << QStringList{QStringLiteral("tab"), QStringLiteral("tab"), QStringLiteral("backtab"),
                           QStringLiteral("undo")};
        QTest::newRow("one line indented") << lines << lineStart(lines, 3) << 0
                                           << QStringList{QStringLiteral("tab"), QStringLiteral("backtab")};
        QTest::newRow("whole text replaced")
            << lines << 0 << 0
            << QStringList{QStringLiteral("replace:") + other, QStringLiteral("replace:"),
                           QStringLiteral("replace:") + lines};
    }

    void countStaysExactAfterEachEdit()
    {
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, length);
        QFETCH(QStringList, steps);
        const auto document = std::make_shared<TextDocument>(text);
        TextPage page(document);
        page.resize(900, 600);
        page.show();
        CodeTextView* view = page.editor()->textView();
        view->setFocus();
        // Selection positions are UTF-16 units of the raw text, where a CR LF counts as two, as
        // the row data assume.
        view->setRawSelection(TextIndentation::Range{from, length});
        // The starting label must already match a full count, so any later mismatch comes from an
        // edit's update.
        QCOMPARE(page.countLabel()->text(), TextPage::characterCount(text));
        for (const QString& step : std::as_const(steps)) {
            const QString before = document->text();
            edit(page, step);
            // A step that leaves the text unchanged fails here, so every step really triggers an
            // update.
            QVERIFY2(document->text() != before, qPrintable(step));
            // The view's raw text must stay equal to the document's, CR LF and lone CR included.
            QCOMPARE(view->rawText(), document->text());
            // After every step the label must equal a fresh count of the whole text, so an update
            // that only looks at the edited part cannot drift.
            QCOMPARE(page.countLabel()->text(), TextPage::characterCount(document->text()));
        }
    }

    void cancelledSavePanelShowsNothing()
    {
        // ScriptedDialogs answers the save panel, and nullopt is the user cancelling it.
        ScriptedDialogs dialogs;
        const auto document = std::make_shared<TextDocument>(QStringLiteral("draft"));
        TextPage page(document);
        page.show();
        dialogs.answerPanel(std::nullopt);
        QTest::mouseClick(page.saveAsButton(), Qt::LeftButton);
        // Waits until exactly one panel was shown and no save is running.
        QVERIFY(waitUntil([&] { return dialogs.panelsShown() == 1 && !document->saving(); }, 5000));
        // A short settle gives a late error time to appear before the checks.
        settle(100);
        QVERIFY(!page.error());
        QVERIFY(!page.errorAlert());
        // Cancelling leaves the draft modified, since nothing was written.
        QVERIFY(document->modified());
    }

    void serverSaveShowsItsStateAndItsFailure()
    {
        const auto document = remoteDocument(QStringLiteral("page.txt"), "original");
        TextPage page(document);
        page.resize(900, 600);
        page.show();
        document->setText(QStringLiteral("edited"));

        // While the upload runs: both buttons disabled and the spinner between them.
        bool sawSaving = false;
        // The check runs inside the slot when saving turns on, so the button and spinner state is
        // caught during the upload rather than after it.
        QObject::connect(document.get(), &TextDocument::savingChanged, &page, [&] {
            if (document->saving()) {
                sawSaving = !page.saveButton()->isEnabled() && !page.saveAsButton()->isEnabled() &&
                            !page.spinner()->isHidden();
            }
        });
        QTest::mouseClick(page.saveButton(), Qt::LeftButton);
        // Both must hold: the saving state was seen, and the save has finished.
        QVERIFY(waitUntil([&] { return sawSaving && !document->saving(); }, 20000));
        QVERIFY(!document->modified());
        // After a successful save the title has no unsaved suffix.
        QCOMPARE(page.titleLabel()->text(), QStringLiteral("page.txt · test password"));
        QVERIFY(page.spinner()->isHidden());
        QVERIFY(!page.error());

        // Changed on the server meanwhile: the next save fails into "无法保存".
        m_remote->write(QStringLiteral("page.txt"), "changed by someone else");
        document->setText(QStringLiteral("edited twice"));
        QTest::mouseClick(page.saveButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return alertShown(page); }, 20000));
        QMessageBox* alert = page.errorAlert();
        // The alert's text is the fixed 'cannot save' line, its detail is exactly the page's
        // non-empty error string, and it has a single OK button.
        QCOMPARE(alert->text(), QStringLiteral("无法保存"));
        QVERIFY(page.error());
        QCOMPARE(alert->informativeText(), *page.error());
        QVERIFY(!page.error()->isEmpty());
        QCOMPARE(alert->buttons().size(), 1);
        QCOMPARE(alert->buttons().first()->text(), QStringLiteral("好"));
        // The save button is already enabled again while the alert is still up.
        QVERIFY(page.saveButton()->isEnabled());

        QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
        // Closing the alert through its button removes it and clears the error. The edit stays
        // unsaved, and the title shows the unsaved suffix.
        QVERIFY(waitUntil([&] { return !page.errorAlert(); }, 5000));
        QVERIFY(!page.error());
        QVERIFY(page.saveButton()->isEnabled() && page.saveAsButton()->isEnabled());
        QVERIFY(document->modified());
        QCOMPARE(page.titleLabel()->text(), QStringLiteral("page.txt · test password · 未保存"));
    }

    void escapeDismissesTheFailureAlert()
    {
        const auto document = remoteDocument(QStringLiteral("escape.txt"), "original");
        TextPage page(document);
        page.show();
        m_remote->write(QStringLiteral("escape.txt"), "changed");
        document->setText(QStringLiteral("mine"));
        // save() is called directly instead of through the button, and Escape on the alert must
        // close it just as its OK button does.
        page.save();
        QVERIFY(waitUntil([&] { return alertShown(page); }, 20000));
        QTest::keyClick(page.errorAlert(), Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return !page.errorAlert(); }, 5000));
        QVERIFY(!page.error());
    }

    void locationIsShortenedInTheMiddle()
    {
        const QString path =
            QStringLiteral("/very/long/") + QString(200, QLatin1Char('d')) + QStringLiteral("/end.txt");
        const auto document =
            std::make_shared<TextDocument>(RemoteDocumentSource(SSHService(m_server), path), QByteArray("x"));
        TextPage page(document);
        page.resize(700, 400);
        page.show();
        const QString shown = page.locationLabel()->shownText();
        QVERIFY(shown.contains(QStringLiteral("…")));
        QVERIFY(shown.startsWith(QStringLiteral("ssh://")));
        QVERIFY(shown.endsWith(QStringLiteral("end.txt")));
    }

    // A title wider than the header is shortened at the end with "…"; the buttons keep their place.
    void titleIsShortenedAtTheEnd_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("shortened");
        QTest::newRow("narrow") << 700 << true;
        QTest::newRow("wide") << 3000 << false;
    }

    void titleIsShortenedAtTheEnd()
    {
        QFETCH(int, width);
        QFETCH(bool, shortened);
        // Fifty repeated wide characters make the name long, and '<b>' checks that the name is
        // shown as text, not markup.
        const QString name = QString(50, QChar(0x6587)) + QStringLiteral("<b>.txt");
        const auto document = std::make_shared<TextDocument>(
            RemoteDocumentSource(SSHService(m_server), QStringLiteral("/srv/") + name), QByteArray("x"));
        TextPage page(document);
        page.resize(width, 400);
        page.show();
        // Eliding depends on the laid-out width, so the window must be exposed before shownText is
        // read.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        SymbolLabel* title = page.titleLabel();
        const QString whole = title->text();
        QVERIFY(whole.startsWith(name));
        // The accessible name holds the whole title, and the tooltip contains it HTML-escaped.
        QCOMPARE(title->textWidget()->accessibleName(), whole);
        QVERIFY(title->textWidget()->toolTip().contains(whole.toHtmlEscaped()));
        if (shortened) {
            QVERIFY2(title->shownText().endsWith(QStringLiteral("…")), qPrintable(title->shownText()));
            QVERIFY(title->shownText().size() < whole.size());
        } else {
            QCOMPARE(title->shownText(), whole);
        }
        // Once modified, the marker stays whole at the end; the name before it is what gets shortened.
        document->setText(QStringLiteral("y"));
        QCOMPARE(title->text(), whole + QStringLiteral(" · 未保存"));
        // QTRY_COMPARE gives the relayout time. When the page is narrow, the ellipsis sits right
        // before the unsaved suffix.
        QTRY_COMPARE(title->shownText().contains(QStringLiteral("… · 未保存")), shortened);
        QVERIFY2(title->shownText().endsWith(QStringLiteral(" · 未保存")), qPrintable(title->shownText()));
        // The save button's right edge, in page coordinates, must stay inside the page, and the
        // title's right edge may not pass the save-as button's left edge.
        const int saveRight = page.saveButton()->mapTo(&page, QPoint(page.saveButton()->width(), 0)).x();
        QVERIFY(saveRight <= page.width());
        QVERIFY(title->mapTo(&page, QPoint(title->width(), 0)).x() <=
                page.saveAsButton()->mapTo(&page, QPoint()).x());
    }

    // A page built again for a text (as a tab switch does) undoes and redoes what was done in the page
    // before it, exactly, indentation included; a text replaced from elsewhere while no page showed it
    // starts a new history.
    void historyOutlivesThePage()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("history.txt"));
        // Mixed breaks: CR LF after 'one', a lone CR after 'two', LF after 'three'.
        writeFile(file, "one\r\ntwo\rthree\n");
        const auto document = std::make_shared<TextDocument>(QUrl::fromLocalFile(file));
        const QString original = document->text();
        auto page = std::make_unique<TextPage>(document);
        page->resize(900, 600);
        page->show();
        CodeTextView* view = page->editor()->textView();
        // 'one' is units 0–2 and its CR LF is units 3–4, so position 5 is before 'two'.
        view->setRawSelection(TextIndentation::Range{5, 0}); // before "two"
        QTest::keyClicks(view, QStringLiteral("ab"));
        view->setRawSelection(TextIndentation::Range{0, 9}); // "one", its CR LF and "abtwo"
        // Tab over the two lines puts two spaces before each. 'three' follows a lone CR and stays
        // as it was.
        QTest::keyClick(view, Qt::Key_Tab);
        const QString typed = QStringLiteral("one\r\nabtwo\rthree\n");
        const QString indented = QStringLiteral("  one\r\n  abtwo\rthree\n");
        QCOMPARE(document->text(), indented);

        // The old page is destroyed here, so undo can only work if the history lives with the
        // document, not the view.
        page = std::make_unique<TextPage>(document);
        page->resize(900, 600);
        page->show();
        view = page->editor()->textView();
        // The top undo entry is named '缩进' (indent).
        QCOMPARE(view->undoActionName(), QStringLiteral("缩进"));
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(document->text(), typed);
        // Undoing the indent restores the selection it was made with.
        QCOMPARE(view->rawSelection(), (TextIndentation::Range{0, 9}));
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(document->text(), original);
        // Back at the file's loaded text, the document is unmodified and nothing is left to undo.
        QVERIFY(!document->modified());
        QVERIFY(!view->isUndoAvailable());
        // Two redos replay the typing and then the indent.
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(document->text(), indented);

        // No page exists when the text is replaced, so no view records the change, and the new
        // page starts with empty undo and redo.
        page.reset();
        document->setText(QStringLiteral("replaced\r\n"));
        page = std::make_unique<TextPage>(document);
        view = page->editor()->textView();
        QCOMPARE(view->rawText(), QStringLiteral("replaced\r\n"));
        QVERIFY(!view->isUndoAvailable() && !view->isRedoAvailable());
    }

    // A location or title shortened on screen shows whole in its tooltip, exactly as it is.
    void shortenedTextsShowWholeInTheirTooltip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ampersand") << QStringLiteral("/srv/a&b.txt");
        QTest::newRow("quotes") << QStringLiteral("/srv/\"q\".txt");
        QTest::newRow("markup") << QStringLiteral("<b>x</b>.txt");
        QTest::newRow("markup after text") << QStringLiteral("/srv/<i>y</i>");
    }

    void shortenedTextsShowWholeInTheirTooltip()
    {
        QFETCH(QString, text);
        // Only the tooltip is checked, in the form Qt would display it.
        ElidedLabel label(Qt::ElideMiddle);
        label.setText(text);
        const QString tip = label.toolTip();
        // What a tooltip shows: Qt reads it as rich text only when it guesses so.
        QString shown = tip;
        // If Qt would take the tooltip as rich text, the user sees its rendered plain text;
        // otherwise it shows literally. Either way it must read as the original, so '&', quotes
        // and tags survive.
        if (Qt::mightBeRichText(tip)) {
            QTextDocument document;
            document.setHtml(tip);
            shown = document.toPlainText();
        }
        QCOMPARE(shown, text);
    }

    // ---- tab chip ----

    void chipShowsSymbolTitleAndCloseButtonByKind()
    {
        // A default WorkspaceTab, one wrapping a text document, and one wrapping a terminal
        // session.
        const auto files = std::make_shared<WorkspaceTab>();
        const auto text = std::make_shared<WorkspaceTab>(std::make_shared<TextDocument>());
        const auto terminal = std::make_shared<WorkspaceTab>(std::make_shared<TerminalSession>());

        // The last two arguments are the select and close actions, here empty. The second argument
        // is true only for the files chip, which has no close button.
        TabChip filesChip(files, true, {}, {});
        QVERIFY(!filesChip.closeButton());
        // Icons are found as QLabel children by the object name 'icon:<symbol>'.
        QVERIFY(filesChip.findChild<QLabel*>(QStringLiteral("icon:folder")));
        QCOMPARE(filesChip.shownTitle(), QStringLiteral("文件工作台"));

        TabChip textChip(text, false, {}, {});
        QVERIFY(textChip.findChild<QLabel*>(QStringLiteral("icon:doc.text")));
        QVERIFY(textChip.findChild<DocumentTabTitle*>());
        // A text tab shows its title through a DocumentTabTitle.
        QCOMPARE(textChip.findChild<DocumentTabTitle*>()->titleLabel()->text(), QStringLiteral("未命名文本"));
        QVERIFY(textChip.closeButton());
        QCOMPARE(textChip.closeButton()->toolTip(), QStringLiteral("关闭标签页"));

        TabChip terminalChip(terminal, false, {}, {});
        QVERIFY(terminalChip.findChild<QLabel*>(QStringLiteral("icon:terminal")));
        QCOMPARE(terminalChip.shownTitle(), QStringLiteral("本机终端"));
        QVERIFY(terminalChip.closeButton());
    }

    void chipDotFollowsUnsavedChanges()
    {
        const auto document = std::make_shared<TextDocument>();
        TabChip chip(std::make_shared<WorkspaceTab>(document), false, {}, {});
        chip.show();
        auto* title = chip.findChild<DocumentTabTitle*>();
        // The dot is hidden while the text is unmodified and carries the unsaved accessible name.
        // It shows on a change and hides again once the text equals the saved empty text.
        QVERIFY(title->dot()->isHidden());
        QCOMPARE(title->dot()->accessibleName(), QStringLiteral("未保存"));
        document->setText(QStringLiteral("x"));
        QVERIFY(!title->dot()->isHidden());
        QCOMPARE(title->titleLabel()->text(), QStringLiteral("未命名文本")); // no suffix on the chip
        document->setText(QString());
        QVERIFY(title->dot()->isHidden());
    }

    void chipButtonsRunTheirOwnActions()
    {
        int selects = 0;
        int closes = 0;
        TabChip chip(
            std::make_shared<WorkspaceTab>(std::make_shared<TextDocument>()), false, [&] { ++selects; },
            [&] { ++closes; });
        chip.show();
        // A close click runs only the close action.
        QTest::mouseClick(chip.closeButton(), Qt::LeftButton);
        QCOMPARE(closes, 1);
        QCOMPARE(selects, 0);
        QTest::mouseClick(chip.titleButton(), Qt::LeftButton);
        // A click on the title button and a click on the title label both select, so selects
        // reaches 2 while closes stays at 1.
        QTest::mouseClick(chip.findChild<DocumentTabTitle*>(), Qt::LeftButton); // the label passes it on
        QCOMPARE(selects, 2);
        QCOMPARE(closes, 1);
    }

    void onlyTheSelectedChipIsTintedAndUnderlined()
    {
        const auto tab = std::make_shared<WorkspaceTab>(std::make_shared<TextDocument>());
        QWidget row;
        row.setAutoFillBackground(true);
        TabChip chip(tab, false, {}, {}, &row);
        row.resize(chip.sizeHint() + QSize(10, 10));
        chip.resize(chip.sizeHint());
        row.show();
        // The bottom-middle pixel lies where the underline is drawn.
        const QPoint underline(chip.width() / 2, chip.height() - 1);
        const QColor plain = chip.grab().toImage().pixelColor(underline);
        chip.setSelected(true);
        const QColor selected = chip.grab().toImage().pixelColor(underline);
        // When selected, that pixel has exactly the accent color; before selection it does not.
        QCOMPARE(selected.rgb(), Style::accent().rgb());
        QVERIFY(plain.rgb() != Style::accent().rgb());
        // The corners stay outside the tint's rounded rectangle.
        const QColor corner = chip.grab().toImage().pixelColor(0, 0);
        QVERIFY(corner.rgb() != Style::accent().rgb());
    }

    void longTitleStaysOnOneLine()
    {
        const auto shortTab = std::make_shared<WorkspaceTab>(std::make_shared<TextDocument>());
        // A terminal session with a 300-letter title and a /bin/true launch.
        const auto longSession = std::make_shared<TerminalSession>(
            QString(300, QLatin1Char('t')),
            TerminalLaunch(QStringLiteral("/bin/true"), {}, {}, QDir::homePath()));
        TabChip shortChip(shortTab, false, {}, {});
        TabChip longChip(std::make_shared<WorkspaceTab>(longSession), false, {}, {});
        // Capped at 240 pixels wide, the chip must keep the short chip's height, so the title
        // stays on one line and ends in '…'.
        longChip.resize(longChip.sizeHint().boundedTo(QSize(240, 1000)));
        longChip.show();
        QVERIFY(longChip.width() <= 240);
        QCOMPARE(longChip.sizeHint().height(), shortChip.sizeHint().height());
        auto* title = longChip.findChild<ElidedLabel*>();
        QVERIFY(title->shownText().endsWith(QStringLiteral("…")));
    }
};

PELVAR_TEST_MAIN_WITH(QApplication, TextPageTest)
#include "tst_text_page.moc"
