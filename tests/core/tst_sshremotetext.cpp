/*
 * Tests how SSHService reads a remote text file and saves it back, against a live test server that
 * RemoteFixture and TestHosts prepare. Each test builds files on the server and calls readTextFile
 * or saveTextFile. It waits on the returned task through TestTasks, then compares the bytes or the
 * failure text against the fixed messages below. A save is checked for exact content, an unchanged
 * owner and mode, and no leftover staged or local working file. Some tests swap /usr/bin/sftp or
 * /usr/bin/ssh through Command::setProgramOverride, so the override has to be cleared before later
 * tests run.
 */
#include "AppError.h"
#include "Command.h"
#include "Paths.h"
#include "RemoteFixture.h"
#include "RemoteScripts.h"
#include "SSHService.h"
#include "TestHosts.h"
#include "TestMain.h"
#include "TestTasks.h"

#include <QMap>
#include <QTemporaryDir>
#include <QUuid>

namespace {

// Expected failure texts are compared exactly, so any change to the service's wording must be made
// here too.
const QString kTooLarge = QStringLiteral("文本文件超过 5 MB，请下载后编辑；不会打开截断内容。");
const QString kNotText = QStringLiteral("该文件不是 UTF-8 文本，请下载后使用其他应用打开。");
// Besides exact comparisons, refusesWhatIsNoRegularFile also matches this by substring.
const QString kNotRegular = QStringLiteral("Only regular files can be edited.");
const QString kNoMarker = QStringLiteral("服务器返回了无法识别的文件内容。");
const QString kConflict =
    QStringLiteral("远程文件已被其他程序修改。请另存为本机文件，重新打开远程文件后再合并修改。");

} // namespace

// Reading a remote text and writing it back through the staged, verified replacement.
class SshRemoteTextTest : public QObject
{
    Q_OBJECT

private:
    // Holds the wrapper and fake program scripts written as local files during the run.
    QTemporaryDir m_local;
    // Built in initTestCase rather than the constructor. Every slot dereferences it, so
    // initTestCase must succeed first.
    std::optional<SSHService> m_service;
    QString m_user;

    // Runs the shell commands (as the test's own user, on the server's files) just before sftp
    // uploads the new text onto the staged copy: a change that lands between the copy and the replace.
    void injectBeforeUpload(const QString& commands)
    {
        // A fresh UUID name on each call keeps two injections from sharing one script file.
        const QString wrapper = m_local.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
        // The wrapper runs the given commands and then execs the real sftp with all of its
        // arguments, so the upload still happens after the change. It is written as root with mode
        // 0755 so that it can be executed.
        RemoteFixture::writeFile(QFile::encodeName(wrapper),
                                 "#!/bin/sh\n" + commands.toUtf8() + "\nexec /usr/bin/sftp \"$@\"\n",
                                 QStringLiteral("root"), 0755);
        // The override stays in effect until cleanup clears it after the test.
        Command::setProgramOverride(QStringLiteral("/usr/bin/sftp"), wrapper);
    }

    // Nothing of a save may stay behind: no staged copy beside the target, no local staging file.
    static void verifyNoLeftovers(const QString& folder, const QList<QByteArray>& names)
    {
        // The listing must match exactly, so a staged copy left beside the target would show up as
        // an extra name.
        QCOMPARE(RemoteFixture::names(QFile::encodeName(folder)), names);
        // An empty list means the save left no local staging file behind.
        QCOMPARE(RemoteFixture::workingFiles(), QStringList());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_local.isValid());
        // Most tests create their files as this user, so the service's own login can read and
        // replace them.
        m_user = TestHosts::passwordUser();
        m_service = RemoteFixture::trusted(TestHosts::passwordServer());
    }

    // An empty program undoes injectBeforeUpload after every test, including one that failed
    // midway. Only the sftp override is reset here.
    void cleanup() { Command::setProgramOverride(QStringLiteral("/usr/bin/sftp"), QString()); }

    // The fallbacks for a BSD userland (cp -p, stat -f, shasum) never run against this server: their
    // form is held here.
    void scriptForms()
    {
        // The apostrophe tests the shell quoting: the quote is closed, an escaped quote is added
        // and the quote is reopened, as '/srv/it'\''s' shows.
        const QString target = QStringLiteral("/srv/it's");
        const QString staged = QStringLiteral("/srv/.pelvar-edit-X");
        // Any 64-character string does as a digest, since only its quoted form is placed in the
        // script.
        const QString digest(64, QLatin1Char('a'));
        // GNU cp --preserve=all runs first with its errors discarded, and cp -p is the fallback
        // when it fails.
        QCOMPARE(RemoteScripts::stagedCopy(target, staged),
                 QStringLiteral("cp --preserve=all -- '/srv/it'\\''s' '/srv/.pelvar-edit-X' 2>/dev/null || "
                                "cp -p '/srv/it'\\''s' '/srv/.pelvar-edit-X'"));
        const QString replace = RemoteScripts::replace(target, staged, digest);
        // The byte count pins the script: 712 bytes of fixed text plus the three quoted operands.
        // For example, the target's quoted form is 14 bytes. Any edit to the fixed text changes
        // the total and fails this check.
        QCOMPARE(replace.toUtf8().size(), 712 + Paths::shell(target).size() + Paths::shell(staged).size() +
                                              Paths::shell(digest).size());
        // The operands are bound to shell variables on the first line, so the rest of the script
        // refers only to $target and $staged.
        QVERIFY(replace.startsWith(QStringLiteral("target='/srv/it'\\''s'; staged='/srv/.pelvar-edit-X'\n")));
        QVERIFY(replace.contains(QStringLiteral("else sum=$(shasum -a 256 < \"$target\"); fi\n")));
        QVERIFY(replace.contains(QStringLiteral("|| mode=$(stat -f '%Lp' \"$target\") || exit 1\n")));
        QVERIFY(replace.contains(QStringLiteral("|| owner=$(stat -f '%u:%g' \"$target\") || exit 1\n")));
        // The rename of the staged copy over the target is the script's last command, so every
        // check before it can still abort the save.
        QVERIFY(replace.endsWith(QStringLiteral("\nmv -f -- \"$staged\" \"$target\"")));
    }

    void reads_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("failure");
        // 5242880 is 5 × 1024 × 1024, the largest size still accepted. The next row, one byte
        // larger, is refused.
        QTest::newRow("exactly 5 MiB") << QByteArray(5242880, 'a') << QString();
        QTest::newRow("one byte more") << QByteArray(5242881, 'a') << kTooLarge;
        // Six MiB of NUL bytes gets the size refusal rather than kNotText, so the size is judged
        // before the content.
        QTest::newRow("far more") << QByteArray(6 * 1024 * 1024, '\0') << kTooLarge;
        QTest::newRow("empty") << QByteArray() << QString();
        // The byte-order mark, CRLF and trailing bytes come back untouched, because the read
        // returns raw bytes and does not normalize them.
        QTest::newRow("byte-order mark kept")
            << QByteArray("\xEF\xBB\xBFhello\r\nworld\xE2\x80\xA8") << QString();
        QTest::newRow("NUL byte") << QByteArray("a\0b", 3) << kNotText;
        QTest::newRow("lone 0xFF") << QByteArray("ok \xFF ok") << kNotText;
        QTest::newRow("sequence cut at the end") << QByteArray("abc\xE6\x96") << kNotText;
        QTest::newRow("overlong form") << QByteArray("\xC0\xAF") << kNotText;
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << kNotText;
    }

    void reads()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, failure);
        // The apostrophe, the space and the dash in the name exercise the quoting of the read
        // command.
        const QString path = RemoteFixture::makeFolder(m_user) + QStringLiteral("/it's -text.txt");
        RemoteFixture::writeFile(QFile::encodeName(path), content, m_user);
        if (failure.isEmpty()) {
            // A successful read must return exactly the bytes written, including for the empty
            // file.
            QCOMPARE(TestTasks::wait(m_service->readTextFile(path)), content);
        } else {
            QCOMPARE(TestTasks::failureOf(m_service->readTextFile(path)), failure);
        }
    }

    // The login prints before every command (a greeting, an agent's pid, even bytes that are no text):
    // a text still holds exactly the file's bytes and saves over it, and the refusals keep their words.
    void loginPreambleIsNoPartOfTheText_data()
    {
        QTest::addColumn<QByteArray>("preamble");
        QTest::newRow("a greeting") << QByteArray("Welcome to the build box\n");
        QTest::newRow("a NUL and a byte that is not UTF-8") << QByteArray("Agent pid 42\0\xff\n", 15);
    }

    void loginPreambleIsNoPartOfTheText()
    {
        QFETCH(QByteArray, preamble);
        const QString user = TestHosts::chattyUser();
        const QByteArray home = QFile::encodeName(TestHosts::homeOf(user));
        // This file holds the preamble bytes that the chatty user's shell prints at login.
        RemoteFixture::writeFile(home + "/.greeting", preamble, user);
        // The .bashrc prints the greeting on every login, so the output of every command starts
        // with the preamble.
        RemoteFixture::writeFile(home + "/.bashrc", "cat \"$HOME/.greeting\"\n", user);
        const SSHService service = RemoteFixture::trusted(TestHosts::keyServerOf(user));
        // execute returns the raw output, which shows the preamble really arrives in front of each
        // command.
        QCOMPARE(TestTasks::wait(service.execute(QStringLiteral("printf ok"))), preamble + "ok");

        const QString folder = RemoteFixture::makeFolder(user);
        const QByteArray f = QFile::encodeName(folder);
        const QString text = folder + QStringLiteral("/notes.txt");
        RemoteFixture::writeFile(QFile::encodeName(text), "line one\n", user, 0640);
        // readTextFile must strip the preamble, leaving only the file's bytes.
        const QByteArray baseline = TestTasks::wait(service.readTextFile(text));
        QCOMPARE(baseline, QByteArray("line one\n"));
        // Passing the text just read as the baseline makes the conflict check pass, so the save
        // goes through.
        TestTasks::wait(service.saveTextFile(text, baseline + "line two\n", baseline));
        QCOMPARE(RemoteFixture::readFile(QFile::encodeName(text)), QByteArray("line one\nline two\n"));

        // A file of exactly textLimit bytes must still be accepted, so the preamble must not be
        // counted toward the limit.
        RemoteFixture::writeFile(f + "/full", QByteArray(SSHService::textLimit, 'a'), user);
        QCOMPARE(TestTasks::wait(service.readTextFile(folder + QStringLiteral("/full"))).size(),
                 SSHService::textLimit);
        RemoteFixture::writeFile(f + "/over", QByteArray(SSHService::textLimit + 1, 'a'), user);
        RemoteFixture::writeFile(f + "/bytes", "ok \xff ok", user);
        RemoteFixture::makeDirectory(f + "/dir", user);
        // Each key is a file name in the folder, and its value is the exact refusal expected for
        // it.
        const QMap<QString, QString> refusals = {{QStringLiteral("over"), kTooLarge},
                                                 {QStringLiteral("bytes"), kNotText},
                                                 {QStringLiteral("dir"), kNotRegular}};
        for (auto it = refusals.cbegin(); it != refusals.cend(); ++it) {
            QCOMPARE(TestTasks::failureOf(service.readTextFile(folder + QLatin1Char('/') + it.key())),
                     it.value());
        }
        // The reads and the refused reads left nothing behind beside the five names made above.
        verifyNoLeftovers(folder, {"bytes", "dir", "full", "notes.txt", "over"});
        // The listing and the existence probe read past the same preamble.
        QCOMPARE(TestTasks::wait(service.list(folder)).entries.size(), 5);
        QVERIFY(TestTasks::wait(service.exists(text)));
        QVERIFY(!TestTasks::wait(service.exists(folder + QStringLiteral("/missing"))));
    }

    // A reply without the text marker is no text, not an empty one.
    void replyWithoutMarkerFails()
    {
        const QString fake = m_local.filePath(QStringLiteral("ssh-without-marker"));
        // The fake ssh swallows its input and prints a line that has no marker, standing in for a
        // server reply.
        RemoteFixture::writeFile(QFile::encodeName(fake), "#!/bin/sh\ncat >/dev/null\nprintf 'line one\\n'\n",
                                 QStringLiteral("root"), 0755);
        Command::setProgramOverride(QStringLiteral("/usr/bin/ssh"), fake);
        const QString failure =
            TestTasks::failureOf(m_service->readTextFile(QStringLiteral("/etc/hostname")));
        // Reset before the comparison because cleanup only clears the sftp override, and a failing
        // QCOMPARE would otherwise leave the fake ssh in place.
        Command::setProgramOverride(QStringLiteral("/usr/bin/ssh"), QString());
        QCOMPARE(failure, kNoMarker);
    }

    void refusesWhatIsNoRegularFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("failure");
        QTest::newRow("symbolic link to a text") << QStringLiteral("link") << kNotRegular;
        QTest::newRow("directory") << QStringLiteral("dir") << kNotRegular;
        // A missing path is refused with the same regular-file message as a link or a directory.
        QTest::newRow("missing") << QStringLiteral("missing") << kNotRegular;
        // A name that starts with a slash is used as it stands instead of being joined to the
        // folder.
        QTest::newRow("device") << QStringLiteral("/dev/null") << kNotRegular;
        QTest::newRow("unreadable") << QStringLiteral("locked") << QStringLiteral("Permission denied");
    }

    void refusesWhatIsNoRegularFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, failure);
        const QString folder = RemoteFixture::makeFolder(m_user);
        const QByteArray f = QFile::encodeName(folder);
        RemoteFixture::writeFile(f + "/text", "text", m_user);
        RemoteFixture::makeLink("text", f + "/link", m_user);
        RemoteFixture::makeDirectory(f + "/dir", m_user);
        // Mode 0 leaves even the owner unable to read the file, so its row expects Permission
        // denied.
        RemoteFixture::writeFile(f + "/locked", "secret", m_user, 0);
        const QString path = name.startsWith(QLatin1Char('/')) ? name : folder + QLatin1Char('/') + name;
        const QString message = TestTasks::failureOf(m_service->readTextFile(path));
        // Matched by substring because the message can carry more text than the expected words.
        QVERIFY2(message.contains(failure), qPrintable(message));
        // A save of the same path must fail with exactly the message the read gave.
        QCOMPARE(TestTasks::failureOf(m_service->saveTextFile(path, "new", "text")), message);
    }

    void saves_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<uint>("mode");
        QTest::newRow("plain") << QStringLiteral("notes.txt") << QByteArray("old\n")
                               << QByteArray("new 文字\n") << 0640u;
        QTest::newRow("quote, space, dash")
            << QStringLiteral("-it's a \"name\".txt") << QByteArray("a") << QByteArray("b") << 0600u;
        QTest::newRow("empty over empty") << QStringLiteral("empty") << QByteArray() << QByteArray() << 0604u;
        // A save of exactly 5 MiB is allowed, matching the read limit.
        QTest::newRow("to 5 MiB") << QStringLiteral("big.txt") << QByteArray("small")
                                  << QByteArray(5242880, 'z') << 0644u;
    }

    void saves()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(uint, mode);
        const QString folder = RemoteFixture::makeFolder(m_user);
        const QByteArray target = QFile::encodeName(folder + QLatin1Char('/') + name);
        RemoteFixture::writeFile(target, before, m_user, mode);
        // The owner and mode are recorded before the save, so the replacement can be shown to keep
        // them.
        const QString ownerAndMode = RemoteFixture::ownerAndMode(target);
        // The baseline comes from an actual read, as an editor would obtain it.
        const QByteArray baseline = TestTasks::wait(m_service->readTextFile(QFile::decodeName(target)));
        TestTasks::wait(m_service->saveTextFile(QFile::decodeName(target), after, baseline));
        QCOMPARE(RemoteFixture::readFile(target), after);
        QCOMPARE(RemoteFixture::ownerAndMode(target), ownerAndMode);
        // Only the target's own name may remain in the folder afterwards.
        verifyNoLeftovers(folder, {name.toUtf8()});
    }

    void refusesOversizedTextAtOnce()
    {
        Server nowhere = TestHosts::passwordServer(false);
        nowhere.port = 1; // any remote step would fail with ssh's message instead
        // The refusal is the service's own message, not ssh's, which shows the size is checked
        // before any connection. It differs from kTooLarge, which is the read-side refusal.
        QCOMPARE(TestTasks::failureOf(SSHService(nowhere).saveTextFile(
                     QStringLiteral("/tmp/x"), QByteArray(5242881, 'a'), QByteArray())),
                 QStringLiteral("文本超过 5 MB，请另存为本机文件。"));
    }

    void conflictAtTheFirstRead()
    {
        const QString folder = RemoteFixture::makeFolder(m_user);
        const QByteArray target = QFile::encodeName(folder + QStringLiteral("/t.txt"));
        // The file holds "base+" while the baseline passed is "base", so the mismatch is found
        // before anything is copied.
        RemoteFixture::writeFile(target, "base+", m_user);
        QCOMPARE(TestTasks::failureOf(m_service->saveTextFile(QFile::decodeName(target), "mine", "base")),
                 kConflict);
        // The remote file must be left exactly as it was.
        QCOMPARE(RemoteFixture::readFile(target), QByteArray("base+"));
        verifyNoLeftovers(folder, {"t.txt"});
    }

    void changeBetweenCopyAndReplace_data()
    {
        QTest::addColumn<QString>("injection");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QByteArray>("left");
        // %1 is replaced with the target's shell-quoted path.
        QTest::newRow("appended") << QStringLiteral("printf + >> %1")
                                  << QStringLiteral("Remote file changed; save cancelled.")
                                  << QByteArray("base+");
        // "BASE" has the same four bytes as "base", so this row is caught by the content check and
        // not by a size change.
        QTest::newRow("rewritten, same size")
            << QStringLiteral("printf BASE > %1") << QStringLiteral("Remote file changed; save cancelled.")
            << QByteArray("BASE");
        // The target becomes a link to "other", so reading it yields "other" and the link itself
        // stays as t.txt.
        QTest::newRow("replaced by a link")
            << QStringLiteral("rm %1 && ln -s other %1")
            << QStringLiteral("Original file was removed or replaced.") << QByteArray("other");
        // The target is gone, so only "other" stays in the folder.
        QTest::newRow("removed") << QStringLiteral("rm %1")
                                 << QStringLiteral("Original file was removed or replaced.") << QByteArray();
    }

    void changeBetweenCopyAndReplace()
    {
        QFETCH(QString, injection);
        QFETCH(QString, failure);
        QFETCH(QByteArray, left);
        const QString folder = RemoteFixture::makeFolder(m_user);
        const QString target = folder + QStringLiteral("/t.txt");
        RemoteFixture::writeFile(QFile::encodeName(target), "base", m_user);
        RemoteFixture::writeFile(QFile::encodeName(folder + QStringLiteral("/other")), "other", m_user);
        injectBeforeUpload(injection.arg(Paths::shell(target)));
        QCOMPARE(TestTasks::failureOf(m_service->saveTextFile(target, "mine", "base")), failure);
        QList<QByteArray> names = {"other"};
        // When the target was removed it is not listed, and only "other" must remain.
        if (RemoteFixture::exists(QFile::encodeName(target))) {
            QCOMPARE(RemoteFixture::readFile(QFile::encodeName(target)), left);
            names.append("t.txt");
        }
        verifyNoLeftovers(folder, names);
    }

    // The staged copy cannot take the owner of a file that belongs to someone else.
    void ownerCannotBeKept()
    {
        const QString folder = RemoteFixture::makeFolder(m_user);
        const QByteArray target = QFile::encodeName(folder + QStringLiteral("/theirs.txt"));
        // The file is owned by another user. Mode 0646 lets the test user write it, so the failure
        // comes from the owner step and not from a write.
        RemoteFixture::writeFile(target, "theirs", TestHosts::otherUser(), 0646);
        const QString ownerAndMode = RemoteFixture::ownerAndMode(target);
        const QString message =
            TestTasks::failureOf(m_service->saveTextFile(QFile::decodeName(target), "mine", "theirs"));
        // The message has two lines: the line from chown, which names the staged copy, and then
        // the service's own line.
        const QStringList lines = message.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith(QLatin1String("chown: ")) &&
                     lines[0].contains(QLatin1String(".pelvar-edit-")),
                 qPrintable(message));
        QCOMPARE(lines[1], QStringLiteral("Cannot retain original owner/group."));
        // The target's content, owner and mode are all unchanged, and the staged copy is gone.
        QCOMPARE(RemoteFixture::readFile(target), QByteArray("theirs"));
        QCOMPARE(RemoteFixture::ownerAndMode(target), ownerAndMode);
        verifyNoLeftovers(folder, {"theirs.txt"});
    }

    void copyRefusedInAFolderOfOthers()
    {
        const QString other = TestHosts::otherUser();
        // The folder belongs to the other user, so the test user cannot create the staged copy
        // inside it.
        const QString folder = RemoteFixture::makeFolder(other);
        const QByteArray target = QFile::encodeName(folder + QStringLiteral("/shared.txt"));
        // Mode 0666 makes the file itself writable, yet the save is still refused at the copy.
        RemoteFixture::writeFile(target, "shared", other, 0666);
        const QString message =
            TestTasks::failureOf(m_service->saveTextFile(QFile::decodeName(target), "mine", "shared"));
        QVERIFY2(message.startsWith(QLatin1String("cp: ")) &&
                     message.contains(QLatin1String("Permission denied")),
                 qPrintable(message));
        QCOMPARE(RemoteFixture::readFile(target), QByteArray("shared"));
        verifyNoLeftovers(folder, {"shared.txt"});
    }

    // The upload's batch line would be too long for sftp: the staged copy goes again.
    void uploadLineTooLong()
    {
        const QString folder = RemoteFixture::makeFolder(m_user);
        // A path about 2200 long; adding the batch line's fixed bytes to it exceeds sftp's line
        // limit.
        const QString target = RemoteFixture::pathOfLength(folder, 2200, m_user);
        RemoteFixture::writeFile(QFile::encodeName(target), "deep", m_user);
        QCOMPARE(TestTasks::failureOf(m_service->saveTextFile(target, "mine", "deep")),
                 QStringLiteral("路径过长，SFTP 无法传输。"));
        QCOMPARE(RemoteFixture::readFile(QFile::encodeName(target)), QByteArray("deep"));
        // Only the target's own name may remain in its parent folder, so the staged copy made
        // before the refusal was removed again.
        verifyNoLeftovers(Paths::parent(target), {QFile::encodeName(target.section(QLatin1Char('/'), -1))});
    }
};

PELVAR_TEST_MAIN(SshRemoteTextTest)
#include "tst_sshremotetext.moc"
