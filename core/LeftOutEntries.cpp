#include "LeftOutEntries.h"

#include "Collation.h"
#include "OpenFolder.h"
#include "PlatformError.h"
#include "Utf8.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace {

const QString kDownloadPrefix = QStringLiteral("download \"");
const QString kNotRegular = QStringLiteral("\": not a regular file");
const QString kLineEnd = QStringLiteral("\r\n");
constexpr int kShown = 3;

// The source without trailing slashes ("/" stays).
QByteArray withoutTrailingSlashes(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/')) {
        path.chop(1);
    }
    return path;
}

// The folder's own name, from which every left-out entry is named.
QString ownName(const QByteArray& folder)
{
    return Utf8::decodeLossy(folder.mid(folder.lastIndexOf('/') + 1));
}

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

// sftp's escaped form of a logged path read back: "\\" is one backslash, "\ooo" one byte in octal;
// everything else stands for itself.
QByteArray unescaped(const QString& logged)
{
    const QByteArray bytes = logged.toUtf8();
    QByteArray raw;
    raw.reserve(bytes.size());
    for (int i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\\' && i + 1 < bytes.size() && bytes[i + 1] == '\\') {
            raw.append('\\');
            i += 1;
        } else if (bytes[i] == '\\' && i + 3 < bytes.size() && isOctal(bytes[i + 1]) &&
                   isOctal(bytes[i + 2]) && isOctal(bytes[i + 3])) {
            raw.append(
                char(((bytes[i + 1] - '0') << 6) | ((bytes[i + 2] - '0') << 3) | (bytes[i + 3] - '0')));
            i += 3;
        } else {
            raw.append(bytes[i]);
        }
    }
    return raw;
}

// Walks the tree below folder (raw bytes), its entries named from `shown` on.
void collect(const QByteArray& folder, const QString& shown, QStringList& leftOut)
{
    // The names are read whole before anything below is opened: one descriptor at a time.
    const QList<QByteArray> names = OpenFolder(folder, Utf8::decodeLossy(folder)).names();
    for (const QByteArray& name : names) {
        const QByteArray path = folder + '/' + name;
        const QString entry = shown + QLatin1Char('/') + Utf8::decodeLossy(name);
        struct stat info
        {
        };
        if (::lstat(path.constData(), &info) != 0) {
            throw PlatformError::fromErrno(Utf8::decodeLossy(path), errno);
        }
        if (S_ISDIR(info.st_mode)) {
            collect(path, entry, leftOut);
        } else if (!S_ISREG(info.st_mode)) {
            leftOut.append(entry);
        }
    }
}

// Folder by folder, each folder's names in the panes' order.
bool inTreeOrder(const QCollator& collator, const QString& a, const QString& b)
{
    const QStringList left = a.split(QLatin1Char('/'));
    const QStringList right = b.split(QLatin1Char('/'));
    for (int i = 0; i < std::min(left.size(), right.size()); ++i) {
        const int order = collator.compare(left[i], right[i]);
        if (order != 0) {
            return order < 0;
        }
    }
    return left.size() < right.size();
}

} // namespace

QStringList LeftOutEntries::ofDownload(const QString& source, const QString& errors)
{
    const QByteArray folder = withoutTrailingSlashes(source.toUtf8());
    const QByteArray below = folder == "/" ? folder : folder + '/';
    const QString shown = ownName(folder);
    QStringList leftOut;
    // sftp ends each logged line with CR LF, but a name may hold line feeds and carriage returns
    // itself: a report runs from its start at a line's beginning to the first end of such a line.
    qsizetype from = 0;
    while ((from = errors.indexOf(kDownloadPrefix, from)) >= 0) {
        const qsizetype start = from + kDownloadPrefix.size();
        if (from > 0 && errors.mid(from - kLineEnd.size(), kLineEnd.size()) != kLineEnd) {
            from = start;
            continue;
        }
        qsizetype end = errors.indexOf(kNotRegular + kLineEnd, start);
        if (end < 0 && errors.endsWith(kNotRegular) && errors.size() - kNotRegular.size() >= start) {
            end = errors.size() - kNotRegular.size();
        }
        if (end < 0) {
            break;
        }
        const QByteArray path = unescaped(errors.mid(start, end - start));
        if (path.startsWith(below) && path.size() > below.size()) {
            leftOut.append(shown + QLatin1Char('/') + Utf8::decodeLossy(path.mid(below.size())));
        }
        from = end + kNotRegular.size();
    }
    return leftOut;
}

QStringList LeftOutEntries::ofLocalTree(const QString& source)
{
    const QByteArray folder = withoutTrailingSlashes(QFile::encodeName(source));
    struct stat info
    {
    };
    if (::lstat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return {};
    }
    QStringList leftOut;
    collect(folder, ownName(folder), leftOut);
    return leftOut;
}

QString LeftOutEntries::message(const QStringList& entries)
{
    QStringList ordered = entries;
    const QCollator collator = Collation::naturalCollator();
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const QString& a, const QString& b) { return inTreeOrder(collator, a, b); });
    QString text =
        QStringLiteral("未复制链接或特殊文件：") + ordered.mid(0, kShown).join(QStringLiteral("、"));
    if (ordered.size() > kShown) {
        text += QStringLiteral(" 等 %1 项").arg(ordered.size());
    }
    return text;
}
