#pragma once

#include "FileEntry.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>
#include <vector>

// The rows of one file pane: the shown list (the side's entries that pass the filter), in the
// store's order. Holds positions into the store's list, never copies of its entries.
class FileTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        NameColumn,
        SizeColumn,
        DateColumn,
        ColumnCount,
    };

    explicit FileTableModel(QObject* parent = nullptr);

    // Replaces the shown list: every entry of files that the filter keeps.
    void show(const QList<FileEntry>& files, const QString& query, bool showHidden);

    const FileEntry& entry(int row) const { return m_files.at(m_rows[static_cast<size_t>(row)]); }
    // The shown row of the entry with this id, or -1 when the shown list does not hold it.
    int rowOf(const QString& id) const;
    // The shown list itself, in order.
    QList<FileEntry> shownEntries() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<FileEntry> m_files;
    // The names' search forms, made once per list: a filter keystroke only searches them.
    std::vector<QString> m_searchForms;
    std::vector<int> m_rows;
    // Made on first use after each change of the shown list: most lists are never searched by id.
    mutable QHash<QString, int> m_rowById;
    mutable bool m_indexed = false;
};
