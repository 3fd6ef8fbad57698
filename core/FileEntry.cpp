#include "FileEntry.h"

#include "Collation.h"

#include <QCollatorSortKey>
#include <algorithm>
#include <numeric>
#include <vector>

QString FileEntry::sizeLabel() const
{
    if (directory) {
        return QString(QChar(0x2014));
    }
    return Collation::locale().formattedDataSize(size, 1, QLocale::DataSizeSIFormat);
}

QList<FileEntry> FileEntry::sorted(const QList<FileEntry>& entries)
{
    // Sort keys instead of pairwise compares: listings can hold 100,000 entries.
    const QCollator collator = Collation::naturalCollator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(static_cast<size_t>(entries.size()));
    for (const FileEntry& entry : entries) {
        keys.push_back(collator.sortKey(entry.name));
    }
    std::vector<int> order(static_cast<size_t>(entries.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const FileEntry& left = entries[a];
        const FileEntry& right = entries[b];
        if (left.directory != right.directory) {
            return left.directory;
        }
        return keys[static_cast<size_t>(a)].compare(keys[static_cast<size_t>(b)]) < 0;
    });
    QList<FileEntry> result;
    result.reserve(entries.size());
    for (int index : order) {
        result.append(entries[index]);
    }
    return result;
}
