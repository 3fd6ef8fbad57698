/*
 * Decides for each entry whether a pane keeps it. Hidden names fail unless hidden files are shown;
 * otherwise an entry passes when the query is empty or its folded name contains the folded query.
 * keptRows reuses names folded once by searchForms, while keeps and kept fold each name on the
 * spot.
 */
#include "EntryFilter.h"

EntryFilter::EntryFilter(const QString& query, bool showHidden)
    : m_query(searchForm(query)), m_showHidden(showHidden)
{}

QString EntryFilter::searchForm(const QString& name)
{
    // Case-folding both sides and comparing exactly is the case-insensitive comparison, done once
    // per name instead of once per keystroke.
    return name.normalized(QString::NormalizationForm_C).toCaseFolded();
}

std::vector<QString> EntryFilter::searchForms(const QList<FileEntry>& entries)
{
    std::vector<QString> forms;
    forms.reserve(static_cast<size_t>(entries.size()));
    for (const FileEntry& entry : entries) {
        forms.push_back(searchForm(entry.name));
    }
    return forms;
}

bool EntryFilter::keeps(const FileEntry& entry, const QString& searchForm) const
{
    // The hidden test reads the raw name and runs before the query, so ".bashrc" is dropped while
    // showHidden is false whatever the filter text.
    if (!m_showHidden && entry.name.startsWith(QLatin1Char('.'))) {
        return false;
    }
    // Both sides are already folded, so a case-sensitive contains gives the case-insensitive
    // match: query "READ" folds to "read" and matches "ReadMe.md", folded to "readme.md".
    return m_query.isEmpty() || searchForm.contains(m_query, Qt::CaseSensitive);
}

bool EntryFilter::keeps(const FileEntry& entry) const
{
    // With an empty query the name is not folded at all, since the contains test is skipped.
    return keeps(entry, m_query.isEmpty() ? QString() : searchForm(entry.name));
}

std::vector<int> EntryFilter::keptRows(const QList<FileEntry>& entries,
                                       const std::vector<QString>& searchForms) const
{
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        // searchForms must hold at least as many forms as the list has entries, in the same order;
        // operator[] does no bounds check.
        if (keeps(entries.at(i), searchForms[static_cast<size_t>(i)])) {
            rows.push_back(i);
        }
    }
    return rows;
}

QList<FileEntry> EntryFilter::kept(const QList<FileEntry>& entries) const
{
    QList<FileEntry> result;
    for (const FileEntry& entry : entries) {
        if (keeps(entry)) {
            result.append(entry);
        }
    }
    return result;
}
