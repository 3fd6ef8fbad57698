/*
 * Checks how the store fills its local pane from a real folder: listing order, the fields of each
 * entry, paths at the root, refreshing with and without a path, picking a folder through an
 * injected chooser, names that are not valid UTF-8, entries that vanish mid-listing and a large
 * folder. One temporary folder, filled once in initTestCase, serves the listing, field,
 * failed-refresh and folder-picking cases. Every case builds its own Store through storeAt, which
 * calls init before refreshLocal. Cases that need another layout make their own QTemporaryDir,
 * which is removed when it goes out of scope.
 */
#include "ChurningFolder.h"
#include "LocalListing.h"
#include "StoreFixture.h"
#include "TestMain.h"

#include <QSignalSpy>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace StoreFixture;

namespace {

// Answers the folder question with a scripted choice and remembers where it was asked to open.
class ScriptedChooser : public FolderChooser
{
public:
    // The answer is fixed at construction; std::nullopt plays the part of a cancelled dialog.
    explicit ScriptedChooser(std::optional<QString> answer) : m_answer(std::move(answer)) {}

    // Logs the start folder on every call, so a case can check both that the dialog was opened and
    // where it opened.
    std::optional<QString> chooseFolder(const QString& startFolder) override
    {
        asked.append(startFolder);
        return m_answer;
    }

    QStringList asked;

private:
    std::optional<QString> m_answer;
};

// Linear scan that returns the first entry with exactly this name, or nullptr when none matches,
// which the callers turn into a failed QVERIFY.
const FileEntry* find(const QList<FileEntry>& entries, const QString& name)
{
    for (const FileEntry& entry : entries) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

// The local pane: listing on the calling thread, every entry, failures kept out of the pane.
class StoreLocalTest : public QObject
{
    Q_OBJECT

private:
    // Shared fixture folder filled by initTestCase; QTemporaryDir deletes it together with the
    // test object.
    QTemporaryDir m_folder;

    // Builds the absolute path of a fixture entry, the form FileEntry::path is expected to hold.
    QString path(const QString& name) const { return m_folder.path() + QLatin1Char('/') + name; }

    // init runs before the listing so the store starts from its normal state; the returned store
    // has already listed the folder, or recorded an error for it.
    std::unique_ptr<Store> storeAt(const QString& folder)
    {
        auto store = std::make_unique<Store>();
        store->init();
        store->refreshLocal(folder);
        return store;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Clears what earlier runs left in the application folder before any store is made.
        clearApplicationFolder();
        QVERIFY(m_folder.isValid());
        // Two folder names that differ both in letter case and in digit count, "folder 2" and
        // "Folder 10", let the ordering check show a case-insensitive comparison that reads digit
        // runs as numbers.
        QDir().mkpath(path(QStringLiteral("folder 2")));
        QDir().mkpath(path(QStringLiteral("Folder 10")));
        writeFile(path(QStringLiteral(".hidden")), "h");
        writeFile(path(QStringLiteral("file10.txt")), "0123456789");
        writeFile(path(QStringLiteral("file2.txt")), "ab");
        // A name shaped like markup is expected in the listing verbatim.
        writeFile(path(QStringLiteral("<b>x")), "");
        // One link resolves to a folder and the other points at nothing, so both resolved and
        // unresolved links are covered.
        QFile::link(path(QStringLiteral("folder 2")), path(QStringLiteral("link to folder")));
        QFile::link(path(QStringLiteral("missing target")), path(QStringLiteral("dangling")));
        ::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600);
    }

    void listsEveryEntrySorted()
    {
        auto store = storeAt(m_folder.path());
        QVERIFY(!store->error());
        QCOMPARE(store->localPath(), m_folder.path());
        // Expected order: directories first, with the link to a directory counted among them, then
        // all other entries, hidden ones and the fifo included; within a group "2" sorts before
        // "10", so file2.txt precedes file10.txt.
        QCOMPARE(namesOf(store->localFiles()),
                 (QStringList{QStringLiteral("folder 2"), QStringLiteral("Folder 10"),
                              QStringLiteral("link to folder"), QStringLiteral(".hidden"),
                              QStringLiteral("<b>x"), QStringLiteral("dangling"), QStringLiteral("fifo"),
                              QStringLiteral("file2.txt"), QStringLiteral("file10.txt")}));
    }

    void entryFields_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("directory");
        QTest::addColumn<bool>("symlink");
        QTest::addColumn<qint64>("size");
        // Sizes are byte counts: "0123456789" gives 10 and "h" gives 1, while folders and the fifo
        // report 0.
        QTest::newRow("file") << "file10.txt" << false << false << qint64(10);
        QTest::newRow("hidden file") << ".hidden" << false << false << qint64(1);
        QTest::newRow("folder") << "folder 2" << true << false << qint64(0);
        // A link to a folder is both a directory and a symlink: directory follows the target,
        // symlink describes the entry itself.
        QTest::newRow("link to folder") << "link to folder" << true << true << qint64(0);
        QTest::newRow("dangling link") << "dangling" << false << true << qint64(-1); // the link's own size
        QTest::newRow("fifo") << "fifo" << false << false << qint64(0);
    }

    void entryFields()
    {
        QFETCH(QString, name);
        QFETCH(bool, directory);
        QFETCH(bool, symlink);
        QFETCH(qint64, size);
        auto store = storeAt(m_folder.path());
        const FileEntry* entry = find(store->localFiles(), name);
        QVERIFY(entry);
        QCOMPARE(entry->path, path(name));
        QCOMPARE(entry->directory, directory);
        QCOMPARE(entry->symlink, symlink);
        // For the dangling link the expected size is the byte length of its stored target path,
        // which is what lstat reports for a symlink; the -1 in the data only selects this case.
        QCOMPARE(entry->size,
                 size >= 0 ? size : QFile::encodeName(path(QStringLiteral("missing target"))).size());
        QVERIFY(entry->modified.isValid());
        // Modification times are expected in UTC whatever the local time zone is.
        QCOMPARE(entry->modified.timeSpec(), Qt::UTC);
    }

    void rootEntriesHaveSingleSlash()
    {
        // Joining the root and a name must not double the separator, giving /tmp rather than
        // //tmp.
        auto store = storeAt(QStringLiteral("/"));
        const FileEntry* tmp = find(store->localFiles(), QStringLiteral("tmp"));
        QVERIFY(tmp);
        QCOMPARE(tmp->path, QStringLiteral("/tmp"));
    }

    void refreshWithoutPathListsAgain()
    {
        QTemporaryDir folder;
        writeFile(folder.path() + QStringLiteral("/a"), "");
        auto store = storeAt(folder.path());
        // A selection is set first so the refresh can be seen to clear it.
        store->setLocalSelection({folder.path() + QStringLiteral("/a")});
        writeFile(folder.path() + QStringLiteral("/b"), "");
        QSignalSpy files(store.get(), &Store::localFilesChanged);
        QSignalSpy selection(store.get(), &Store::localSelectionChanged);

        // With no argument the current folder is listed again, picking up b, which was written
        // after the first listing.
        store->refreshLocal();

        QCOMPARE(namesOf(store->localFiles()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QVERIFY(store->localSelection().isEmpty());
        // Exactly one change signal for the files and one for the selection.
        QCOMPARE(files.size(), 1);
        QCOMPARE(selection.size(), 1);

        store->refreshLocal(); // nothing changed on disk: still told
        QCOMPARE(files.size(), 2);
    }

    void failedRefreshKeepsThePane_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reason");
        // The reasons are the system's texts for a path that does not exist and for a path that
        // names a file.
        QTest::newRow("missing") << "does not exist"
                                 << "No such file or directory";
        QTest::newRow("a file") << "file2.txt"
                                << "Not a directory";
    }

    void failedRefreshKeepsThePane()
    {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        auto store = storeAt(m_folder.path());
        const QList<FileEntry> before = store->localFiles();
        store->setLocalSelection({path(QStringLiteral("file2.txt"))});

        // A failed refresh records an error and leaves the pane's path, files and selection as
        // they were.
        store->refreshLocal(path(target));

        // The error joins the attempted path and the system reason with a full-width colon.
        QCOMPARE(store->error(), path(target) + QStringLiteral("：") + reason);
        QCOMPARE(store->localPath(), m_folder.path());
        QCOMPARE(store->localFiles(), before);
        QCOMPARE(store->localSelection(), QSet<QString>{path(QStringLiteral("file2.txt"))});
    }

    void pickLocalFolder_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("chosen") << true;
        QTest::newRow("cancelled") << false;
    }

    void pickLocalFolder()
    {
        QFETCH(bool, answer);
        const QString other = path(QStringLiteral("folder 2"));
        auto store = storeAt(m_folder.path());
        // true scripts a chosen folder, false a cancelled dialog.
        auto chooser =
            std::make_shared<ScriptedChooser>(answer ? std::optional<QString>(other) : std::nullopt);
        store->setFolderChooser(chooser);
        QSignalSpy files(store.get(), &Store::localFilesChanged);

        store->pickLocalFolder();

        // In both rows the dialog opens at the current local folder.
        QCOMPARE(chooser->asked, QStringList{m_folder.path()});
        QCOMPARE(store->localPath(), answer ? other : m_folder.path());
        // A cancelled choice neither moves the pane nor emits localFilesChanged.
        QCOMPARE(files.size(), answer ? 1 : 0);
    }

    // Such a name is listed repaired, and the entry says so; a name that really holds U+FFFD does not.
    void nameThatIsNotUtf8IsListed()
    {
        QTemporaryDir folder;
        // The path is built as bytes because a 0xff byte is not valid UTF-8 and so cannot come
        // from encoding a QString.
        const QByteArray raw = QFile::encodeName(folder.path()) + "/bad\xff name";
        ::close(::open(raw.constData(), O_WRONLY | O_CREAT, 0600));
        writeFile(folder.path() + QStringLiteral("/good"), "");
        // This name holds U+FFFD legitimately, so the repaired flag has to come from the decoding,
        // not from the character.
        writeFile(folder.path() + QStringLiteral("/real \uFFFD"), "");
        auto store = storeAt(folder.path());
        QVERIFY(!store->error());
        QStringList described;
        for (const FileEntry& entry : store->localFiles()) {
            described << entry.name + (entry.nameRepaired ? QStringLiteral(" (repaired)") : QString());
        }
        // The invalid byte shows as U+FFFD and just that entry carries nameRepaired.
        QCOMPARE(described, (QStringList{QStringLiteral("bad\uFFFD name (repaired)"), QStringLiteral("good"),
                                         QStringLiteral("real \uFFFD")}));
    }

    // Another program keeps deleting and making entries of every kind while the folder is listed:
    // each listing succeeds with what was there.
    void entriesThatComeAndGoAreLeftOut()
    {
        QTemporaryDir folder;
        const ChurningFolder churning(folder.path(), 200, 300);
        int withChurning = 0;
        // Each listing must succeed and satisfy ChurningFolder::mismatch, which returns an empty
        // string when the entries fit.
        for (int i = 0; i < ChurningFolder::listings(100); ++i) {
            QList<FileEntry> entries;
            try {
                entries = LocalListing::list(folder.path());
            } catch (const Error& error) {
                QFAIL(qPrintable(QStringLiteral("listing %1 failed: %2").arg(i).arg(error.description())));
            }
            const QString wrong = churning.mismatch(entries);
            QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("listing %1: %2").arg(i).arg(wrong)));
            // Counts listings that caught at least one churning entry.
            withChurning += churning.churningIn(entries) > 0 ? 1 : 0;
        }
        // Without a positive count no listing overlapped the churn, and the loop would have shown
        // nothing.
        QVERIFY(withChurning > 0);
        // The pane takes such a folder too.
        auto store = storeAt(folder.path());
        QVERIFY(!store->error());
        QCOMPARE(store->localPath(), folder.path());
    }

    void largeFolderListsEveryFile()
    {
        QTemporaryDir folder;
        // Creates 3000 empty files named f0 to f2999.
        for (int i = 0; i < 3000; ++i) {
            writeFile(folder.path() + QStringLiteral("/f%1").arg(i), "");
        }
        auto store = storeAt(folder.path());
        QCOMPARE(store->localFiles().size(), 3000);
        // Digit runs compare as numbers, so the order starts f0, f1, f2 and index 10 is f10; a
        // plain text order would start f0, f1, f10 and put f10 at index 2.
        QCOMPARE(store->localFiles().at(2).name, QStringLiteral("f2"));
        QCOMPARE(store->localFiles().at(10).name, QStringLiteral("f10"));
    }
};

PELVAR_TEST_MAIN(StoreLocalTest)
#include "tst_store_local.moc"
