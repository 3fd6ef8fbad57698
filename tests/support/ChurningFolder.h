#pragma once

#include "FileEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <thread>

// A folder in which another program keeps deleting and making again entries while it is listed, as a
// build's output, a temporary folder or a mail queue does. Beside stable entries (files "stable-<i>"
// of i bytes, the folder "stable-dir" and the link "stable-link" to it), entries named "churn-<i>" come
// and go without pause for as long as the object lives, each always of one kind: a folder, an empty
// file, or a link to "stable-dir". Everything is made by the test's own user (root) with modes
// that let any user list it.
class ChurningFolder
{
public:
    ChurningFolder(const QString& folder, int stable, int churning);
    ~ChurningFolder();
    ChurningFolder(const ChurningFolder&) = delete;
    ChurningFolder& operator=(const ChurningFolder&) = delete;

    // Whether a churning entry must be listed as what its name holds. A link that is deleted between
    // the look at itself and the look at its target may read as a link to nothing, so only its being a
    // link is asked. A listing that looks at an entry with several separate commands can mix two makings
    // of one name, so there only the name is asked.
    enum class ChurningKinds
    {
        Checked,
        NamesOnly
    };

    // Empty when the entries are what one reading of the folder may give: every stable entry of its
    // kind and size, and beside them churning entries only. Else what is wrong.
    QString mismatch(const QList<FileEntry>& entries, ChurningKinds kinds = ChurningKinds::Checked) const;
    // How many churning entries the entries hold.
    int churningIn(const QList<FileEntry>& entries) const;
    // How many listings a churn test makes: its own count, times PELVAR_CHURN_FACTOR when that is set
    // (for a longer run by hand).
    static int listings(int count);
    // How many times a churning entry has been made or deleted so far.
    qint64 changes() const { return m_changes.load(); }

private:
    void churn();

    QString m_folder;
    int m_stable;
    QList<QByteArray> m_churningPaths;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_changes{0};
    std::thread m_thread;
};
