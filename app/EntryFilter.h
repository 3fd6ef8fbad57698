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

    // The form of a name that the filter text is searched in: normalised and case-folded.
    static QString searchForm(const QString& name);
    // The search forms of all names, in order; a pane makes them once per listing.
    static std::vector<QString> searchForms(const QList<FileEntry>& entries);

    bool keeps(const FileEntry& entry) const;
    // The positions of the kept entries, in the list's order; searchForms holds the entries' forms.
    std::vector<int> keptRows(const QList<FileEntry>& entries, const std::vector<QString>& searchForms) const;
    // The kept entries, in the list's order.
    QList<FileEntry> kept(const QList<FileEntry>& entries) const;

private:
    bool keeps(const FileEntry& entry, const QString& searchForm) const;

    QString m_query;
    bool m_showHidden;
};
