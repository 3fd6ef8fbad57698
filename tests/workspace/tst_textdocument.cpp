/*
 * Exercises TextDocument through a Qt Test class: opening local files and refusing non-text,
 * oversized and non-regular ones, the modified flag, and the incrementally kept character count
 * checked against a fresh whole-text count. It also covers plain save with its conflict test, Save
 * As, saving untitled and remote texts, writing through symbolic links, and the close-approval
 * question. Free helpers make special files (sparse files, sockets) and turn thrown errors into
 * their descriptions, so rows can compare a message, or an empty string for success. A
 * ScriptedDialogs object, alive during the action, hands out queued panel and alert answers in
 * order. TestTasks waits on the task that a save or close approval returns.
 */
#include "AppError.h"
#include "Dialogs.h"
#include "GraphemeCount.h"
#include "LocalTextFile.h"
#include "ScriptedDialogs.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TestTasks.h"
#include "TextDocument.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Expected failure descriptions, compared verbatim. Going by the tests below, the first follows a
// refused open of non-text or non-regular files, the second an oversized file, the third a save
// whose file no longer matches, and the fourth a plain write of a remote text to a local path.
const QString kNotText = QStringLiteral("此文件不是 UTF-8 文本，请使用其他应用打开。");
const QString kTooLarge = QStringLiteral("文件过大，无法作为文本打开。");
const QString kConflict = QStringLiteral("文件已被其他程序修改或移除。请使用“另存为”保留你的编辑。");
const QString kRemoteWrite = QStringLiteral("远程文件请使用保存到服务器或另存到本机。");

using TestFiles::readBytes;
using TestFiles::writeBytes;

unsigned modeOf(const QString& path)
{
    // Zero-initialised, so a failed stat leaves nothing stale to read.
    struct stat info
    {
    };
    // Masks to the permission bits plus setuid, setgid and sticky, so 0640 compares equal however
    // the file type bits are set; 0 means the stat failed.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

bool makeSparse(const QString& path, qint64 size)
{
    // O_TRUNC first, so an existing file of any length ends up exactly `size` long.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // ftruncate extends the file without writing data, so a size of several gigabytes costs no
    // disk blocks and no time; the size tests depend on this being fast.
    const bool ok = fd >= 0 && ::ftruncate(fd, size) == 0;
    // The descriptor is closed whether or not the resize worked; the result reports both steps.
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

// A bound local socket at the path (it stays in the folder after its descriptor is closed).
bool makeSocket(const QString& path)
{
    // Zero-filled, so the byte after the copied path is already the terminating NUL.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // The path must leave room for that NUL inside sun_path; deep temporary folders can exceed it,
    // and then no socket is made.
    if (native.size() >= static_cast<int>(sizeof address.sun_path)) {
        return false;
    }
    std::copy(native.cbegin(), native.cend(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Binding creates the socket file in the folder; closing the descriptor afterwards does not
    // remove it.
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

// The description of the failure of making a local text, or an empty text when it opens.
QString openFailure(const QString& path)
{
    try {
        // The document is built only to see whether construction throws; it is dropped at once.
        TextDocument document{QUrl::fromLocalFile(path)};
    } catch (const Error& error) {
        return error.description();
    }
    // An empty result means the open succeeded, which is why data rows use an empty string for
    // files that must open.
    return QString();
}

QString writeFailure(TextDocument& document, const QString& path)
{
    try {
        // Writes to the given path without a save panel; an empty result means the write did not
        // throw.
        document.write(QUrl::fromLocalFile(path));
    } catch (const Error& error) {
        return error.description();
    }
    return QString();
}

Server someServer()
{
    // A server value that is never contacted; the remote tests only use it to build titles and
    // locations.
    Server server;
    server.name = QStringLiteral("构建机");
    server.host = QStringLiteral("build.example");
    server.port = 2222;
    server.username = QStringLiteral("dev");
    return server;
}

// CR LF lines of Chinese, accents, emoji with skin tones, a ZWJ sequence and flags.
QString mixedLines(int count)
{
    // Each line starts with a two-indicator flag (four UTF-16 units), then a space, so a line's
    // first '第' sits five units after its start.
    QString text;
    for (int i = 0; i < count; ++i) {
        // The line number is filled in by arg, so lines differ and a misplaced cut cannot match by
        // chance.
        text += QStringLiteral("\U0001F1EF\U0001F1F5 第 %1 行 cafe\u0301 \U0001F44D\U0001F3FD "
                               "\U0001F469\u200D\U0001F4BB 中文\r\n")
                    .arg(i);
    }
    return text;
}

// The user-perceived characters of the whole text, counted afresh.
qsizetype wholeCount(const QString& text)
{
    // The reference value: counted over the whole text with no memory of earlier edits, against
    // which the document's incrementally kept count is checked.
    return GraphemeCount::of(text);
}

// The position where the line (counted from 0) starts.
int lineStart(const QString& text, int line)
{
    int position = 0;
    for (int i = 0; i < line; ++i) {
        position = int(text.indexOf(QStringLiteral("\r\n"), position)) + 2;
    }
    return position;
}

} // namespace

// Local and untitled texts: open, save, save as, the conflict test, links and the close approval.
class TextDocumentTest : public QObject
{
    Q_OBJECT

private:
    // Every file the tests make lives here; QTemporaryDir removes the folder and its contents when
    // the test object goes away.
    QTemporaryDir m_folder;

    QString path(const QString& name) const { return m_folder.filePath(name); }

    // A local text of the file with the given bytes, then edited.
    std::unique_ptr<TextDocument> openEdited(const QString& name, const QByteArray& bytes)
    {
        // Returns null when the bytes could not be written, so each caller must QVERIFY the result
        // before using it.
        const QString file = path(name);
        if (!writeBytes(file, bytes)) {
            return nullptr;
        }
        auto document = std::make_unique<TextDocument>(QUrl::fromLocalFile(file));
        // Appending "edit" makes the document modified and makes a successful save write the
        // original bytes followed by "edit", which the save tests read back.
        document->setText(document->text() + QStringLiteral("edit"));
        return document;
    }

private Q_SLOTS:
    // Every later test writes into m_folder, so a folder that could not be made stops the run
    // here.
    void initTestCase() { QVERIFY(m_folder.isValid()); }

    void untitled()
    {
        // A default-built document is untitled: no URL, not remote, and unmodified while empty.
        TextDocument empty;
        QVERIFY(!empty.modified());
        QCOMPARE(empty.title(), QStringLiteral("未命名文本"));
        QCOMPARE(empty.location(), QStringLiteral("新建文本 · 选择保存位置后写入本机"));
        QVERIFY(empty.url().isEmpty());
        QVERIFY(!empty.remote());
        // Each instance gets its own id, even two untitled ones made back to back.
        QVERIFY(empty.id() != TextDocument().id());

        // A document built from a text starts modified, since nothing has been saved yet.
        TextDocument given(QStringLiteral("x"));
        QVERIFY(given.modified());

        QSignalSpy text(&empty, &TextDocument::textChanged);
        QSignalSpy modified(&empty, &TextDocument::modifiedChanged);
        // Setting the same text twice still emits both signals each time, giving counts of 2
        // rather than 1.
        empty.setText(QStringLiteral("a"));
        empty.setText(QStringLiteral("a"));
        QCOMPARE(text.count(), 2);
        QCOMPARE(modified.count(), 2);
        // The modified property reads the same flag as the getter.
        QCOMPARE(empty.property("modified").toBool(), true);
    }

    // modified after each assignment: the text against the text last loaded or saved, whatever the
    // lengths, and told on every assignment. Steps are texts set on a local text of "abc", or "<save>"
    // (a write to its own file); `expected` has one letter per step: M modified, - not.
    void modifiedFollowsEveryChange_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("expected");
        // Trace of the last row: "abd" differs from the loaded "abc" (M); the save makes "abd" the
        // baseline (-); "abc" now differs (M); "abd" matches again (-).
        QTest::newRow("another text of the same length")
            << QStringList{QStringLiteral("abd"), QStringLiteral("abc")} << QStringLiteral("M-");
        QTest::newRow("typed and deleted again")
            << QStringList{QStringLiteral("abcx"), QStringLiteral("abc")} << QStringLiteral("M-");
        QTest::newRow("the saved text set again")
            << QStringList{QStringLiteral("abc"), QStringLiteral("abc")} << QStringLiteral("--");
        QTest::newRow("same length after another length")
            << QStringList{QStringLiteral("abcx"), QStringLiteral("abx"), QStringLiteral("abc")}
            << QStringLiteral("MM-");
        QTest::newRow("emptied and typed again")
            << QStringList{QString(), QStringLiteral("abc")} << QStringLiteral("M-");
        QTest::newRow("saved, then edited back to the old text")
            << QStringList{QStringLiteral("abd"), QStringLiteral("<save>"), QStringLiteral("abc"),
                           QStringLiteral("abd")}
            << QStringLiteral("M-M-");
    }

    void modifiedFollowsEveryChange()
    {
        // Each row starts from a fresh file of "abc", since the same file name is rewritten for
        // every row.
        QFETCH(QStringList, steps);
        QFETCH(QString, expected);
        const QString file = path(QStringLiteral("modified.txt"));
        QVERIFY(writeBytes(file, "abc"));
        TextDocument document{QUrl::fromLocalFile(file)};
        QVERIFY(!document.modified());
        QSignalSpy told(&document, &TextDocument::modifiedChanged);
        for (int i = 0; i < steps.size(); ++i) {
            // Cleared per step, so exactly one modifiedChanged must come from every step, a save
            // included.
            told.clear();
            if (steps.at(i) == QStringLiteral("<save>")) {
                document.write(QUrl::fromLocalFile(file));
            } else {
                // A fresh copy of the characters, so returning to the saved text has to be
                // recognised by content.
                document.setText(QString(steps.at(i).constData(), steps.at(i).size())); // not shared
            }
            QCOMPARE(told.count(), 1);
            const bool modified = expected.at(i) == QLatin1Char('M');
            QCOMPARE(document.modified(), modified);
            QCOMPARE(document.modified(), modified); // asked again, as every observer does
            QCOMPARE(document.property("modified").toBool(), modified);
        }
    }

    // The count kept up to date around a change against the count of the whole new text, at the places
    // where clusters join or part.
    void characterCountFollowsEveryChange_data()
    {
        // Each row goes before → after → before, and the count is checked against a whole-text
        // count at each stage.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        const QString lines = mixedLines(100);
        const QString fewer = lines.left(lineStart(lines, 20) + 3) + lines.mid(lineStart(lines, 80) + 5);
        QTest::newRow("accent after e") << QStringLiteral("cafe!") << QStringLiteral("cafe\u0301!");
        QTest::newRow("accent removed") << QStringLiteral("cafe\u0301!") << QStringLiteral("cafe!");
        // CR LF is one cluster; removing either half leaves one break, and adding a half back
        // rejoins them.
        QTest::newRow("LF of a CR LF removed") << QStringLiteral("a\r\nb") << QStringLiteral("a\rb");
        QTest::newRow("CR of a CR LF removed") << QStringLiteral("a\r\nb") << QStringLiteral("a\nb");
        QTest::newRow("CR put before an LF") << QStringLiteral("a\nb") << QStringLiteral("a\r\nb");
        QTest::newRow("LF put after a CR") << QStringLiteral("a\rb") << QStringLiteral("a\r\nb");
        QTest::newRow("accent put after a CR LF")
            << QStringLiteral("e\r\nb") << QStringLiteral("e\r\n\u0301b");
        // Regional indicators pair up from the start of a run, so removing the "x" regroups every
        // pair that follows.
        QTest::newRow("flag pair joined") << QStringLiteral("\U0001F1E8x\U0001F1F3\U0001F1EF\U0001F1F5")
                                          << QStringLiteral("\U0001F1E8\U0001F1F3\U0001F1EF\U0001F1F5");
        QTest::newRow("flag pair split") << QStringLiteral("\U0001F1E8\U0001F1F3\U0001F1EF\U0001F1F5")
                                         << QStringLiteral("\U0001F1E8x\U0001F1F3\U0001F1EF\U0001F1F5");
        // One extra indicator in front shifts the pairing of the whole run.
        QTest::newRow("regional indicator put before a run")
            << QStringLiteral("a\U0001F1E8\U0001F1F3\U0001F1EF\U0001F1F5")
            << QStringLiteral("a\U0001F1FA\U0001F1E8\U0001F1F3\U0001F1EF\U0001F1F5");
        QTest::newRow("skin tone added")
            << QStringLiteral("\U0001F44D b") << QStringLiteral("\U0001F44D\U0001F3FD b");
        QTest::newRow("skin tone removed")
            << QStringLiteral("\U0001F44D\U0001F3FD b") << QStringLiteral("\U0001F44D b");
        QTest::newRow("ZWJ sequence joined")
            << QStringLiteral("\U0001F469\U0001F4BB") << QStringLiteral("\U0001F469\u200D\U0001F4BB");
        QTest::newRow("ZWJ sequence given a skin tone")
            << QStringLiteral("\U0001F469\u200D\U0001F4BB")
            << QStringLiteral("\U0001F469\U0001F3FF\u200D\U0001F4BB");
        // Both emoji share their high surrogate, so only the low half differs and the change falls
        // inside one character.
        QTest::newRow("emoji replaced by one of the same high surrogate")
            << QStringLiteral("a\U0001F600b") << QStringLiteral("a\U0001F601b");
        QTest::newRow("Hangul jamo joined")
            << QStringLiteral("\u1100x\u1161") << QStringLiteral("\u1100\u1161");
        QTest::newRow("prepended mark joined") << QStringLiteral("\u0600 1") << QStringLiteral("\u06001");
        QTest::newRow("spacing mark joined")
            << QStringLiteral("\u0915 \u093F") << QStringLiteral("\u0915\u093F");
        QTest::newRow("start of the text") << QStringLiteral("\u0301x") << QStringLiteral("e\u0301x");
        QTest::newRow("end of the text") << QStringLiteral("ab") << QStringLiteral("abe\u0301");
        QTest::newRow("from empty") << QString() << QStringLiteral("e\u0301\r\n\U0001F1E8");
        QTest::newRow("to empty") << QStringLiteral("e\u0301\r\n\U0001F1E8") << QString();
        // Equal content in a separate string: the count must not change.
        QTest::newRow("the same text in another string") << lines << QString(lines.constData(), lines.size());
        QTest::newRow("many lines removed") << lines << fewer;
        QTest::newRow("many lines put back") << fewer << lines;
        QTest::newRow("whole text replaced") << lines << mixedLines(40).mid(3);
        // A single line of 4001 or 4002 characters, so no line break limits how far a change can
        // reach.
        QTest::newRow("one long line without breaks")
            << QString(2000, QChar(0x4E2D)) + QStringLiteral("\U0001F1E8") + QString(2000, QChar(0x4E2D))
            << QString(2000, QChar(0x4E2D)) + QStringLiteral("\U0001F1E8\U0001F1F3") +
                   QString(2000, QChar(0x4E2D));
    }

    void characterCountFollowsEveryChange()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        // Built from the text, so the first count covers a whole text, and the later ones follow
        // setText.
        TextDocument document(before);
        QCOMPARE(document.characterCount(), wholeCount(before));
        document.setText(after);
        QCOMPARE(document.characterCount(), wholeCount(after));
        document.setText(before);
        QCOMPARE(document.characterCount(), wholeCount(before));
    }

    // Random edits over pieces that join or part clusters, each checked against the whole count.
    void characterCountFollowsRandomEdits()
    {
        // Pieces chosen to join or split clusters with their neighbours: combining marks, CR and
        // LF, regional indicators, skin tones, ZWJ, Hangul jamo, a prepended mark, a spacing mark
        // and a variation selector.
        const QStringList pieces{
            QStringLiteral("a"),          QStringLiteral("e"),          QStringLiteral("\u0301"),
            QStringLiteral("\r"),         QStringLiteral("\n"),         QStringLiteral("\r\n"),
            QStringLiteral("中"),         QStringLiteral(" "),          QStringLiteral("\t"),
            QStringLiteral("\U0001F1E8"), QStringLiteral("\U0001F1F3"), QStringLiteral("\U0001F44D"),
            QStringLiteral("\U0001F3FD"), QStringLiteral("\u200D"),     QStringLiteral("\U0001F469"),
            QStringLiteral("\u1100"),     QStringLiteral("\u1161"),     QStringLiteral("\u11A8"),
            QStringLiteral("\uAC00"),     QStringLiteral("\u0600"),     QStringLiteral("\u0915"),
            QStringLiteral("\u093F"),     QStringLiteral("\u00A9"),     QStringLiteral("\uFE0F"),
        };
        // A fixed seed, so a failing edit can be reproduced by rerunning.
        QRandomGenerator random(15);
        auto somePieces = [&](int most) {
            QStringList some;
            // Between 0 and `most` pieces, each picked uniformly.
            for (int n = int(random.bounded(most + 1)); n > 0; --n) {
                some.append(pieces.at(int(random.bounded(int(pieces.size())))));
            }
            return some;
        };
        // The text is kept as a list of pieces, so removals cut between pieces and never inside a
        // surrogate pair.
        QStringList text = somePieces(300);
        TextDocument document(text.join(QString()));
        QCOMPARE(document.characterCount(), wholeCount(document.text()));
        for (int edit = 0; edit < 2000; ++edit) {
            // `from` may equal the piece count, making the edit an append.
            const int from = int(random.bounded(int(text.size()) + 1));
            // Removes 0 to 8 pieces, never past the end: with 5 pieces and from = 3, at most 2.
            const int removed = int(random.bounded(qMin(8, int(text.size()) - from) + 1));
            const QStringList added = somePieces(6);
            // Splices the removed span out and the added pieces in; the document always receives
            // the joined whole text.
            text = text.mid(0, from) + added + text.mid(from + removed);
            document.setText(text.join(QString()));
            QCOMPARE(document.characterCount(), wholeCount(document.text()));
        }
    }

    void openRefusals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("failure");
        // An empty file opens as an empty, unmodified text.
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("one NUL") << QByteArray("ab\0cd", 5) << kNotText;
        QTest::newRow("invalid UTF-8") << QByteArray("ab\xC3") << kNotText;
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << kNotText;
        // The byte-order mark is not stripped: the text converts back to exactly these bytes.
        QTest::newRow("byte-order mark kept") << QByteArray("\xEF\xBB\xBFx") << QString();
    }

    void openRefusals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, failure);
        // The data tag is part of the file name, so each row gets its own file.
        const QString file = path(QStringLiteral("open-") + QString::fromUtf8(QTest::currentDataTag()));
        QVERIFY(writeBytes(file, bytes));
        QCOMPARE(openFailure(file), failure);
        if (failure.isEmpty()) {
            TextDocument document{QUrl::fromLocalFile(file)};
            QVERIFY(!document.modified());
            // Round trip: the opened text re-encoded as UTF-8 must give the file's bytes
            // unchanged.
            QCOMPARE(document.text().toUtf8(), bytes);
            QCOMPARE(document.title(), QFileInfo(file).fileName());
            // The location of a local text is its plain path.
            QCOMPARE(document.location(), file);
        }
    }

    // Only a regular file is read: a FIFO (which would block the window), a folder and a socket are
    // refused at once; a missing file gives the system's error.
    void notRegularFiles()
    {
        const QString fifo = path(QStringLiteral("pipe"));
        // Opening a FIFO for reading would wait for a writer, so the timer below shows the refusal
        // comes first.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(openFailure(fifo), kNotText);
        // Five seconds is a loose bound; a blocked open would never return at all.
        QVERIFY(clock.elapsed() < 5000);
        // The temporary folder itself stands in for a directory.
        QCOMPARE(openFailure(m_folder.path()), kNotText);
        const QString socket = path(QStringLiteral("socket"));
        QVERIFY(makeSocket(socket));
        QCOMPARE(openFailure(socket), kNotText);
        const QString missing = path(QStringLiteral("missing.txt"));
        // The system's error message is prefixed with the path and a full-width colon.
        QVERIFY(openFailure(missing).startsWith(missing + QStringLiteral("：")));
    }

    // A file larger than a text can be is refused without reading it; so is one that yields fewer
    // bytes than its size.
    void tooLarge()
    {
        const QString justOver = path(QStringLiteral("just-over.txt"));
        // One byte over the limit is already refused.
        QVERIFY(makeSparse(justOver, LocalTextFile::maxBytes + 1));
        const QString huge = path(QStringLiteral("huge.txt"));
        // 3 × 2^30 + 5 = 3221225477 bytes; refused as well, and sparse, so no data is read or
        // stored.
        QVERIFY(makeSparse(huge, (qint64(3) << 30) + 5));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(openFailure(justOver), kTooLarge);
        QCOMPARE(openFailure(huge), kTooLarge);
        QVERIFY(clock.elapsed() < 5000);
        // Removed at once so the large files do not linger for later tests.
        QFile::remove(justOver);
        QFile::remove(huge);

        const QString shortRead = QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled");
        // Checked only where this file's stated size exceeds what reading it yields; elsewhere the
        // step is skipped.
        if (QFileInfo(shortRead).size() > readBytes(shortRead).size()) {
            // A file that returns fewer bytes than its size is refused with the too-large message
            // too.
            QCOMPARE(openFailure(shortRead), kTooLarge);
        }
    }

    void save()
    {
        auto document = openEdited(QStringLiteral("save.txt"), "line\r\n");
        QVERIFY(document);
        QVERIFY(document->modified());
        QSignalSpy modified(document.get(), &TextDocument::modifiedChanged);
        QSignalSpy saving(document.get(), &TextDocument::savingChanged);
        // wait returns whether the save task succeeded.
        QVERIFY(TestTasks::wait(document->save()));
        QCOMPARE(readBytes(path(QStringLiteral("save.txt"))), QByteArray("line\r\nedit"));
        QVERIFY(!document->modified());
        QVERIFY(modified.count() >= 1);
        // Two changes: saving turns on and then off.
        QCOMPARE(saving.count(), 2);
        QVERIFY(!document->saving());
        // A later edit back to the saved text is unmodified again.
        document->setText(QStringLiteral("other"));
        QVERIFY(document->modified());
        document->setText(QStringLiteral("line\r\nedit"));
        // Unmodified once the text matches the bytes just saved, not the ones first loaded.
        QVERIFY(!document->modified());
    }

    // A text holding half of a character outside the Basic Multilingual Plane is written nowhere: every
    // save fails with the same message, the file stays as it was and the text stays modified.
    void halfCharacterIsNotSaved_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("text");
        // Every kind of save gets all three broken texts.
        for (const char* how : {"save", "save as", "remote save", "remote save as"}) {
            // The \x escapes give single UTF-16 units: a lone high surrogate, a lone low one, and
            // a low before a high, followed by a whole emoji.
            QTest::addRow("%s, first half", how) << QString::fromLatin1(how) << QStringLiteral("x\xd83d");
            QTest::addRow("%s, second half", how) << QString::fromLatin1(how) << QStringLiteral("\xde00x");
            QTest::addRow("%s, halves swapped", how)
                << QString::fromLatin1(how) << QStringLiteral("a\xde00\xd83d\U0001F600");
        }
    }

    void halfCharacterIsNotSaved()
    {
        QFETCH(QString, how);
        QFETCH(QString, text);
        ScriptedDialogs dialogs;
        const QString file =
            path(QStringLiteral("half-%1.txt").arg(QString::fromUtf8(QTest::currentDataTag())));
        const QString copy = file + QStringLiteral(".copy");
        QVERIFY(writeBytes(file, "before\n"));
        std::unique_ptr<TextDocument> document;
        // A remote text is built from bytes and a server that is never reached, so the check must
        // fail before any network step.
        if (how.startsWith(QStringLiteral("remote"))) {
            document = std::make_unique<TextDocument>(
                RemoteDocumentSource(SSHService(someServer()), QStringLiteral("/srv/x")),
                QByteArray("before\n"));
        } else {
            document = std::make_unique<TextDocument>(QUrl::fromLocalFile(file));
        }
        document->setText(text);
        const bool as = how.endsWith(QStringLiteral(" as"));
        if (as) {
            // Only the "as" rows open a panel; it points at a path that must still not exist
            // afterwards.
            dialogs.answerPanel(copy);
        }
        QCOMPARE(TestTasks::failureOf(document->save(as)),
                 QStringLiteral("文本含有不完整的字符，无法按 UTF-8 保存。"));
        // The local file keeps its bytes even in the remote rows, where it was never the
        // document's file.
        QCOMPARE(readBytes(file), QByteArray("before\n"));
        QVERIFY(!QFileInfo::exists(copy));
        QVERIFY(document->modified());
        QVERIFY(!document->saving());
    }

    // What lies at the file when a plain save runs.
    void conflicts_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("saves");
        QTest::newRow("unchanged") << QStringLiteral("none") << true;
        QTest::newRow("rewritten with the same bytes") << QStringLiteral("same") << true;
        QTest::newRow("changed on disk") << QStringLiteral("changed") << false;
        QTest::newRow("grown on disk") << QStringLiteral("grown") << false;
        QTest::newRow("removed") << QStringLiteral("removed") << false;
        QTest::newRow("replaced by a folder") << QStringLiteral("folder") << false;
        QTest::newRow("replaced by a FIFO") << QStringLiteral("fifo") << false;
        QTest::newRow("replaced by an over-large file") << QStringLiteral("huge") << false;
    }

    void conflicts()
    {
        QFETCH(QString, change);
        QFETCH(bool, saves);
        // One file per row, named after the change.
        const QString name = QStringLiteral("conflict-") + change;
        const QString file = path(name);
        auto document = openEdited(name, "original\n");
        QVERIFY(document);
        if (change == QStringLiteral("same")) {
            // Removed and written again with the same bytes: a new file with matching content
            // still saves.
            QFile::remove(file);
            QVERIFY(writeBytes(file, "original\n"));
        } else if (change == QStringLiteral("changed")) {
            QVERIFY(writeBytes(file, "Original\n"));
        } else if (change == QStringLiteral("grown")) {
            QVERIFY(writeBytes(file, "original\nmore"));
        } else if (change == QStringLiteral("removed")) {
            QVERIFY(QFile::remove(file));
        } else if (change == QStringLiteral("folder")) {
            QVERIFY(QFile::remove(file));
            QVERIFY(QDir().mkdir(file));
        } else if (change == QStringLiteral("fifo")) {
            QVERIFY(QFile::remove(file));
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0644), 0);
        } else if (change == QStringLiteral("huge")) {
            // Rewritten past the size limit; sparse, so fast.
            QVERIFY(makeSparse(file, LocalTextFile::maxBytes + 10));
        }
        // The file's state just before the failing save, compared afterwards to show the save left
        // it as it was.
        const QFileInfo before(file);
        if (saves) {
            QVERIFY(TestTasks::wait(document->save()));
            // A successful save writes the edited text, "original\n" plus "edit".
            QCOMPARE(readBytes(file), QByteArray("original\nedit"));
            QVERIFY(!document->modified());
            return;
        }
        // Every other change fails with the conflict message and leaves the document modified and
        // not saving.
        QCOMPARE(TestTasks::failureOf(document->save()), kConflict);
        QVERIFY(document->modified());
        QVERIFY(!document->saving());
        QCOMPARE(QFileInfo(file).exists(), before.exists());
        QCOMPARE(QFileInfo(file).isDir(), before.isDir());
        if (change == QStringLiteral("changed")) {
            QCOMPARE(readBytes(file), QByteArray("Original\n"));
        }
        if (change == QStringLiteral("huge")) {
            // Still the full over-limit size, then removed to free the sparse file.
            QCOMPARE(QFileInfo(file).size(), LocalTextFile::maxBytes + 10);
            QFile::remove(file);
        }
    }

    // Save As moves the document to the chosen file; a later plain save tests against the bytes
    // written there. Choosing its own file still runs the conflict test.
    void saveAs()
    {
        ScriptedDialogs dialogs;
        auto document = openEdited(QStringLiteral("first.txt"), "one\n");
        QVERIFY(document);
        QVERIFY(writeBytes(path(QStringLiteral("first.txt")), "changed\n"));
        // The first file changed under the document, so a plain save is refused.
        QCOMPARE(TestTasks::failureOf(document->save()), kConflict);

        const QString second = path(QStringLiteral("second.txt"));
        // Save As overwrites whatever is at the chosen path, without a conflict test.
        QVERIFY(writeBytes(second, "whatever was there\n"));
        QSignalSpy title(document.get(), &TextDocument::titleChanged);
        dialogs.answerPanel(second);
        QVERIFY(TestTasks::wait(document->save(true)));
        QCOMPARE(readBytes(second), QByteArray("one\nedit"));
        QCOMPARE(document->url(), QUrl::fromLocalFile(second));
        QCOMPARE(document->title(), QStringLiteral("second.txt"));
        // Moving to another file emits titleChanged once.
        QCOMPARE(title.count(), 1);
        QVERIFY(!document->modified());
        // The old file keeps the other program's bytes.
        QCOMPARE(readBytes(path(QStringLiteral("first.txt"))), QByteArray("changed\n"));

        document->setText(QStringLiteral("two"));
        // Someone else changes the new file, so it no longer holds the bytes written by the Save
        // As above.
        QVERIFY(writeBytes(second, "someone else\n"));
        QCOMPARE(TestTasks::failureOf(document->save()), kConflict);
        dialogs.answerPanel(second);
        // Choosing the document's own file in Save As still runs the conflict test.
        QCOMPARE(TestTasks::failureOf(document->save(true)), kConflict);
        dialogs.answerPanel(std::nullopt);
        // A cancelled panel gives a false result rather than a failure message.
        QVERIFY(!TestTasks::wait(document->save(true)));
        QVERIFY(!document->saving());
        QCOMPARE(readBytes(second), QByteArray("someone else\n"));
        // Each of the three panel answers queued above was used.
        QVERIFY(dialogs.allAnswersUsed());
    }

    // An untitled text becomes local by its first save; a cancelled panel writes nothing.
    void untitledSave()
    {
        ScriptedDialogs dialogs;
        TextDocument document(QStringLiteral("新的文本\n"));
        // The first save of an untitled text opens the panel; cancelling leaves the text modified
        // and writes nothing.
        dialogs.answerPanel(std::nullopt);
        QVERIFY(!TestTasks::wait(document.save()));
        QVERIFY(document.modified());
        const QString target = path(QStringLiteral("新建.txt"));
        dialogs.answerPanel(target);
        QVERIFY(TestTasks::wait(document.save()));
        QCOMPARE(readBytes(target), QByteArray("新的文本\n"));
        QCOMPARE(document.location(), target);
        QVERIFY(!document.modified());
        // Both saves showed a panel.
        QCOMPARE(dialogs.panelsShown(), 2);
    }

    void whereTheSavePanelStarts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("defaultFolder");
        QTest::addColumn<QString>("suggested");
        const QString pane = path(QStringLiteral("pane folder"));
        // An untitled text is proposed under its fixed name in the default folder.
        QTest::newRow("untitled") << QStringLiteral("untitled") << pane
                                  << pane + QStringLiteral("/未命名.txt");
        // At the root the name follows the single slash without a second one.
        QTest::newRow("untitled, pane at the root")
            << QStringLiteral("untitled") << QStringLiteral("/") << QStringLiteral("/未命名.txt");
        // Without a default folder only the bare name is proposed.
        QTest::newRow("untitled, no default folder")
            << QStringLiteral("untitled") << QString() << QStringLiteral("未命名.txt");
        // A remote text proposes its remote file name, spaces included.
        QTest::newRow("remote") << QStringLiteral("remote") << pane << pane + QStringLiteral("/笔记 1.txt");
        QTest::newRow("remote, no default folder")
            << QStringLiteral("remote") << QString() << QStringLiteral("笔记 1.txt");
        // A local text starts in its own folder, whatever the default.
        QTest::newRow("local") << QStringLiteral("local") << pane
                               << path(QStringLiteral("own folder/自己的.txt"));
        QTest::newRow("local, no default folder")
            << QStringLiteral("local") << QString() << path(QStringLiteral("own folder/自己的.txt"));
    }

    // The save panel is asked with the proposed name in the folder where it should start.
    void whereTheSavePanelStarts()
    {
        QFETCH(QString, kind);
        QFETCH(QString, defaultFolder);
        QFETCH(QString, suggested);
        std::unique_ptr<TextDocument> document;
        if (kind == QStringLiteral("untitled")) {
            document = std::make_unique<TextDocument>(QStringLiteral("新的"));
        } else if (kind == QStringLiteral("remote")) {
            // Built from bytes; the server is never contacted.
            document = std::make_unique<TextDocument>(
                RemoteDocumentSource(SSHService(someServer()), QStringLiteral("/srv/笔记 1.txt")),
                "remote\n");
        } else {
            const QString own = path(QStringLiteral("own folder/自己的.txt"));
            // The own folder is made first, since writeBytes writes a file but not its parent
            // folders.
            QVERIFY(QDir().mkpath(QFileInfo(own).path()));
            QVERIFY(writeBytes(own, "local\n"));
            document = std::make_unique<TextDocument>(QUrl::fromLocalFile(own));
        }
        // The folder is asked when the panel opens, not when it is handed over.
        QString current = QStringLiteral("/not yet");
        // In the rows without a default folder no provider is set at all.
        if (!defaultFolder.isEmpty()) {
            document->setDefaultFolder([&current] { return current; });
        }
        current = defaultFolder;
        ScriptedDialogs dialogs;
        // The panel is cancelled; only the path it was offered matters here.
        dialogs.answerPanel(std::nullopt);
        QVERIFY(!TestTasks::wait(document->save(true)));
        // The panel was opened exactly once, with the expected path.
        QCOMPARE(dialogs.panelPaths(), QStringList{suggested});
    }

    // Saving a text opened through a symbolic link writes the link's target, keeping its mode; the
    // link stays a link. Save As onto a link does the same.
    void savedThroughLink()
    {
        const QString folder = path(QStringLiteral("linked"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/real")));
        const QString target = folder + QStringLiteral("/real/notes.txt");
        QVERIFY(writeBytes(target, "old\n"));
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0640), 0);
        const QString middle = folder + QStringLiteral("/middle");
        const QString link = folder + QStringLiteral("/link.txt");
        // The link targets are relative, resolved from the folder that holds each link: link.txt →
        // middle → real/notes.txt.
        QCOMPARE(::symlink("real/notes.txt", QFile::encodeName(middle).constData()), 0);
        QCOMPARE(::symlink("middle", QFile::encodeName(link).constData()), 0);

        TextDocument document{QUrl::fromLocalFile(link)};
        document.setText(QStringLiteral("new\n"));
        QVERIFY(TestTasks::wait(document.save()));
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(QFileInfo(middle).isSymLink());
        // Two levels of links are followed to the real file, which receives the new text.
        QCOMPARE(readBytes(target), QByteArray("new\n"));
        // The target keeps its 0640 mode after the save.
        QCOMPARE(modeOf(target), 0640u);
        // The title comes from the opened link's name, not from the target's.
        QCOMPARE(document.title(), QStringLiteral("link.txt"));
        QVERIFY(!document.modified());
        const QStringList names =
            QDir(folder + QStringLiteral("/real")).entryList(QDir::Files | QDir::Hidden);
        // Hidden entries are listed too, so the real folder holds only notes.txt and no other file
        // was left beside it.
        QCOMPARE(names, QStringList{QStringLiteral("notes.txt")});

        // The conflict test reads through the link as well.
        QVERIFY(writeBytes(target, "changed\n"));
        document.setText(QStringLiteral("newer\n"));
        // The changed target is seen through both links, so the save is refused.
        QCOMPARE(TestTasks::failureOf(document.save()), kConflict);

        TextDocument other(QStringLiteral("from elsewhere\n"));
        // A direct write to the link path also goes to the target, keeping the link and the mode.
        QCOMPARE(writeFailure(other, link), QString());
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readBytes(target), QByteArray("from elsewhere\n"));
        QCOMPARE(modeOf(target), 0640u);
    }

    void closeApproval()
    {
        ScriptedDialogs dialogs;
        TextDocument clean;
        // An unmodified text approves at once, without asking.
        QVERIFY(TestTasks::wait(clean.approveClose()));
        QCOMPARE(dialogs.alerts().size(), 0);

        auto document = openEdited(QStringLiteral("close.txt"), "text\n");
        QVERIFY(document);
        // Each answer is queued before the call whose alert takes it.
        dialogs.answerAlert(QStringLiteral("取消"));
        QVERIFY(!TestTasks::wait(document->approveClose()));
        const Alert& question = dialogs.alerts().constLast();
        QCOMPARE(question.message, QStringLiteral("保存“close.txt”的修改？"));
        QCOMPARE(question.informative, QStringLiteral("未保存的文本会在关闭后丢失。"));
        QCOMPARE(question.buttons.size(), 3);
        QCOMPARE(question.buttons.at(0).text, QStringLiteral("保存"));
        QCOMPARE(question.buttons.at(1).text, QStringLiteral("取消"));
        QVERIFY(question.buttons.at(1).role == AlertButton::Role::Cancel);
        QCOMPARE(question.buttons.at(2).text, QStringLiteral("不保存"));
        QVERIFY(question.buttons.at(2).role == AlertButton::Role::Destructive);
        // The first button, Save, is the default.
        QCOMPARE(question.defaultButton, 0);

        dialogs.answerAlert(QStringLiteral("不保存"));
        QVERIFY(TestTasks::wait(document->approveClose()));
        // Not saving approves the close and leaves the file as it was.
        QCOMPARE(readBytes(path(QStringLiteral("close.txt"))), QByteArray("text\n"));

        dialogs.answerAlert(QStringLiteral("保存"));
        QVERIFY(TestTasks::wait(document->approveClose()));
        // Saving approves the close after writing the edited text.
        QCOMPARE(readBytes(path(QStringLiteral("close.txt"))), QByteArray("text\nedit"));
        QVERIFY(!document->modified());

        // A save that fails is shown from its error, and the tab stays.
        document->setText(QStringLiteral("more"));
        // The file changes under the document, so the save chosen next fails its conflict test.
        QVERIFY(writeBytes(path(QStringLiteral("close.txt")), "changed\n"));
        dialogs.answerAlert(QStringLiteral("保存"));
        // The error alert is answered by the index of its button.
        dialogs.answerAlert(0);
        QVERIFY(!TestTasks::wait(document->approveClose()));
        // The last alert shown is the save failure itself, carrying the conflict message.
        QCOMPARE(dialogs.alerts().constLast().message, kConflict);

        // An untitled text whose panel is cancelled refuses.
        TextDocument untitled(QStringLiteral("x"));
        dialogs.answerAlert(QStringLiteral("保存"));
        dialogs.answerPanel(std::nullopt);
        QVERIFY(!TestTasks::wait(untitled.approveClose()));
        // The question names the untitled text by its title.
        QCOMPARE(dialogs.alerts().constLast().message, QStringLiteral("保存“未命名文本”的修改？"));
        QVERIFY(dialogs.allAnswersUsed());
    }

    // Escape in the real question box answers "取消": the tab stays and nothing is written.
    void closeApprovalEscape()
    {
        // No ScriptedDialogs here, so the real message box appears.
        auto document = openEdited(QStringLiteral("escape.txt"), "text\n");
        QVERIFY(document);
        QString shown;
        // Fires while the modal box is up; if no box is found, `shown` stays empty and the
        // comparison below fails.
        QTimer::singleShot(100, this, [&shown] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box) {
                shown = box->text();
                QTest::keyClick(box, Qt::Key_Escape);
            }
        });
        // Escape counts as cancel: the close is refused.
        QVERIFY(!TestTasks::wait(document->approveClose()));
        QCOMPARE(shown, QStringLiteral("保存“escape.txt”的修改？"));
        QCOMPARE(readBytes(path(QStringLiteral("escape.txt"))), QByteArray("text\n"));
        QVERIFY(document->modified());
    }

    // A remote text's title and location, and what a local write does with it (no server needed).
    void remoteWithoutServer()
    {
        ScriptedDialogs dialogs;
        TextDocument document(RemoteDocumentSource(SSHService(someServer()), QStringLiteral("/srv/notes/")),
                              QByteArray("a\r\nb"));
        // The title is the last path component, with the trailing slash dropped, then the server
        // name.
        QCOMPARE(document.title(), QStringLiteral("notes · 构建机"));
        // The location joins user, host, port and path as given.
        QCOMPARE(document.location(), QStringLiteral("ssh://dev@build.example:2222/srv/notes/"));
        QCOMPARE(document.text(), QStringLiteral("a\r\nb"));
        QVERIFY(!document.modified());
        // A plain write of a remote text to a local path is refused.
        QCOMPARE(writeFailure(document, path(QStringLiteral("remote.txt"))), kRemoteWrite);
        TextDocument relative(RemoteDocumentSource(SSHService(someServer()), QStringLiteral("rel/x.txt")),
                              "");
        // The path is appended unchanged, so a relative one runs straight on after the port.
        QCOMPARE(relative.location(), QStringLiteral("ssh://dev@build.example:2222rel/x.txt"));
        QCOMPARE(relative.title(), QStringLiteral("x.txt · 构建机"));
        TextDocument root(RemoteDocumentSource(SSHService(someServer()), QStringLiteral("/")), "");
        // At the root the title is "/" itself.
        QCOMPARE(root.title(), QStringLiteral("/ · 构建机"));
        try {
            // Remote bytes holding a NUL are refused when the document is built, with an AppError
            // whose wording differs from the local refusal.
            TextDocument refused(RemoteDocumentSource(SSHService(someServer()), QStringLiteral("/x")),
                                 QByteArray("a\0b", 3));
            // Reached only if construction did not throw.
            QFAIL("a NUL byte was accepted");
        } catch (const AppError& error) {
            QCOMPARE(error.message(), QStringLiteral("该文件不是 UTF-8 文本。"));
        }

        // Save As of a remote text writes a local copy and leaves the document remote and modified.
        document.setText(QStringLiteral("changed"));
        const QString copy = path(QStringLiteral("copy.txt"));
        dialogs.answerPanel(copy);
        QVERIFY(TestTasks::wait(document.save(true)));
        QCOMPARE(readBytes(copy), QByteArray("changed"));
        // The copy does not count as saving the remote text, so it stays modified.
        QVERIFY(document.modified());
        // Still no local URL: the document was not moved to the copy.
        QVERIFY(document.url().isEmpty());
        QVERIFY(document.remote());
    }
};

PELVAR_TEST_MAIN_WITH(QApplication, TextDocumentTest)

#include "tst_textdocument.moc"
