/*
 * Tests the plain record types. It checks the ordering and size labels of remote directory
 * entries, entry identity and equality, the starting state of a new transfer, and that an
 * application error reports the same message through description() and what(). Entries come from a
 * helper that places them under "/d/", so each one's id is predictable.
 */
#include "AppError.h"
#include "FileEntry.h"
#include "TestMain.h"
#include "Transfer.h"

#include <QSet>

namespace {

// The path is always "/d/" + name, which identity() relies on; the time is the current UTC time.
FileEntry entry(const QString& name, bool directory = false, bool symlink = false, qint64 size = 0)
{
    return FileEntry{QStringLiteral("/d/") + name,   name, directory, symlink, size,
                     QDateTime::currentDateTimeUtc()};
}

// Reduces entries to their names so whole orderings can be compared as one QStringList.
QStringList names(const QList<FileEntry>& entries)
{
    QStringList result;
    for (const FileEntry& e : entries) {
        result << e.name;
    }
    return result;
}

} // namespace

class RecordsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sorted_data()
    {
        QTest::addColumn<QList<FileEntry>>("input");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << QList<FileEntry>{} << QStringList{};
        QTest::newRow("one") << QList<FileEntry>{entry(QStringLiteral("x"))}
                             << QStringList{QStringLiteral("x")};
        // Digit runs compare by value, so file2 sorts before file10.
        QTest::newRow("numeric") << QList<FileEntry>{entry(QStringLiteral("file10")),
                                                     entry(QStringLiteral("file2")),
                                                     entry(QStringLiteral("file1"))}
                                 << QStringList{QStringLiteral("file1"), QStringLiteral("file2"),
                                                QStringLiteral("file10")};
        // Entries flagged as directories come first, including symlinks to folders; a link whose
        // directory flag is false sorts among the files.
        QTest::newRow("directories first, links to folders too")
            << QList<FileEntry>{entry(QStringLiteral("a.txt")), entry(QStringLiteral("zeta"), true),
                                entry(QStringLiteral("link"), true, true),
                                entry(QStringLiteral("b-link"), false, true)}
            << QStringList{QStringLiteral("link"), QStringLiteral("zeta"), QStringLiteral("a.txt"),
                           QStringLiteral("b-link")};
        // Letters compare without case, and equal keys keep their input order: b, a, B, A gives a,
        // A, b, B.
        QTest::newRow("case-insensitive, stable")
            << QList<FileEntry>{entry(QStringLiteral("b")), entry(QStringLiteral("a")),
                                entry(QStringLiteral("B")), entry(QStringLiteral("A"))}
            << QStringList{QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("b"),
                           QStringLiteral("B")};
    }

    void sorted()
    {
        QFETCH(QList<FileEntry>, input);
        QFETCH(QStringList, expected);
        // The copy shows that sorted returns a new list and leaves its argument unchanged.
        const QList<FileEntry> copy = input;
        QCOMPARE(names(FileEntry::sorted(input)), expected);
        QVERIFY(input == copy);
    }

    void sizeLabel()
    {
        // Folders, and links to folders, show an em dash instead of their byte size.
        QCOMPARE(entry(QStringLiteral("d"), true, false, 4096).sizeLabel(), QString(QChar(0x2014)));
        QCOMPARE(entry(QStringLiteral("l"), true, true, 7).sizeLabel(), QString(QChar(0x2014)));
        // Decimal units: 1,200,000 bytes are 1.2 MB, not 1.1 MiB.
        const QString megabytes = entry(QStringLiteral("f"), false, false, 1200000).sizeLabel();
        // Either decimal separator is accepted because the label follows the current locale.
        QVERIFY2(megabytes.contains(QStringLiteral("1.2")) || megabytes.contains(QStringLiteral("1,2")),
                 qPrintable(megabytes));
        QVERIFY(!entry(QStringLiteral("z")).sizeLabel().isEmpty());
        // A zero-byte file still gets a label, starting with 0.
        QVERIFY(entry(QStringLiteral("z")).sizeLabel().startsWith(QLatin1Char('0')));
    }

    void identity()
    {
        const FileEntry e = entry(QStringLiteral("a"));
        QCOMPARE(e.id(), QStringLiteral("/d/a"));
        FileEntry other = e;
        QVERIFY(other == e);
        // Equality covers the symlink flag, not only the path.
        other.symlink = true;
        QVERIFY(!(other == e));
    }

    void newTransfer()
    {
        // Two transfers with identical fields must still get different ids.
        const Transfer a(QStringLiteral("a.txt"), QStringLiteral("上传"), QStringLiteral("/srv/a.txt"));
        const Transfer b(QStringLiteral("a.txt"), QStringLiteral("上传"), QStringLiteral("/srv/a.txt"));
        QCOMPARE(a.state, QStringLiteral("等待中"));
        QVERIFY(!a.finished);
        QVERIFY(!a.failed);
        QVERIFY(a.id != b.id);
    }

    void appErrorDescriptionIsTheMessage()
    {
        const AppError error(QStringLiteral("目录数据不完整。"));
        QCOMPARE(error.description(), QStringLiteral("目录数据不完整。"));
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("目录数据不完整。"));
    }
};

PELVAR_TEST_MAIN(RecordsTest)
#include "tst_records.moc"
