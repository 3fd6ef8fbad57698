/*
 * Turns the store's entry list into table rows. show() keeps the list and its search forms, asks
 * EntryFilter for the positions it keeps, and resets the model. data() and entry() then map each
 * row through those positions back into the kept list. rowOf() builds its id-to-row index lazily
 * after each show(), so lookups between resets cost one hash probe.
 */
#include "FileTableModel.h"

#include "EntryFilter.h"
#include "FileDates.h"
#include "NameDelegate.h"
#include "Style.h"

#include <QBrush>

FileTableModel::FileTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void FileTableModel::show(const QList<FileEntry>& files, const QString& query, bool showHidden)
{
    beginResetModel();
    // The search forms are rebuilt only when a list with other data arrives or their count no
    // longer matches. When the same shared list is shown again with a new query, the old forms are
    // reused and only the filter runs.
    if (!m_files.isSharedWith(files) || m_searchForms.size() != static_cast<size_t>(files.size())) {
        m_files = files;
        m_searchForms = EntryFilter::searchForms(m_files);
    }
    m_rows = EntryFilter(query, showHidden).keptRows(m_files, m_searchForms);
    // The index maps ids to rows of the previous shown list, so it is dropped here and rebuilt on
    // the next rowOf call.
    m_rowById.clear();
    m_indexed = false;
    endResetModel();
}

int FileTableModel::rowOf(const QString& id) const
{
    // Built once per shown list: with kept positions [4, 9], the entry at position 9 gets row 1.
    if (!m_indexed) {
        m_rowById.reserve(static_cast<int>(m_rows.size()));
        for (size_t row = 0; row < m_rows.size(); ++row) {
            // If two shown entries share an id, insert keeps the later row.
            m_rowById.insert(m_files.at(m_rows[row]).id(), static_cast<int>(row));
        }
        m_indexed = true;
    }
    return m_rowById.value(id, -1);
}

QList<FileEntry> FileTableModel::shownEntries() const
{
    QList<FileEntry> result;
    result.reserve(static_cast<int>(m_rows.size()));
    for (int position : m_rows) {
        result.append(m_files.at(position));
    }
    return result;
}

int FileTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int FileTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FileTableModel::data(const QModelIndex& index, int role) const
{
    // Rows past the end give no data, so an index that outlives a shrinking reset yields nothing.
    if (!index.isValid() || index.row() >= rowCount()) {
        return QVariant();
    }
    const FileEntry& item = entry(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameColumn:
            return item.name;
        case SizeColumn:
            return item.sizeLabel();
        case DateColumn:
            return FileDates::label(item.modified);
        default:
            return QVariant();
        }
    case NameDelegate::DirectoryRole:
        return item.directory;
    case NameDelegate::SymlinkRole:
        return item.symlink;
    case Qt::AccessibleDescriptionRole:
        // The folder chevron is drawn, not a widget: its accessible name goes with the name cell.
        if (index.column() == NameColumn && item.directory) {
            return QStringLiteral("打开目录 ") + item.name;
        }
        return QVariant();
    case Qt::FontRole:
        if (index.column() != NameColumn) {
            return Style::font(Style::TextStyle::Caption);
        }
        return QVariant();
    case Qt::ForegroundRole:
        if (index.column() != NameColumn) {
            return QBrush(Style::secondary());
        }
        return QVariant();
    case Qt::TextAlignmentRole:
        return static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

QVariant FileTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
    case NameColumn:
        return QStringLiteral("名称");
    case SizeColumn:
        return QStringLiteral("大小");
    case DateColumn:
        return QStringLiteral("修改日期");
    default:
        return QVariant();
    }
}

Qt::ItemFlags FileTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // Without ItemIsEditable the cells stay read-only, and any valid cell can be selected.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
