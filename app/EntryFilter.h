#pragma once

#include "FileEntry.h"

#include <QList>
#include <QString>
#include <vector>

// Which entries a file pane shows: hidden names (a leading ".") only when hidden files are shown,
// and only names that contain the filter text, compared case-insensitively after normalisation. The
// filter text is used exactly as typed.
class EntryFilter
{
public:
    EntryFilter(const QString& query, bool showHidden);

    bool keeps(const FileEntry& entry) const;
    // The positions of the kept entries, in the list's order.
    std::vector<int> keptRows(const QList<FileEntry>& entries) const;
    // The kept entries, in the list's order.
    QList<FileEntry> kept(const QList<FileEntry>& entries) const;

private:
    QString m_query;
    bool m_showHidden;
};
