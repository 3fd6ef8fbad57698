/*
 * Tests the path helpers and atomic file writing against the real file system. It covers where the
 * support folder lives and that it is created owner-only, and recursive folder creation that
 * leaves existing parents alone. It also covers quoting names for a POSIX shell and for SFTP
 * commands, joining and parent lookup on remote paths, tilde expansion, and atomic writes that set
 * the requested mode. A temporary folder owned by the test object holds the files each case
 * creates. Modes are read back with stat so the exact permission bits are compared. Shell quoting
 * is also checked end to end by running /bin/sh.
 */
#include "AppError.h"
#include "AtomicFile.h"
#include "Paths.h"
#include "PlatformError.h"
#include "TestMain.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace {

// Returns the permission bits, including setuid, setgid and sticky, by masking st_mode with 07777.
// A failed stat yields 0, which no expected mode here equals, so a missing path fails the
// comparison instead of crashing.
unsigned modeOf(const QString& path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return 0;
    }
    return info.st_mode & 07777;
}

} // namespace

class PathsTest : public QObject
{
    Q_OBJECT

private:
    // Created with the test object and removed with it, so all cases share one folder; each case
    // uses its own file or folder name to avoid clashes.
    QTemporaryDir m_folder;

private Q_SLOTS:
    // XDG_DATA_HOME must be set for this to pass. The second check requires that value to contain
    // a space, so every case using the support folder runs on a path that needs quoting.
    void supportFollowsDataHome()
    {
        QCOMPARE(Paths::support(),
                 QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/PelvarSSH"));
        QVERIFY(Paths::support().contains(QLatin1Char(' ')));
    }

    void prepareCreatesWithOwnerOnlyMode()
    {
        Paths::prepare();
        // The second call runs on a folder that already exists; it must not throw and must leave
        // the mode at 0700.
        Paths::prepare();
        QCOMPARE(modeOf(Paths::support()), 0700u);
    }

    void makeFoldersKeepsExistingModes()
    {
        const QString existing = m_folder.filePath(QStringLiteral("open"));
        QVERIFY(QDir().mkdir(existing));
        // The mode is set explicitly because the result of mkdir depends on the umask, and the
        // test needs a known 0755 that differs from the requested 0700.
        QVERIFY(::chmod(QFile::encodeName(existing).constData(), 0755) == 0);
        const QString nested = existing + QStringLiteral("/a/b");
        // Only the missing components "a" and "a/b" take the given mode; the existing parent must
        // keep its 0755.
        Paths::makeFolders(nested, 0700);
        QCOMPARE(modeOf(existing), 0755u);
        QCOMPARE(modeOf(existing + QStringLiteral("/a")), 0700u);
        QCOMPARE(modeOf(nested), 0700u);
    }

    void makeFoldersOverAFileFails()
    {
        const QString file = m_folder.filePath(QStringLiteral("plain"));
        // A regular file now stands where a folder component is expected.
        AtomicFile::write(file, "x");
        // A path beneath a file and the file path itself must both throw PlatformError rather than
        // being treated as an existing folder.
        QVERIFY_EXCEPTION_THROWN(Paths::makeFolders(file + QStringLiteral("/sub"), 0700), PlatformError);
        QVERIFY_EXCEPTION_THROWN(Paths::makeFolders(file, 0700), PlatformError);
    }

    void quoting_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("expected");
        // The operation text selects which helper quoting() calls; the second string is only read
        // by join.
        auto row = [](const char* name, const char* op, const QString& a, const QString& b,
                      const QString& r) {
            QTest::newRow(name) << QString::fromUtf8(op) << a << b << r;
        };
        row("shell plain", "shell", QStringLiteral("abc"), {}, QStringLiteral("'abc'"));
        // Shell quoting wraps the text in single quotes and turns each apostrophe into '\''
        // (close, escaped apostrophe, reopen): it's becomes 'it' + \' + 's'.
        row("shell apostrophe", "shell", QStringLiteral("it's"), {}, QStringLiteral("'it'\\''s'"));
        row("shell lone apostrophe", "shell", QStringLiteral("'"), {}, QStringLiteral("''\\'''"));
        // A line feed stays literal inside single quotes, unlike in SFTP quoting.
        row("shell line feed", "shell", QStringLiteral("a\nb"), {}, QStringLiteral("'a\nb'"));
        // SFTP quoting uses double quotes and escapes only double quotes and backslashes;
        // apostrophes, $ and non-ASCII text pass through unchanged.
        row("sftp double quote", "sftp", QStringLiteral("say \"hi\""), {},
            QStringLiteral("\"say \\\"hi\\\"\""));
        row("sftp backslash", "sftp", QStringLiteral("a\\b"), {}, QStringLiteral("\"a\\\\b\""));
        row("sftp keeps the rest", "sftp", QStringLiteral("it's $HOME 文件"), {},
            QStringLiteral("\"it's $HOME 文件\""));
        // Join adds one slash without trimming: "/" + "etc" gives "/etc", "/tmp/" keeps its slash
        // and gives "/tmp//a.txt", and an empty base gives "/a.txt".
        row("join root", "join", QStringLiteral("/"), QStringLiteral("etc"), QStringLiteral("/etc"));
        row("join trailing slash", "join", QStringLiteral("/tmp/"), QStringLiteral("a.txt"),
            QStringLiteral("/tmp//a.txt"));
        row("join empty", "join", QString(), QStringLiteral("a.txt"), QStringLiteral("/a.txt"));
        row("join folder", "join", QStringLiteral("/home/u"), QStringLiteral("b/c"),
            QStringLiteral("/home/u/b/c"));
        // Parent ignores a trailing slash and falls back to "/" for top-level, relative, empty and
        // root inputs.
        row("parent trailing slash", "parent", QStringLiteral("/home/u/"), {}, QStringLiteral("/home"));
        row("parent of top", "parent", QStringLiteral("/home"), {}, QStringLiteral("/"));
        row("parent relative", "parent", QStringLiteral("a.txt"), {}, QStringLiteral("/"));
        row("parent empty", "parent", QString(), {}, QStringLiteral("/"));
        row("parent root", "parent", QStringLiteral("/"), {}, QStringLiteral("/"));
        row("parent nested", "parent", QStringLiteral("/srv/app/conf.txt"), {}, QStringLiteral("/srv/app"));
    }

    void quoting()
    {
        QFETCH(QString, operation);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, expected);
        QString result;
        if (operation == QLatin1String("shell")) {
            result = Paths::shell(first);
        } else if (operation == QLatin1String("sftp")) {
            result = Paths::sftp(first);
        } else if (operation == QLatin1String("join")) {
            result = Paths::join(first, second);
        } else {
            result = Paths::parent(first);
        }
        QCOMPARE(result, expected);
    }

    void sftpRefusesLineBreaksAndNul_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("line feed") << QStringLiteral("a\nb");
        QTest::newRow("carriage return") << QStringLiteral("a\rb");
        // A one-character string holding NUL, not an empty string.
        QTest::newRow("nul") << QString(QChar(0));
    }

    // These characters cannot be quoted for SFTP, so sftp must throw AppError with this exact
    // message; QFAIL fires if it returns.
    void sftpRefusesLineBreaksAndNul()
    {
        QFETCH(QString, text);
        try {
            Paths::sftp(text);
            QFAIL("accepted");
        } catch (const AppError& error) {
            QCOMPARE(error.description(), QStringLiteral("SFTP 传输暂不支持文件名中的换行或空字符。"));
        }
    }

    void shellQuotingSurvivesARealShell_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("apostrophes") << QStringLiteral("it's 'quoted'");
        // Command substitution, globbing, redirection and backslashes must all reach printf as
        // literal text.
        QTest::newRow("metacharacters") << QStringLiteral("$(id) `id` ; | & > < * ? ~ \\ \"");
        QTest::newRow("line breaks") << QStringLiteral("a\nb\r\nc");
        QTest::newRow("leading dash") << QStringLiteral("-n");
        QTest::newRow("empty") << QString();
        QTest::newRow("chinese") << QStringLiteral("文件 名");
    }

    // printf %s writes its argument as is, with no added newline and no escape handling, so the
    // output must equal the input byte for byte. A leading "-n" comes after the format, so it is
    // printed, and the empty row must print nothing.
    void shellQuotingSurvivesARealShell()
    {
        QFETCH(QString, text);
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("printf %s ") + Paths::shell(text)});
        // Ten seconds is generous; a hang means the quoted text left the shell waiting for more
        // input.
        QVERIFY(shell.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), text);
    }

    void expandTilde()
    {
        // "~" alone and a "~/" prefix use the home folder.
        QCOMPARE(Paths::expandTilde(QStringLiteral("~")), QDir::homePath());
        QCOMPARE(Paths::expandTilde(QStringLiteral("~/.ssh/id")),
                 QDir::homePath() + QStringLiteral("/.ssh/id"));
        // "~user" is resolved through the account database, so this expects root's home to be
        // /root on the test machine.
        QCOMPARE(Paths::expandTilde(QStringLiteral("~root/x")), QStringLiteral("/root/x"));
        // An unknown user leaves the text unchanged rather than failing.
        QCOMPARE(Paths::expandTilde(QStringLiteral("~no-such-user-here/x")),
                 QStringLiteral("~no-such-user-here/x"));
        // Only a leading tilde is expanded.
        QCOMPARE(Paths::expandTilde(QStringLiteral("/a/~/b")), QStringLiteral("/a/~/b"));
    }

    void atomicWriteGivesTheModeBeforeTheRename_data()
    {
        QTest::addColumn<unsigned>("mode");
        QTest::newRow("secret") << 0600u;
        QTest::newRow("script") << 0700u;
    }

    void atomicWriteGivesTheModeBeforeTheRename()
    {
        QFETCH(unsigned, mode);
        // The file name carries the mode in octal ("target 600", "target 700"), so each row writes
        // its own file.
        const QString path = m_folder.filePath(QStringLiteral("target %1").arg(mode, 0, 8));
        // The file first exists with 0644, so the second write must replace an existing mode with
        // the requested one.
        AtomicFile::write(path, "old", 0644);
        AtomicFile::write(path, "new", mode);
        QCOMPARE(modeOf(path), mode);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("new"));
        // No hidden file whose name contains ".target" may remain beside the target once both
        // writes are done.
        QCOMPARE(
            QDir(m_folder.path()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".target")),
            QStringList());
    }

    void atomicWriteKeepsAnExistingModeWhenNoneIsGiven()
    {
        const QString path = m_folder.filePath(QStringLiteral("keep"));
        AtomicFile::write(path, "a", 0640);
        // With no mode given, rewriting an existing file keeps its 0640 rather than applying a
        // default.
        AtomicFile::write(path, "b");
        QCOMPARE(modeOf(path), 0640u);
    }

    void atomicWriteIntoAMissingFolderFails()
    {
        // The write does not create the missing parent folder and must throw PlatformError.
        QVERIFY_EXCEPTION_THROWN(AtomicFile::write(m_folder.filePath(QStringLiteral("missing/x")), "a"),
                                 PlatformError);
    }
};

// The moc output is included below because this class declares Q_OBJECT inside a .cpp file rather
// than a header.
PELVAR_TEST_MAIN(PathsTest)
#include "tst_paths.moc"
