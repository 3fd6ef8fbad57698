#include "EntryFilter.h"

EntryFilter::EntryFilter(const QString& query, bool showHidden)
    : m_query(query.normalized(QString::NormalizationForm_C)), m_showHidden(showHidden)
{}

bool EntryFilter::keeps(const FileEntry& entry) const
{
    if (!m_showHidden && entry.name.startsWith(QLatin1Char('.'))) {
        return false;
    }
    if (m_query.isEmpty()) {
        return true;
    }
    return entry.name.normalized(QString::NormalizationForm_C).contains(m_query, Qt::CaseInsensitive);
}

std::vector<int> EntryFilter::keptRows(const QList<FileEntry>& entries) const
{
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        if (keeps(entries.at(i))) {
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
