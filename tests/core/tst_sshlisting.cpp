/*
 * Tests SSHService's directory listing from both ends: the exact text of the listing script, the
 * parser of its NUL-separated reply, and live listings on the loopback sshd. The script changes
 * into the folder and prints a marker and the folder. It then runs either a single GNU find or,
 * failing that, a loop that runs stat on each entry. Shell functions put in front of the script
 * stand in for a server without GNU find or stat, or for entries that vanish while the folder is
 * read. Both routes must give the same entries, leave out what cannot be examined and otherwise
 * fail with the server's words. The existence probe and a failed login come last.
 */
#include "AppError.h"
#include "ChurningFolder.h"
#include "DeadMount.h"
#include "Paths.h"
#include "RemoteFixture.h"
#include "SSHService.h"
#include "TestHosts.h"
#include "TestMain.h"
#include "TestTasks.h"

#include <QMap>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

namespace {

// The parser's messages for a reply it does not recognise, for one cut short or malformed, and for
// an unreadable size-and-time field; the tests compare against these texts exactly.
const QString kUnrecognised =
    QStringLiteral("服务器返回了无法识别的目录信息。需要支持 shell 和 stat 的 Linux/macOS 服务器。");
const QString kIncomplete = QStringLiteral("目录数据不完整。");
const QString kUnreadableInfo = QStringLiteral("无法读取文件属性。");

QByteArray marker()
{
    // The explicit length keeps the trailing NUL: the 14 marker characters plus one.
    return QByteArray("PELVAR_LIST_V1\0", 15);
}

// One record of the reply: name, kind, link and info, each ending in NUL.
QByteArray record(const QByteArray& name, const QByteArray& kind, const QByteArray& link,
                  const QByteArray& info)
{
    QByteArray bytes;
    for (const QByteArray& field : {name, kind, link, info}) {
        bytes += field;
        bytes += '\0';
    }
    return bytes;
}

// A reply is the marker, the directory and its NUL, then the records back to back.
QByteArray reply(const QByteArray& directory, const QByteArray& records = {})
{
    return marker() + directory + '\0' + records;
}

// Gives "path|d or f|link or -|size|milliseconds since the epoch"; with withSize false a "*"
// stands where the size depends on the file system.
QString describe(const FileEntry& entry, bool withSize = true)
{
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(entry.path, entry.directory ? QStringLiteral("d") : QStringLiteral("f"),
             entry.symlink ? QStringLiteral("link") : QStringLiteral("-"),
             withSize ? QString::number(entry.size) : QStringLiteral("*"),
             QString::number(entry.modified.toMSecsSinceEpoch()));
}

QStringList describeAll(const QList<FileEntry>& entries)
{
    QStringList lines;
    for (const FileEntry& entry : entries) {
        lines << describe(entry);
    }
    return lines;
}

// The login folder, as the listing script changes into it.
const QString kHomeOperand = QStringLiteral("\"$HOME\"");

// LC_ALL=C fixes the tools' output format, and a failed cd ends the script with status 1, so cd's
// own error becomes the message; $PWD keeps the logical path, so a folder reached through a link
// is reported under that link.
QString scriptHead(const QString& operand)
{
    return QStringLiteral("LC_ALL=C; export LC_ALL\ncd -- ") + operand + QStringLiteral(R"( || exit 1
printf 'PELVAR_LIST_V1\000%s\000' "$PWD"
)");
}

// Only with GNU find, and only if find can examine the folder itself, one find prints every
// record: its output goes straight out through fd 3 while its errors are caught in err. A clean
// run exits at once. Otherwise every error line must be a complaint about an entry ("find:
// './...") for the run to stand, and any other line prints all of err and fails. %Y gives the kind
// after following links, so a link to a folder reads as d.
const QString kFindBranch = QStringLiteral(
    R"(case $(find --version 2>/dev/null) in *'(GNU findutils)'*)
  find . -maxdepth 0 -empty >/dev/null 2>&1 && {
    { err=$(find . -mindepth 1 -maxdepth 1 -ignore_readdir_race \( -type l -printf '%f\000%Y\0001\000%s %Ts\000' )"
    R"(-o -type d -printf '%f\000d\0000\000%s %Ts\000' -o -printf '%f\000f\0000\000%s %Ts\000' \) )"
    R"(2>&1 >&3 3>&-); } 3>&1 && exit 0
    while IFS= read -r line; do
      case $line in "find: './"*) ;; *) printf '%s\n' "$err" >&2; exit 1;; esac
    done <<EOF
$err
EOF
    exit 0
  };;
esac
)");

// One stat per entry: what a server without GNU find runs.
const QString kLoop = QStringLiteral(R"(for p in "$PWD"/.[!.]* "$PWD"/..?* "$PWD"/*; do
  [ -e "$p" ] || [ -L "$p" ] || continue
  kind=f; [ ! -d "$p" ] || kind=d
  link=0; [ ! -L "$p" ] || link=1
  info=$(stat -c '%s %Y' -- "$p" 2>&1) || case $info in
    *': No such file or directory') continue;;
    *) info=$(stat -f '%z %m' "$p") || { [ -e "$p" ] || [ -L "$p" ] || continue; exit 1; };;
  esac
  printf '%s\000%s\000%s\000%s\000' "${p##*/}" "$kind" "$link" "$info"
done)");

// Put before a listing script (on its first line, so the shell's messages keep their line numbers),
// these make the remote shell act as a server without GNU find (its find refuses --version and
// -printf, as BSD's does) or without a usable stat.
const QString kNoGnuFind =
    QStringLiteral(R"(find() { for a; do case $a in --version|-printf) )"
                   R"(printf 'find: %s: unknown primary or operator\n' "$a" >&2; return 1;; esac; done; )"
                   R"(command find "$@"; }; )");
// Any call to stat fails with a known text, so a listing that still succeeds never used stat.
const QString kNoStat = QStringLiteral("stat() { echo 'stat was asked' >&2; return 1; }; ");
// stat deletes an entry whose name begins with "victim" just before it looks at it: the entry was
// there when the loop tested it and is gone when stat examines it.
const QString kStatAfterVictimGone =
    QStringLiteral(R"(stat() { for a; do :; done; case ${a##*/} in victim*) rm -rf -- "$a";; esac; )"
                   R"(command stat "$@"; }; )");
// As that, and the victim is made again, of its own kind, right after stat looked.
const QString kStatAfterVictimGoneAndBack = QStringLiteral(
    R"(stat() { for a; do :; done; case ${a##*/} in victim*) rm -rf -- "$a";; esac; command stat "$@"; )"
    R"(s=$?; case ${a##*/} in victim-file) : > "$a";; victim-folder) mkdir -- "$a";; victim-link) )"
    R"(ln -s keep "$a";; esac; return $s; }; )");

// find lists for real and then complains with the text (a printf format) and fails, as find does for
// entries it could not examine.
QString findThatComplains(const QString& complaint)
{
    // The complaint is passed through Paths::shell as one quoted argument, so its \n escapes reach
    // printf as written; only the find call carrying -printf (the listing itself, not the
    // --version or -empty probes) complains.
    return QStringLiteral(R"(find() { command find "$@" || return; for a; do case $a in -printf) printf )") +
           Paths::shell(complaint) + QStringLiteral(R"( >&2; return 1;; esac; done; }; )");
}

// Files of the fixture folder: each holds its own name.
const QList<QByteArray> kFiles = {".x",   "..x",         "-lead",       "with space",    "line\nfeed",
                                  "dq\"", "back\\slash", "apo'strophe", "\xff\xfe name", "a[1].txt",
                                  "*",    "$HOME"};

// A folder with every kind of entry a listing must carry: hidden names, names with a line feed,
// quotes, a leading dash or bytes that are not UTF-8; folders that cannot be read or entered; links
// that dangle, loop, lead to a folder or cannot be followed; a pipe; times with a fraction of a
// second and before 1970.
QString makeFixtureFolder(const QString& user)
{
    // Each file holds its own name, so its size equals the name's length in bytes.
    const QString folder = RemoteFixture::makeFolder(user);
    const QByteArray f = QFile::encodeName(folder);
    for (const QByteArray& name : kFiles) {
        RemoteFixture::writeFile(f + '/' + name, name, user);
    }
    // Sets both access and modification times: whole seconds, 1234567890.75 s, and -2 + 0.5 = -1.5
    // s, which is before 1970.
    const timespec whole[2] = {{1234567890, 0}, {1234567890, 0}};
    const timespec fraction[2] = {{1234567890, 750000000}, {1234567890, 750000000}};
    const timespec before1970[2] = {{-2, 500000000}, {-2, 500000000}};
    if (::utimensat(AT_FDCWD, (f + "/with space").constData(), whole, 0) != 0 ||
        ::utimensat(AT_FDCWD, (f + "/-lead").constData(), fraction, 0) != 0 ||
        ::utimensat(AT_FDCWD, (f + "/.x").constData(), before1970, 0) != 0) {
        throw std::runtime_error("utimensat failed");
    }
    RemoteFixture::makeDirectory(f + "/sub", user);
    RemoteFixture::writeFile(f + "/sub/inner", "in", user);
    RemoteFixture::makeDirectory(f + "/empty", user);
    RemoteFixture::makeDirectory(f + "/it's dir", user);
    RemoteFixture::makeLink("missing-target", f + "/dangling", user);
    RemoteFixture::makeLink("sub", f + "/linkdir", user);
    RemoteFixture::makeLink("loop", f + "/loop", user);
    RemoteFixture::makeFifo(f + "/pipe", user);
    // 0300 allows entering and writing but not reading the names inside; the 0600 folder below can
    // be read but not entered.
    RemoteFixture::makeDirectory(f + "/noread", user, 0300);
    RemoteFixture::writeFile(f + "/noread/secret", "s", user);
    RemoteFixture::makeDirectory(f + "/noenter", user, 0600);
    // Two links through the folder that cannot be entered: one to the folder itself, which still
    // reads as a folder, and one into it, which cannot be followed.
    RemoteFixture::makeLink("noenter", f + "/to-noenter", user);
    RemoteFixture::makeLink("noenter/inner", f + "/into-noenter", user);
    return folder;
}

// The service and the script are taken by value, so the coroutine frame owns its copies while it
// waits on the remote run.
QCoro::Task<SSHService::Listing> listingThrough(SSHService service, QString script)
{
    const QByteArray reply = co_await service.execute(std::move(script));
    co_return SSHService::parseListing(reply);
}

// The listing as lines (the directory first, then one line per entry), or its failure.
QStringList outcomeOf(QCoro::Task<SSHService::Listing> task)
{
    // A failure becomes a single "failed: " line, so a success and a failure compare like any two
    // outcomes.
    try {
        const SSHService::Listing listing = TestTasks::wait(std::move(task));
        return QStringList{listing.directory} + describeAll(listing.entries);
    } catch (const AppError& error) {
        return {QStringLiteral("failed: ") + error.message()};
    }
}

} // namespace

// The listing script, its reply and the existence probe.
class SshListingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listingScriptForm_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("operand");
        QTest::newRow("login folder") << QString() << kHomeOperand;
        QTest::newRow("path with a quote")
            << QStringLiteral("/srv/it's") << QStringLiteral("'/srv/it'\\''s'");
    }

    void listingScriptForm()
    {
        QFETCH(QString, path);
        QFETCH(QString, operand);
        // The script is exactly the head, the find branch and the loop, in that order.
        QCOMPARE(SSHService::listingScript(path), scriptHead(operand) + kFindBranch + kLoop);
        // Without GNU find the loop runs: the per-entry script, byte for byte.
        QCOMPARE((scriptHead(operand) + kLoop).toUtf8().size(), 517 + operand.toUtf8().size());
    }

    void parses_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QStringList>("entries");
        // An empty folder is the header alone, with no records.
        QTest::newRow("empty folder") << reply("/srv") << QStringLiteral("/srv") << QStringList();
        // The banner's own NULs and a marker followed by a space do not match; parsing starts at
        // the real marker.
        QTest::newRow("banner with NUL bytes and a cut marker before it")
            << QByteArray("Welcome\0\x01PELVAR_LIST_V1 \0", 25) +
                   reply("/srv", record("a", "f", "0", "3 100"))
            << QStringLiteral("/srv") << QStringList{QStringLiteral("/srv/a|f|-|3|100000")};
        // Trailing bytes with no NUL after them are dropped, and the directory keeps its trailing
        // slash.
        QTest::newRow("bytes after the last NUL")
            << reply("/srv/", "junk") << QStringLiteral("/srv/") << QStringList();
        // Under "/" the entry's path is "/etc", not "//etc"; the time of 1 s becomes 1000 ms.
        QTest::newRow("root folder") << reply("/", record("etc", "d", "0", "4096 1")) << QStringLiteral("/")
                                     << QStringList{QStringLiteral("/etc|d|-|4096|1000")};
        // Size and time are split on runs of spaces, and the time may carry a sign, a fraction or
        // an exponent: "+7 1.5" gives size 7 and 1500 ms, ".25E+1" is 2.5 s or 2500 ms, and 1e-400
        // underflows to 0.
        QTest::newRow("spaces, signs, fractions and exponents")
            << reply("/s", record("a", "f", "0", "  12   5 ") + record("b", "f", "0", "+7 1.5") +
                               record("c", "f", "0", "-1 -2") + record("d", "f", "0", "0 1e3") +
                               record("e", "f", "0", "0 .25E+1") + record("f", "f", "0", "0 1e-400"))
            << QStringLiteral("/s")
            << QStringList{QStringLiteral("/s/a|f|-|12|5000"),  QStringLiteral("/s/b|f|-|7|1500"),
                           QStringLiteral("/s/c|f|-|-1|-2000"), QStringLiteral("/s/d|f|-|0|1000000"),
                           QStringLiteral("/s/e|f|-|0|2500"),   QStringLiteral("/s/f|f|-|0|0")};
        // Only "d" marks a folder and only "1" marks a link; any other text gives a plain file
        // that is not a link.
        QTest::newRow("other kind and link texts count as false")
            << reply("/s", record("x", "dir", "yes", "1 1")) << QStringLiteral("/s")
            << QStringList{QStringLiteral("/s/x|f|-|1|1000")};
        QTest::newRow("link flags") << reply("/s",
                                             record("l", "d", "1", "3 0") + record("m", "f", "1", "7 0"))
                                    << QStringLiteral("/s")
                                    << QStringList{QStringLiteral("/s/l|d|link|3|0"),
                                                   QStringLiteral("/s/m|f|link|7|0")};
        // Bytes that are not UTF-8, in the directory or in a name, become U+FFFD.
        QTest::newRow("names that are not UTF-8 are repaired")
            << reply("/d\xff", record("caf\xe9", "f", "0", "1 1")) << QStringLiteral("/d\uFFFD")
            << QStringList{QStringLiteral("/d\uFFFD/caf\uFFFD|f|-|1|1000")};
        QTest::newRow("byte-order marks in a name are kept, two of them too")
            << reply("/s", record("\xEF\xBB\xBF\xEF\xBB\xBF"
                                  "a",
                                  "f", "0", "1 1"))
            << QStringLiteral("/s") << QStringList{QStringLiteral("/s/\uFEFF\uFEFFa|f|-|1|1000")};
        // Folders come first, then the rest in natural, case-insensitive order: a, B, file2, then
        // file10.
        QTest::newRow("directories first, then natural order")
            << reply("/s", record("file10", "f", "0", "0 0") + record("file2", "f", "0", "0 0") +
                               record("B", "f", "0", "0 0") + record("a", "f", "0", "0 0") +
                               record("z", "d", "0", "0 0"))
            << QStringLiteral("/s")
            << QStringList{QStringLiteral("/s/z|d|-|0|0"), QStringLiteral("/s/a|f|-|0|0"),
                           QStringLiteral("/s/B|f|-|0|0"), QStringLiteral("/s/file2|f|-|0|0"),
                           QStringLiteral("/s/file10|f|-|0|0")};
    }

    void parses()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, directory);
        QFETCH(QStringList, entries);
        const SSHService::Listing listing = SSHService::parseListing(reply);
        QCOMPARE(listing.directory, directory);
        QCOMPARE(describeAll(listing.entries), entries);
        for (const FileEntry& entry : listing.entries) {
            // Every time comes back as UTC.
            QCOMPARE(entry.modified.timeSpec(), Qt::UTC);
        }
    }

    // The entry tells a name repaired from bytes that were not UTF-8 from one that holds U+FFFD itself.
    void repairedNamesAreMarked_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("repaired");
        QTest::newRow("plain") << QByteArray("plain") << QStringLiteral("plain") << false;
        // A real U+FFFD in valid UTF-8 looks the same as a repaired byte but is not marked as
        // repaired.
        QTest::newRow("U+FFFD itself") << QByteArray("a\xEF\xBF\xBD") << QStringLiteral("a\uFFFD") << false;
        QTest::newRow("invalid byte") << QByteArray("a\xff") << QStringLiteral("a\uFFFD") << true;
        // Each undecodable byte here becomes one U+FFFD: two for the cut three-byte sequence and
        // three for the encoded surrogate.
        QTest::newRow("cut sequence") << QByteArray("a\xE6\x96") << QStringLiteral("a\uFFFD\uFFFD") << true;
        QTest::newRow("surrogate") << QByteArray("a\xED\xA0\x80") << QStringLiteral("a\uFFFD\uFFFD\uFFFD")
                                   << true;
    }

    void repairedNamesAreMarked()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        QFETCH(bool, repaired);
        const SSHService::Listing listing =
            SSHService::parseListing(reply("/s", record(name, "f", "0", "1 1")));
        QCOMPARE(listing.entries.size(), 1);
        QCOMPARE(listing.entries[0].name, shown);
        QCOMPARE(listing.entries[0].nameRepaired, repaired);
    }

    void refuses_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        const QByteArray good = record("ok", "f", "0", "1 1");
        QTest::newRow("empty reply") << QByteArray() << kUnrecognised;
        // The marker must be followed by its NUL and must match in case.
        QTest::newRow("marker without its NUL") << QByteArray("PELVAR_LIST_V1/srv") << kUnrecognised;
        QTest::newRow("lower-case marker") << QByteArray("pelvar_list_v1\0/srv\0", 20) << kUnrecognised;
        // n = 1: only one field follows the marker.
        QTest::newRow("only the directory, no NUL (n = 1)") << marker() + "/srv" << kIncomplete;
        QTest::newRow("nothing after the marker") << marker() << kIncomplete;
        // The directory must be absolute and non-empty.
        QTest::newRow("relative directory") << reply(".") << kIncomplete;
        QTest::newRow("empty directory") << reply("") << kIncomplete;
        const QByteArray shortRecord("b\0f\0"
                                     "0\0",
                                     6);
        // Every record needs all four fields; a leftover field ending in NUL makes the reply
        // incomplete, unlike bare bytes after the last NUL.
        QTest::newRow("short last record") << reply("/s", good + shortRecord) << kIncomplete;
        QTest::newRow("one field too many") << reply("/s", good + QByteArray("x\0", 2)) << kIncomplete;
        // A name must stay inside the listed folder.
        QTest::newRow("empty name") << reply("/s", record("", "f", "0", "1 1")) << kIncomplete;
        // Names such as ".", ".." or any name holding a slash would point outside the listed
        // folder.
        QTest::newRow("name .") << reply("/s", record(".", "d", "0", "1 1")) << kIncomplete;
        QTest::newRow("name ..") << reply("/s", good + record("..", "d", "0", "1 1")) << kIncomplete;
        QTest::newRow("name with a slash")
            << reply("/s", record("../../etc", "f", "0", "1 1")) << kIncomplete;
        QTest::newRow("name /") << reply("/s", record("/", "f", "0", "1 1")) << kIncomplete;
        // The info must be exactly a size and a time separated by spaces only: no tab or line
        // feed, an integer size within qint64, and a finite decimal time of bounded size. 1e300
        // and -1e17 are out of range, and hex, inf, nan, a comma or a lone sign are not numbers at
        // all.
        const QList<QByteArray> badInfos = {"12",
                                            "1 2 3",
                                            "1\t2",
                                            "1.5 2",
                                            "+ 2",
                                            "- 2",
                                            "",
                                            "  ",
                                            "1 inf",
                                            "1 nan",
                                            "1 -inf",
                                            "1 1e300",
                                            "1 -1e17",
                                            "1 0x10",
                                            "1 1e",
                                            "1 .",
                                            "1 +",
                                            "1 2\n",
                                            "\t1 2",
                                            "1 1,5",
                                            "1e3 1",
                                            "0x1 1",
                                            "9223372036854775808 1",
                                            "1 1e400",
                                            " 1 2x"};
        for (const QByteArray& info : badInfos) {
            // The row name shows line feeds and tabs escaped, so each bad info gets a readable and
            // distinct name.
            QTest::newRow(
                ("info \"" + QByteArray(info).replace('\n', "\\n").replace('\t', "\\t") + "\"").constData())
                << reply("/s", good + record("x", "f", "0", info)) << kUnreadableInfo;
        }
    }

    void refuses()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        try {
            SSHService::parseListing(reply);
            QFAIL("the reply was accepted");
        } catch (const AppError& error) {
            QCOMPARE(error.message(), message);
        }
    }

    void limits()
    {
        // The qint64 bounds are both accepted as sizes, and a negative fractional time keeps its
        // fraction: -1.5 s is -1500 ms.
        const auto largest =
            SSHService::parseListing(reply("/s", record("x", "f", "0", "9223372036854775807 -1.5")));
        QCOMPARE(largest.entries.value(0).size, std::numeric_limits<qint64>::max());
        QCOMPARE(largest.entries.value(0).modified.toMSecsSinceEpoch(), -1500);
        const auto smallest =
            SSHService::parseListing(reply("/s", record("x", "f", "0", "-9223372036854775808 0")));
        QCOMPARE(smallest.entries.value(0).size, std::numeric_limits<qint64>::min());
    }

    // Every name the server can hold comes back unchanged (only bytes that are not UTF-8 are repaired).
    void listsTheFixture()
    {
        const QString folder = makeFixtureFolder(TestHosts::passwordUser());

        const SSHService service = RemoteFixture::trusted(TestHosts::passwordServer());
        const SSHService::Listing listing = TestTasks::wait(service.list(folder));
        QCOMPARE(listing.directory, folder);

        QStringList expected;
        for (const QByteArray& name : kFiles) {
            const QString text = QString::fromUtf8(name); // repairs the non-UTF-8 name like the parser
            expected << QStringLiteral("%1|f|-|%2").arg(folder + QLatin1Char('/') + text).arg(name.size());
        }
        // A link reports its own size, the length of its target text ("missing-target" is 14), and
        // the kind of what it leads to; a link that cannot be followed, like into-noenter, reads
        // as a file.
        expected << folder + QStringLiteral("/dangling|f|link|14")
                 << folder + QStringLiteral("/linkdir|d|link|3") << folder + QStringLiteral("/loop|f|link|4")
                 << folder + QStringLiteral("/pipe|f|-|0") << folder + QStringLiteral("/to-noenter|d|link|7")
                 << folder + QStringLiteral("/into-noenter|f|link|13");
        // Folder sizes depend on the file system, so only the kind and the link flag are compared.
        for (const QString& dir : {QStringLiteral("sub"), QStringLiteral("empty"), QStringLiteral("it's dir"),
                                   QStringLiteral("noread"), QStringLiteral("noenter")}) {
            expected << folder + QLatin1Char('/') + dir + QStringLiteral("|d|-|*");
        }
        QStringList got;
        bool filesStarted = false;
        for (const FileEntry& entry : listing.entries) {
            QCOMPARE(entry.path, Paths::join(folder, entry.name));
            QVERIFY2(!(filesStarted && entry.directory), "directories come first");
            filesStarted = !entry.directory;
            // Fields 0 to 3 drop the time and only plain folders hide their size; the check above
            // enforces the folders-first order entry by entry.
            got << describe(entry, !entry.directory || entry.symlink).section(QLatin1Char('|'), 0, 3);
        }
        expected.sort();
        got.sort();
        QCOMPARE(got, expected);
        // Whole seconds, as the server counts them (a time before 1970 rounds down).
        const QMap<QString, qint64> seconds = {{QStringLiteral("with space"), 1234567890},
                                               {QStringLiteral("-lead"), 1234567890},
                                               {QStringLiteral(".x"), -2}};
        // Times arrive in whole seconds: 1234567890.75 gives 1234567890, and -1.5 gives -2.
        for (const FileEntry& entry : listing.entries) {
            if (seconds.contains(entry.name)) {
                QCOMPARE(entry.modified, QDateTime::fromSecsSinceEpoch(seconds.value(entry.name), Qt::UTC));
            }
        }

        // A folder that cannot be read lists as empty instead of failing.
        QCOMPARE(describeAll(TestTasks::wait(service.list(folder + QStringLiteral("/noread"))).entries),
                 QStringList());
        const SSHService::Listing quoted =
            TestTasks::wait(service.list(folder + QStringLiteral("/it's dir")));
        QCOMPARE(quoted.directory, folder + QStringLiteral("/it's dir"));
        QVERIFY(quoted.entries.isEmpty());
        // Through a link, the reported directory keeps the link's path and the entries are joined
        // under it.
        const SSHService::Listing viaLink =
            TestTasks::wait(service.list(folder + QStringLiteral("/linkdir")));
        QCOMPARE(viaLink.directory, folder + QStringLiteral("/linkdir"));
        QCOMPARE(describeAll(viaLink.entries).value(0).section(QLatin1Char('|'), 0, 0),
                 folder + QStringLiteral("/linkdir/inner"));

        // A folder that cannot be entered, and a plain file, both fail in cd with cd's own words.
        const QString refused = TestTasks::failureOf(service.list(folder + QStringLiteral("/noenter")));
        QVERIFY2(refused.contains(QLatin1String("cd")) && refused.contains(QLatin1String("noenter")),
                 qPrintable(refused));
        const QString notFolder = TestTasks::failureOf(service.list(folder + QStringLiteral("/with space")));
        QVERIFY2(notFolder.contains(QLatin1String("cd")), qPrintable(notFolder));
    }

    // One find where the server has GNU find, one stat per entry where it has not: the same listing,
    // entry for entry, and the same failure.
    void findAndLoopAgree_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("the fixture folder") << QString();
        QTest::newRow("folder that cannot be read") << QStringLiteral("noread");
        QTest::newRow("folder through a link") << QStringLiteral("linkdir");
        QTest::newRow("folder with a quote") << QStringLiteral("it's dir");
        QTest::newRow("folder that cannot be entered") << QStringLiteral("noenter");
        QTest::newRow("a file") << QStringLiteral("with space");
    }

    void findAndLoopAgree()
    {
        QFETCH(QString, entry);
        const QString folder = makeFixtureFolder(TestHosts::passwordUser());
        const QString path = entry.isEmpty() ? folder : folder + QLatin1Char('/') + entry;
        const SSHService service = RemoteFixture::trusted(TestHosts::passwordServer());
        // The same script text runs unchanged, with find disabled so the loop runs, and with stat
        // disabled so that only find can succeed; all three outcomes must match.
        const QString script = SSHService::listingScript(path);

        const QStringList viaList = outcomeOf(service.list(path));
        QCOMPARE(outcomeOf(listingThrough(service, kNoGnuFind + script)), viaList);
        // The find took every record: stat was never asked.
        QCOMPARE(outcomeOf(listingThrough(service, kNoStat + script)), viaList);
        if (entry.isEmpty()) {
            // One line for the directory, one for each fixture file, and 11 for sub, empty, it's
            // dir, noread, noenter, dangling, linkdir, loop, pipe, to-noenter and into-noenter.
            QCOMPARE(viaList.size(), 1 + kFiles.size() + 11);
            // The stand-ins do bite: without either, the listing fails.
            QCOMPARE(outcomeOf(listingThrough(service, kNoStat + kNoGnuFind + script)),
                     QStringList{QStringLiteral("failed: stat was asked")});
        }
    }

    // Another program keeps deleting and making entries of every kind while the folder is listed:
    // each listing succeeds with what was there, through find and through the loop.
    void entriesThatComeAndGoAreLeftOut_data()
    {
        QTest::addColumn<QString>("standIn");
        QTest::addColumn<int>("listings");
        QTest::addColumn<bool>("kindsChecked");
        // Through find the kinds are checked too; through the loop only the names are checked.
        QTest::newRow("one find") << QString() << ChurningFolder::listings(10) << true;
        // Its several looks at one entry can meet two makings of it: only names are asked.
        QTest::newRow("one stat per entry") << kNoGnuFind << ChurningFolder::listings(4) << false;
    }

    void entriesThatComeAndGoAreLeftOut()
    {
        QFETCH(QString, standIn);
        QFETCH(int, listings);
        QFETCH(bool, kindsChecked);
        const QString folder = RemoteFixture::makeFolder(TestHosts::passwordUser());
        const SSHService service = RemoteFixture::trusted(TestHosts::passwordServer());
        const QString script = standIn + SSHService::listingScript(folder);
        const ChurningFolder churning(folder, 200, 300);
        const qint64 changesBefore = churning.changes();
        int withChurning = 0;
        for (int i = 0; i < listings; ++i) {
            SSHService::Listing listing;
            try {
                listing = TestTasks::wait(listingThrough(service, script));
            } catch (const Error& error) {
                QFAIL(qPrintable(QStringLiteral("listing %1 failed: %2").arg(i).arg(error.description())));
            }
            QCOMPARE(listing.directory, folder);
            const QString wrong =
                churning.mismatch(listing.entries, kindsChecked ? ChurningFolder::ChurningKinds::Checked
                                                                : ChurningFolder::ChurningKinds::NamesOnly);
            QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("listing %1: %2").arg(i).arg(wrong)));
            // Counts the listings that caught at least one churned entry, which shows the race was
            // really met.
            withChurning += churning.churningIn(listing.entries) > 0 ? 1 : 0;
        }
        // The entries did come and go while the folder was listed.
        QVERIFY(churning.changes() > changesBefore + 1000);
        QVERIFY(withChurning > 0);
    }

    // The loop tested the entry and found it; by the time stat looks, it is gone: it is left out, also
    // when it is made again right after.
    void anEntryGoneBeforeStatIsLeftOut_data()
    {
        QTest::addColumn<QString>("standIn");
        QTest::addColumn<bool>("madeAgain");
        QTest::newRow("gone") << kStatAfterVictimGone << false;
        QTest::newRow("made again after stat looked") << kStatAfterVictimGoneAndBack << true;
    }

    void anEntryGoneBeforeStatIsLeftOut()
    {
        QFETCH(QString, standIn);
        QFETCH(bool, madeAgain);
        const QString user = TestHosts::passwordUser();
        const QString folder = RemoteFixture::makeFolder(user);
        const QByteArray f = QFile::encodeName(folder);
        RemoteFixture::writeFile(f + "/keep", "kept", user);
        RemoteFixture::writeFile(f + "/victim-file", "x", user);
        RemoteFixture::makeDirectory(f + "/victim-folder", user);
        RemoteFixture::writeFile(f + "/victim-folder/inner", "x", user);
        RemoteFixture::makeLink("keep", f + "/victim-link", user);
        const SSHService service = RemoteFixture::trusted(TestHosts::passwordServer());

        const QStringList listed =
            outcomeOf(listingThrough(service, kNoGnuFind + standIn + SSHService::listingScript(folder)));

        // Only the directory and keep remain: each victim is left out, whatever its kind.
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed[0], folder);
        QCOMPARE(listed[1].section(QLatin1Char('|'), 0, 3), folder + QStringLiteral("/keep|f|-|4"));
        // With madeAgain the victims are back afterwards, so the failed stat, not the entry's
        // final state, decides what is left out.
        QCOMPARE(RemoteFixture::exists(f + "/victim-folder"), madeAgain);
    }

    // An entry the server cannot look at (a mount whose program died) is left out wherever the folder
    // gives it, and the rest lists: through one find (which then never asks stat), and through the loop.
    void anEntryThatCannotBeLookedAtIsLeftOut_data()
    {
        QTest::addColumn<QString>("standIn");
        QTest::addColumn<int>("position");
        // With stat disabled, a successful listing shows that find alone left the dead entry out.
        QTest::newRow("find, first in the folder") << kNoStat << 0;
        QTest::newRow("find, later in the folder") << kNoStat << 6;
        QTest::newRow("loop, first in the folder") << kNoGnuFind << 0;
        QTest::newRow("loop, later in the folder") << kNoGnuFind << 6;
    }

    void anEntryThatCannotBeLookedAtIsLeftOut()
    {
        QFETCH(QString, standIn);
        QFETCH(int, position);
        const QString user = TestHosts::passwordUser();
        const QString folder = RemoteFixture::makeFolder(user);
        const QByteArray f = QFile::encodeName(folder);
        for (int i = 0; i < 11; ++i) {
            const QByteArray name = "file-" + QByteArray::number(i);
            RemoteFixture::writeFile(f + '/' + name, name, user);
        }
        // The dead mount goes at the given place in the folder's reading order (first, or after
        // six others), so both a first entry and a later one are tried.
        const QByteArray dead = RemoteFixture::namesInFolderOrder(f).value(position);
        std::unique_ptr<DeadMount> mount;
        try {
            mount = std::make_unique<DeadMount>(f + '/' + dead);
        } catch (const std::runtime_error& error) {
            // Where a dead mount cannot be made, the case is skipped rather than failed.
            QSKIP(error.what());
        }
        const SSHService service = RemoteFixture::trusted(TestHosts::passwordServer());

        const QStringList listed =
            outcomeOf(listingThrough(service, standIn + SSHService::listingScript(folder)));

        // Every other file is expected, with a size equal to the length of its name.
        QStringList expected = {folder};
        for (const QByteArray& name : RemoteFixture::names(f)) {
            if (name != dead) {
                expected
                    << QStringLiteral("%1/%2|f|-|%3").arg(folder, QString::fromUtf8(name)).arg(name.size());
            }
        }
        QStringList got;
        for (const QString& line : listed) {
            got << line.section(QLatin1Char('|'), 0, 3);
        }
        got.sort();
        expected.sort();
        QCOMPARE(got, expected);
    }

    // A dead mount itself cannot be entered: its listing fails with the shell's words about it.
    void aDeadMountCannotBeListed()
    {
        const QString user = TestHosts::passwordUser();
        const QString folder = RemoteFixture::makeFolder(user) + QStringLiteral("/mnt");
        RemoteFixture::makeDirectory(QFile::encodeName(folder), user);
        std::unique_ptr<DeadMount> mount;
        try {
            mount = std::make_unique<DeadMount>(QFile::encodeName(folder));
        } catch (const std::runtime_error& error) {
            QSKIP(error.what());
        }
        const SSHService service = RemoteFixture::trusted(TestHosts::passwordServer());
        const QString refused = TestTasks::failureOf(service.list(folder));
        // The listing fails in cd and names the folder.
        QVERIFY2(refused.contains(QLatin1String("cd")) && refused.contains(folder), qPrintable(refused));
    }

    // find fails for an entry it could not look at (one gone between the reading of the folder and its
    // examination, or one the server cannot look at), whatever -ignore_readdir_race says: a run whose
    // every complaint names an entry of the folder lists what it could look at; any other complaint
    // fails the listing with find's own words.
    void findsComplaints_data()
    {
        QTest::addColumn<QString>("complaint");
        QTest::addColumn<QString>("failure");
        const QString gone = QStringLiteral("find: './gone': No such file or directory");
        const QString dead = QStringLiteral("find: './mnt-0': Transport endpoint is not connected");
        const QString folderUnread = QStringLiteral("find: '.': Permission denied");
        // Complaints about entries, however many and with or without a final line feed, still let
        // the listing stand.
        QTest::newRow("an entry gone") << gone + QStringLiteral("\\n") << QString();
        QTest::newRow("two gone, the last line unended")
            << gone + QStringLiteral("\\nfind: './also gone': No such file or directory") << QString();
        QTest::newRow("a dead mount") << dead + QStringLiteral("\\n") << QString();
        QTest::newRow("an entry with an I/O error, one gone, a quoted name")
            << QStringLiteral("find: './x': Input/output error\\n") + gone +
                   QStringLiteral("\\nfind: './a\\\\'\\\\nb': Permission denied\\n")
            << QString();
        // A complaint about "." itself does not match "find: './", so the listing fails with
        // find's text.
        QTest::newRow("the folder itself") << folderUnread + QStringLiteral("\\n") << folderUnread;
        // One line that is not about an entry is enough: the whole error text, the entry complaint
        // included, becomes the message.
        QTest::newRow("a dead mount, then the folder itself")
            << dead + QStringLiteral("\\n") + folderUnread << dead + QLatin1Char('\n') + folderUnread;
        QTest::newRow("a complaint of no entry")
            << QStringLiteral("find: write error\\n") << QStringLiteral("find: write error");
        // find fails with no text: err is empty, the here-document gives one empty line that is
        // not an entry complaint, the script prints nothing and exits 1, and the generic failure
        // message follows.
        QTest::newRow("a failure without a word")
            << QString() << QStringLiteral("连接中断、超时或命令执行失败。");
    }

    void findsComplaints()
    {
        QFETCH(QString, complaint);
        QFETCH(QString, failure);
        const QString user = TestHosts::passwordUser();
        const QString folder = RemoteFixture::makeFolder(user);
        RemoteFixture::writeFile(QFile::encodeName(folder) + "/kept", "kept", user);
        const SSHService service = RemoteFixture::trusted(TestHosts::passwordServer());
        const QString script = SSHService::listingScript(folder);

        // The real find runs first, so kept is listed before the complaint and the failure are
        // added.
        const QStringList listed = outcomeOf(listingThrough(service, findThatComplains(complaint) + script));

        if (failure.isEmpty()) {
            // An accepted run lists exactly what the plain listing gives: the directory and kept.
            QCOMPARE(listed, outcomeOf(service.list(folder)));
            QCOMPARE(listed.size(), 2);
        } else {
            QCOMPARE(listed, QStringList{QStringLiteral("failed: ") + failure});
        }
    }

    void emptyPathListsTheHomeFolder()
    {
        const SSHService service = RemoteFixture::trusted(TestHosts::passwordServer());
        const SSHService::Listing listing = TestTasks::wait(service.list(QString()));
        // An empty path lists the login folder and reports it as that account's home.
        QCOMPARE(listing.directory, TestHosts::homeOf(TestHosts::passwordUser()));
        QVERIFY(!listing.entries.isEmpty()); // the start-up files of a fresh home
    }

    void exists_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("expected");
        QTest::newRow("file") << QStringLiteral("it's a file") << true;
        QTest::newRow("folder") << QStringLiteral("sub") << true;
        // A dangling link counts as existing.
        QTest::newRow("dangling link") << QStringLiteral("dangling") << true;
        QTest::newRow("missing") << QStringLiteral("missing") << false;
        // An empty path answers false.
        QTest::newRow("empty path") << QString() << false;
    }

    void exists()
    {
        QFETCH(QString, name);
        QFETCH(bool, expected);
        const QString user = TestHosts::passwordUser();
        const QString folder = RemoteFixture::makeFolder(user);
        const QByteArray f = QFile::encodeName(folder);
        RemoteFixture::writeFile(f + "/it's a file", "x", user);
        RemoteFixture::makeDirectory(f + "/sub", user);
        RemoteFixture::makeLink("nowhere", f + "/dangling", user);
        const SSHService service = RemoteFixture::trusted(TestHosts::passwordServer());
        const QString path = name.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
        QCOMPARE(TestTasks::wait(service.exists(path)), expected);
    }

    void failedLoginIsNoAnswer()
    {
        const SSHService service = RemoteFixture::trusted(TestHosts::passwordServer(false));
        // A failed login ends as a failure, not as an answer of false.
        QVERIFY(TestTasks::failureOf(service.exists(QStringLiteral("/")))
                    .contains(QLatin1String("Permission denied")));
    }
};

PELVAR_TEST_MAIN(SshListingTest)
#include "tst_sshlisting.moc"
