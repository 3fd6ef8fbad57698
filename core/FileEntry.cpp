#include "FileEntry.h"

#include "Collation.h"

#include <QCollatorSortKey>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

namespace {

// The collation keys of all names. Large lists are keyed in slices on the thread pool, each slice
// with a collator of its own; the call still returns only when every key is made.
std::vector<QCollatorSortKey> sortKeys(const QList<FileEntry>& entries)
{
    constexpr qsizetype sliceSize = 4096;
    const qsizetype count = entries.size();
    std::vector<std::optional<QCollatorSortKey>> made(static_cast<size_t>(count));
    std::vector<qsizetype> slices;
    for (qsizetype start = 0; start < count; start += sliceSize) {
        slices.push_back(start);
    }
    auto keySlice = [&](qsizetype start) {
        const QCollator collator = Collation::naturalCollator();
        const qsizetype end = std::min(count, start + sliceSize);
        for (qsizetype i = start; i < end; ++i) {
            made[static_cast<size_t>(i)].emplace(collator.sortKey(entries[i].name));
        }
    };
    if (slices.size() > 1) {
        QtConcurrent::blockingMap(slices, keySlice);
    } else {
        std::for_each(slices.begin(), slices.end(), keySlice);
    }
    std::vector<QCollatorSortKey> keys;
    keys.reserve(static_cast<size_t>(count));
    for (auto& slot : made) {
        keys.push_back(std::move(*slot));
    }
    return keys;
}

} // namespace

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
    const std::vector<QCollatorSortKey> keys = sortKeys(entries);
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
