#include "ScriptedDialogs.h"
#include "TerminalFixture.h"
#include "TerminalInput.h"
#include "TerminalSession.h"
#include "TestMain.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <unistd.h>

using namespace TerminalFixture;

namespace {

const QString kPaste = QStringLiteral("粘贴");
const QString kRunning = QStringLiteral("会话运行中");

// The ways text enters a terminal as a paste.
enum class Way
{
    Keys,         // Ctrl+Shift+V: the clipboard
    MiddleButton, // the selection
    Drop,         // dropped text
    DropFile,     // a dropped file: its path
};

QString wayName(Way way)
{
    switch (way) {
    case Way::Keys:
        return QStringLiteral("keys");
    case Way::MiddleButton:
        return QStringLiteral("middle button");
    case Way::Drop:
        return QStringLiteral("drop");
    case Way::DropFile:
        return QStringLiteral("dropped file");
    }
    return QString();
}

void drop(QWidget* target, QMimeData& data)
{
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
}

// Pastes the text into the terminal the way a user would.
void paste(QTermWidget* view, Way way, const QString& text,
           Qt::KeyboardModifiers middleButtonModifiers = Qt::NoModifier)
{
    QWidget* display = keyTarget(view);
    QMimeData data;
    switch (way) {
    case Way::Keys:
        QApplication::clipboard()->setText(text, QClipboard::Clipboard);
        QTest::keyClick(display, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        return;
    case Way::MiddleButton:
        QApplication::clipboard()->setText(text, QClipboard::Selection);
        QTest::mouseClick(display, Qt::MiddleButton, middleButtonModifiers, display->rect().center());
        return;
    case Way::Drop:
        data.setText(text);
        drop(display, data);
        return;
    case Way::DropFile:
        data.setUrls({QUrl::fromLocalFile(text)});
        drop(display, data);
        return;
    }
}

bool bracketedPasteOn(QTermWidget* view)
{
    QString probe;
    view->bracketText(probe);
    return !probe.isEmpty();
}

// Lines of mixed text, each short of the terminal's line limit, about `bytes` long in UTF-8.
QByteArray largeText(int bytes)
{
    QByteArray text;
    text.reserve(bytes + 200);
    for (int line = 0; text.size() < bytes; ++line) {
        text += QStringLiteral("%1\t第%1行 mixed text — 中文 😀 ").arg(line).toUtf8();
        text += QByteArray(line % 97, 'x');
        text += '\n';
    }
    return text;
}

} // namespace

Q_DECLARE_METATYPE(Way)

// Text pasted into a terminal, by keys, the middle button or a drop, against real programs on the
// real X clipboard and selection (the test runs under Xvfb).
class TestTerminalPaste : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QVERIFY2(QApplication::clipboard()->supportsSelection(), "run under an X server: the selection");
    }

    void init()
    {
        QFile::remove(m_folder.filePath(QStringLiteral("received")));
        QFile::remove(m_folder.filePath(QStringLiteral("ran")));
    }

    // The program gets the pasted text and only it: control characters other than tab, CR and LF go,
    // line breaks come as CR, text of every script stays as it was, and in bracketed mode only the
    // terminal's own markers frame it.
    void theProgramGetsTheTextAlone_data()
    {
        QTest::addColumn<Way>("way");
        QTest::addColumn<bool>("bracketed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("received");

        const QString scripts = QStringLiteral("a\tb 中文，终端 😀 é");
        const QString controls = QStringLiteral("a\x1b[31mb\x07"
                                                "c\x7f"
                                                "d\x01"
                                                "e") +
                                 QChar(0x85) + QStringLiteral("f") + QChar(0x9b) + QStringLiteral("2~g") +
                                 QChar(0xa0) + QStringLiteral("h");
        const QString marker = QStringLiteral("p\x1b[201~q");
        for (const Way way : {Way::Keys, Way::MiddleButton, Way::Drop}) {
            const QByteArray name = wayName(way).toUtf8();
            QTest::addRow("%s: tab, Chinese, emoji", name.constData())
                << way << false << scripts << scripts.toUtf8();
            QTest::addRow("%s: controls", name.constData())
                << way << false << controls
                << (QStringLiteral("a[31mbcdef2~g") + QChar(0xa0) + QLatin1Char('h')).toUtf8();
            QTest::addRow("%s: bracketed, marker inside", name.constData())
                << way << true << marker << QByteArray("\x1b[200~p[201~q\x1b[201~");
            QTest::addRow("%s: bracketed, line breaks", name.constData())
                << way << true << QStringLiteral("1\r\n2\n3\r4")
                << QByteArray("\x1b[200~1\r2\r3\r4\x1b[201~");
        }
        QTest::addRow("dropped file") << Way::DropFile << true << QStringLiteral("/tmp/it's a \x1b[201~file")
                                      << QByteArray("\x1b[200~'/tmp/it'\\''s a [201~file' \x1b[201~");
    }

    void theProgramGetsTheTextAlone()
    {
        QFETCH(Way, way);
        QFETCH(bool, bracketed);
        QFETCH(QString, text);
        QFETCH(QByteArray, received);

        const QString file = m_folder.filePath(QStringLiteral("received"));
        // Raw mode: the bytes reach the program as the terminal sends them.
        const QString script = QStringLiteral("stty raw -echo; printf '%1ready'; exec cat > received")
                                   .arg(bracketed ? QStringLiteral("\\033[?2004h") : QString());
        auto session = TerminalFixture::session(shLaunch(script, m_folder.path()));
        session->start();
        QVERIFY2(waitForScreen(session->view(), QStringLiteral("ready")),
                 qPrintable(screenText(session->view())));
        QCOMPARE(bracketedPasteOn(session->view()), bracketed);

        ScriptedDialogs dialogs;
        const bool multiline = received.contains('\r');
        if (multiline) {
            dialogs.answerAlert(kPaste);
        }
        paste(session->view(), way, text);
        // A key typed after the paste arrives after it.
        type(session->view(), QStringLiteral("Z"));
        QVERIFY2(waitUntil([&] { return readAll(file).endsWith('Z'); }), readAll(file).constData());
        QCOMPARE(readAll(file), received + 'Z');
        QVERIFY(dialogs.allAnswersUsed());
        QCOMPARE(dialogs.alerts().size(), multiline ? 1 : 0);
        session->stop();
    }

    // bash's bracketed paste: a pasted text that carries the end marker cannot end the paste early,
    // whatever follows the marker; the pasted command waits on the command line for Enter.
    void aPasteRunsNothingByItself_data()
    {
        QTest::addColumn<Way>("way");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");

        QTest::newRow("marker, CR") << Way::Keys << QStringLiteral("p\x1b[201~\rtouch ran\r")
                                    << QStringLiteral("p[201~\ntouch ran\n");
        QTest::newRow("marker, LF") << Way::Keys << QStringLiteral("p\x1b[201~\ntouch ran\n")
                                    << QStringLiteral("p[201~\ntouch ran\n");
        QTest::newRow("marker, CR LF") << Way::Keys << QStringLiteral("p\x1b[201~\r\ntouch ran\r\n")
                                       << QStringLiteral("p[201~\ntouch ran\n");
        QTest::newRow("marker at the start")
            << Way::Keys << QStringLiteral("\x1b[201~touch ran\n") << QStringLiteral("[201~touch ran\n");
        QTest::newRow("middle button: marker, LF")
            << Way::MiddleButton << QStringLiteral("p\x1b[201~\ntouch ran\n")
            << QStringLiteral("p[201~\ntouch ran\n");
        QTest::newRow("drop: marker, LF") << Way::Drop << QStringLiteral("p\x1b[201~\ntouch ran\n")
                                          << QStringLiteral("p[201~\ntouch ran\n");
    }

    void aPasteRunsNothingByItself()
    {
        QFETCH(Way, way);
        QFETCH(QString, text);
        QFETCH(QString, shown);

        auto session = TerminalFixture::session(bashLaunch(m_folder.path()));
        QTermWidget* view = session->view();
        session->start();
        QVERIFY(waitForScreen(view, QStringLiteral("bash>")));
        QVERIFY(waitUntil([&] { return bracketedPasteOn(view); }));

        ScriptedDialogs dialogs;
        dialogs.answerAlert(kPaste);
        paste(view, way, text);
        // The question shows the text as it is sent: no hidden escape.
        QCOMPARE(dialogs.alerts().size(), 1);
        QCOMPARE(dialogs.alerts().first().detail, shown);
        // A key typed after the paste lands on the pasted text's own next line, still being edited: had
        // the paste run a command, it would have ended first and the key would follow a new prompt.
        type(view, QStringLiteral("#typed"));
        QVERIFY2(waitForScreen(view, QStringLiteral("touch ran\n#typed")), qPrintable(screenText(view)));
        QVERIFY(!QFile::exists(m_folder.filePath(QStringLiteral("ran"))));
        session->stop();
    }

    // A plain multi-line paste is asked about, then waits on the command line until Enter runs it;
    // answered "取消", nothing is sent.
    void aMultilinePasteWaitsForEnter()
    {
        auto session = TerminalFixture::session(bashLaunch(m_folder.path()));
        QTermWidget* view = session->view();
        session->start();
        QVERIFY(waitForScreen(view, QStringLiteral("bash>")));
        QVERIFY(waitUntil([&] { return bracketedPasteOn(view); }));

        ScriptedDialogs dialogs;
        dialogs.answerAlert(QStringLiteral("取消"));
        paste(view, Way::Keys, QStringLiteral("echo cancelled-$((1+1))\n"));
        QCOMPARE(dialogs.alerts().size(), 1);
        QCOMPARE(dialogs.alerts().first().message, QStringLiteral("确定粘贴这段多行文本？"));

        dialogs.answerAlert(kPaste);
        paste(view, Way::Keys, QStringLiteral("echo one-$((0+1))\r\necho two-$((1+1))\n"));
        QCOMPARE(dialogs.alerts().size(), 2);
        QCOMPARE(dialogs.alerts().last().detail, QStringLiteral("echo one-$((0+1))\necho two-$((1+1))\n"));
        QVERIFY2(waitForScreen(view, QStringLiteral("echo two-$((1+1))")), qPrintable(screenText(view)));
        settle(300);
        QVERIFY(!screenHasLine(view, QStringLiteral("one-1")));

        pressReturn(view);
        QVERIFY2(waitForLine(view, QStringLiteral("two-2")), qPrintable(screenText(view)));
        QVERIFY(screenHasLine(view, QStringLiteral("one-1")));
        QVERIFY(!screenText(view).contains(QStringLiteral("cancelled")));
        session->stop();
    }

    // The middle button pastes the selection unless the program takes the mouse (Shift keeps the
    // paste then); with Ctrl, Enter follows the paste.
    void theMiddleButton()
    {
        const QString file = m_folder.filePath(QStringLiteral("received"));
        auto session = TerminalFixture::session(
            shLaunch(QStringLiteral("stty raw -echo; printf 'ready'; exec cat > received"), m_folder.path()));
        QTermWidget* view = session->view();
        session->start();
        QVERIFY(waitForScreen(view, QStringLiteral("ready")));

        paste(view, Way::MiddleButton, QStringLiteral("one"), Qt::ControlModifier);
        QVERIFY2(waitUntil([&] { return readAll(file) == "one\r"; }), readAll(file).constData());

        // The program asks for mouse reports: the button is its own.
        QVERIFY(::write(view->getPtySlaveFd(), "\033[?1000h", 8) == 8);
        QVERIFY(waitUntil([&] { return keyTarget(view)->cursor().shape() == Qt::ArrowCursor; }));
        paste(view, Way::MiddleButton, QStringLiteral("two"));
        QVERIFY2(waitUntil([&] { return readAll(file).startsWith("one\r\x1b[M"); }),
                 readAll(file).constData());
        paste(view, Way::MiddleButton, QStringLiteral("three"), Qt::ShiftModifier);
        QVERIFY2(waitUntil([&] { return readAll(file).contains("three"); }), readAll(file).constData());
        QVERIFY(!readAll(file).contains("two"));
        session->stop();
    }

    // Megabytes pasted into `cat > file` arrive whole and in order, typed Ctrl+D after them.
    void aLargePasteArrivesWhole()
    {
        const QByteArray text = largeText(3'000'000);
        auto session =
            TerminalFixture::session(shLaunch(QStringLiteral("exec cat > received"), m_folder.path()));
        session->start();
        ScriptedDialogs dialogs;
        dialogs.answerAlert(kPaste);
        paste(session->view(), Way::Keys, QString::fromUtf8(text));
        QTest::keyClick(keyTarget(session->view()), Qt::Key_D, Qt::ControlModifier);
        QVERIFY2(waitUntil([&] { return !session->running(); }, 120000), qPrintable(session->status()));
        QCOMPARE(session->status(), QStringLiteral("会话已结束 · 0"));
        const QByteArray received = readAll(m_folder.filePath(QStringLiteral("received")));
        QCOMPARE(received.size(), text.size());
        QVERIFY(received == text);
    }

    // A program that reads nothing for a while: what is pasted waits without holding up the window,
    // then arrives whole and in order. Input beyond the bound of what may wait is refused whole, and
    // the tab's status says so.
    void aProgramThatReadsLateGetsItAll()
    {
        auto session = TerminalFixture::session(
            shLaunch(QStringLiteral("stty -echo; printf 'ready'; while [ ! -e go ]; do sleep 0.1; done; "
                                    "exec cat > received"),
                     m_folder.path()));
        QTermWidget* view = session->view();
        session->start();
        QVERIFY(waitForScreen(view, QStringLiteral("ready")));

        const QByteArray first = largeText(3'000'000);
        const QByteArray second = largeText(int(TerminalInput::kPendingLimit));
        ScriptedDialogs dialogs;
        dialogs.answerAlert(kPaste);
        dialogs.answerAlert(kPaste);

        // The event loop keeps turning while the pastes wait.
        QElapsedTimer sinceTick;
        qint64 longestStall = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { longestStall = std::max(longestStall, sinceTick.restart()); });
        sinceTick.start();
        ticker.start(10);
        paste(view, Way::Keys, QString::fromUtf8(first));
        type(view, QStringLiteral("a"));
        paste(view, Way::Keys, QString::fromUtf8(second));
        QCOMPARE(session->status(), kRunning);
        sinceTick.restart();
        longestStall = 0;
        settle(1000);
        ticker.stop();
        QVERIFY2(longestStall < 500, qPrintable(QString::number(longestStall)));

        // Now more than the bound waits: a key is refused, and the status says so.
        type(view, QStringLiteral("b"));
        QCOMPARE(session->status(), kRunning + QStringLiteral(" · 程序未读取输入，新输入已丢弃"));

        QFile go(m_folder.filePath(QStringLiteral("go")));
        QVERIFY(go.open(QIODevice::WriteOnly));
        go.close();
        const QByteArray expected = first + 'a' + second;
        const QString file = m_folder.filePath(QStringLiteral("received"));
        QVERIFY2(waitUntil([&] { return QFileInfo(file).size() >= expected.size(); }, 120000),
                 qPrintable(QString::number(QFileInfo(file).size())));
        type(view, QStringLiteral("c"));
        pressReturn(view);
        QVERIFY(waitUntil([&] { return QFileInfo(file).size() > expected.size(); }));
        QVERIFY(readAll(file) == expected + "c\n");
        session->stop();
    }

private:
    QTemporaryDir m_folder{QDir::tempPath() + QStringLiteral("/pelvar paste XXXXXX")};
};

PELVAR_TEST_MAIN_WITH(QApplication, TestTerminalPaste)

#include "tst_terminal_paste.moc"
