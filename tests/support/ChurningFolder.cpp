/*
 * Keeps a folder changing under a test. The constructor writes the stable entries, records the
 * churning paths and starts a thread that runs churn until the destructor sets the stop flag and
 * joins it. The thread makes and deletes entries by index, and the index fixes each entry's kind.
 * It counts every change in an atomic the test can read. mismatch and churningIn read only what
 * the constructor set, so they can run on the test's thread while the churning goes on.
 */
#include "ChurningFolder.h"

#include "TestFiles.h"

#include <QFile>
#include <QHash>
#include <algorithm>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

enum class Kind
{
    Folder,
    File,
    Link
};

Kind kindOf(int index)
{
    // The kind cycles with the index: churn-4 gives 4 % 3 = 1, a file, churn-5 a link and churn-6
    // a folder.
    return Kind(index % 3);
}

void make(const QByteArray& path, Kind kind)
{
    switch (kind) {
    case Kind::Folder:
        ::mkdir(path.constData(), 0755);
        break;
    case Kind::File: {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0) {
            ::close(fd);
        }
        break;
    }
    case Kind::Link:
        (void)!::symlink("stable-dir", path.constData());
        break;
    }
}

void remove(const QByteArray& path, Kind kind)
{
    // A folder needs rmdir; every other kind goes with unlink, which removes a link itself and not
    // its target.
    if (kind == Kind::Folder) {
        ::rmdir(path.constData());
    } else {
        ::unlink(path.constData());
    }
}

QString describe(const FileEntry& entry)
{
    return QStringLiteral("%1 (%2%3, %4 bytes)")
        .arg(entry.name, entry.directory ? QStringLiteral("folder") : QStringLiteral("file"),
             entry.symlink ? QStringLiteral(" link") : QString(), QString::number(entry.size));
}

} // namespace

ChurningFolder::ChurningFolder(const QString& folder, int stable, int churning)
    : m_folder(folder), m_stable(stable)
{
    const QByteArray base = QFile::encodeName(folder) + '/';
    for (int i = 0; i < stable; ++i) {
        // stable-<i> holds i bytes, so stable-0 is empty and stable-3 holds three 'x', the sizes
        // mismatch checks.
        if (!TestFiles::writeBytes(QFile::decodeName(base + "stable-" + QByteArray::number(i)),
                                   QByteArray(i, 'x'))) {
            throw std::runtime_error("cannot write the stable files");
        }
    }
    // Both calls fail when an entry of that name is there already, so the folder must not hold
    // them.
    if (::mkdir((base + "stable-dir").constData(), 0755) != 0 ||
        ::symlink("stable-dir", (base + "stable-link").constData()) != 0) {
        throw std::runtime_error("cannot make the stable folder and link");
    }
    for (int i = 0; i < churning; ++i) {
        m_churningPaths.append(base + "churn-" + QByteArray::number(i));
    }
    // The thread starts last, once every churning path is in the list it reads.
    m_thread = std::thread([this] { churn(); });
}

ChurningFolder::~ChurningFolder()
{
    // The churning loop checks the flag between changes; joining also waits for its removal of
    // what it left behind.
    m_stop = true;
    m_thread.join();
}

// Entries are turned over in random order: a missing one is made, a present one deleted, so about
// half of them are there at any moment, each changes every few milliseconds, and which are there is
// not tied to their order in the folder.
void ChurningFolder::churn()
{
    const int count = int(m_churningPaths.size());
    std::vector<bool> present(size_t(count), false);
    // A fixed seed gives the same order of changes on each run.
    std::minstd_rand random(27);
    while (!m_stop) {
        const int i = int(random() % unsigned(count));
        if (present[size_t(i)]) {
            remove(m_churningPaths[i], kindOf(i));
        } else {
            make(m_churningPaths[i], kindOf(i));
        }
        present[size_t(i)] = !present[size_t(i)];
        ++m_changes;
    }
    // Entries still present are removed, so only the stable ones remain once the object is gone.
    for (int i = 0; i < count; ++i) {
        if (present[size_t(i)]) {
            remove(m_churningPaths[i], kindOf(i));
        }
    }
}

QString ChurningFolder::mismatch(const QList<FileEntry>& entries, ChurningKinds kinds) const
{
    QHash<QString, int> stableSeen;
    for (const FileEntry& entry : entries) {
        // Each entry's path must be the folder, a slash and its name.
        if (entry.path != m_folder + QLatin1Char('/') + entry.name) {
            return QStringLiteral("wrong path: ") + entry.path;
        }
        const QString name = entry.name;
        bool ok = false;
        if (name.startsWith(QLatin1String("churn-"))) {
            // 6 is the length of "churn-"; a name such as churn-x, or churn-9 when there are fewer
            // than ten churning entries, was never made.
            const int index = name.mid(6).toInt(&ok);
            if (!ok || index < 0 || index >= m_churningPaths.size()) {
                return QStringLiteral("never made: ") + describe(entry);
            }
            const Kind kind = kindOf(index);
            // A link is checked only as a link, since its target may read either way; a file must
            // also be empty.
            const bool right = kind == Kind::Folder ? entry.directory && !entry.symlink
                               : kind == Kind::File ? !entry.directory && !entry.symlink && entry.size == 0
                                                    : entry.symlink;
            if (kinds == ChurningKinds::Checked && !right) {
                return QStringLiteral("churning entry of the wrong kind: ") + describe(entry);
            }
            // Churning entries are not counted, so one listed twice passes.
            continue;
        }
        // These two are tested before the "stable-" prefix they share; a name that matches none
        // leaves ok false.
        if (name == QLatin1String("stable-dir")) {
            ok = entry.directory && !entry.symlink;
        } else if (name == QLatin1String("stable-link")) {
            ok = entry.directory && entry.symlink;
        } else if (name.startsWith(QLatin1String("stable-"))) {
            // 7 is the length of "stable-"; stable-2 must be a plain file of 2 bytes, with its
            // index below the stable count.
            const int index = name.mid(7).toInt(&ok);
            ok = ok && index >= 0 && index < m_stable && !entry.directory && !entry.symlink &&
                 entry.size == index;
        }
        if (!ok) {
            return QStringLiteral("not as made: ") + describe(entry);
        }
        if (++stableSeen[name] > 1) {
            return QStringLiteral("listed twice: ") + describe(entry);
        }
    }
    // The stable files plus stable-dir and stable-link: with 3 stable files, 5 names must each be
    // seen once.
    if (stableSeen.size() != m_stable + 2) {
        return QStringLiteral("%1 of %2 stable entries listed").arg(stableSeen.size()).arg(m_stable + 2);
    }
    return QString();
}

int ChurningFolder::listings(int count)
{
    // An unset, non-numeric, zero or negative factor counts as 1; 20 listings with a factor of 5
    // give 100.
    return count * std::max(1, qEnvironmentVariableIntValue("PELVAR_CHURN_FACTOR"));
}

int ChurningFolder::churningIn(const QList<FileEntry>& entries) const
{
    int count = 0;
    for (const FileEntry& entry : entries) {
        // Counts by name only, whatever kind the entry was listed as.
        count += entry.name.startsWith(QLatin1String("churn-")) ? 1 : 0;
    }
    return count;
}
