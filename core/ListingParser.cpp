#include "ListingParser.h"

#include "AppError.h"
#include "Paths.h"
#include "Utf8.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <vector>

namespace {

const QByteArray kMarker("PELVAR_LIST_V1\0", 15);

[[noreturn]] void unrecognised()
{
    throw AppError(
        QStringLiteral("服务器返回了无法识别的目录信息。需要支持 shell 和 stat 的 Linux/macOS 服务器。"));
}

[[noreturn]] void incomplete()
{
    throw AppError(QStringLiteral("目录数据不完整。"));
}

[[noreturn]] void unreadableInfo()
{
    throw AppError(QStringLiteral("无法读取文件属性。"));
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Index past a run of digits starting at i.
size_t skipDigits(std::string_view text, size_t i)
{
    while (i < text.size() && isDigit(text[i])) {
        ++i;
    }
    return i;
}

size_t skipSign(std::string_view text, size_t i)
{
    return i < text.size() && (text[i] == '+' || text[i] == '-') ? i + 1 : i;
}

// Optional sign, digits with an optional fraction (at least one digit in all), optional exponent.
bool isDecimalNotation(std::string_view text)
{
    size_t i = skipSign(text, 0);
    const size_t integerEnd = skipDigits(text, i);
    size_t digits = integerEnd - i;
    i = integerEnd;
    if (i < text.size() && text[i] == '.') {
        const size_t fractionEnd = skipDigits(text, i + 1);
        digits += fractionEnd - (i + 1);
        i = fractionEnd;
    }
    if (digits == 0) {
        return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        const size_t exponentStart = skipSign(text, i + 1);
        const size_t exponentEnd = skipDigits(text, exponentStart);
        if (exponentEnd == exponentStart) {
            return false;
        }
        i = exponentEnd;
    }
    return i == text.size();
}

std::string_view withoutPlus(std::string_view text)
{
    return !text.empty() && text.front() == '+' ? text.substr(1) : text;
}

// The pieces between NUL bytes, empty ones kept: k NUL bytes give k + 1 pieces.
std::vector<std::string_view> splitAtNul(std::string_view bytes)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        const size_t nul = bytes.find('\0', start);
        if (nul == std::string_view::npos) {
            pieces.push_back(bytes.substr(start));
            return pieces;
        }
        pieces.push_back(bytes.substr(start, nul - start));
        start = nul + 1;
    }
}

// The info field's parts, split at spaces with empty parts dropped.
std::vector<std::string_view> splitAtSpaces(std::string_view text)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t space = text.find(' ', start);
        if (space == std::string_view::npos) {
            space = text.size();
        }
        if (space > start) {
            parts.push_back(text.substr(start, space - start));
        }
        start = space + 1;
    }
    return parts;
}

QString decode(std::string_view bytes)
{
    return Utf8::decodeLossy(QByteArray::fromRawData(bytes.data(), static_cast<int>(bytes.size())));
}

// A name must stay one entry of the listed folder: no reply may point a path elsewhere.
void checkName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/'))) {
        incomplete();
    }
}

FileEntry makeEntry(const QString& directory, const std::string_view* record)
{
    FileEntry entry;
    entry.name = decode(record[0]);
    entry.nameRepaired =
        !Utf8::isValid(QByteArray::fromRawData(record[0].data(), static_cast<int>(record[0].size())));
    checkName(entry.name);
    const std::vector<std::string_view> info = splitAtSpaces(record[3]);
    if (info.size() != 2) {
        unreadableInfo();
    }
    const auto size = ListingParser::parseSize(info[0]);
    const auto modified = ListingParser::parseTime(info[1]);
    if (!size || !modified) {
        unreadableInfo();
    }
    entry.path = Paths::join(directory, entry.name);
    entry.directory = record[1] == "d";
    entry.symlink = record[2] == "1";
    entry.size = *size;
    entry.modified = *modified;
    return entry;
}

} // namespace

std::optional<qint64> ListingParser::parseSize(std::string_view text)
{
    const size_t digitsStart = skipSign(text, 0);
    if (digitsStart == text.size() || skipDigits(text, digitsStart) != text.size()) {
        return std::nullopt;
    }
    const std::string_view number = withoutPlus(text);
    qint64 value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<QDateTime> ListingParser::parseTime(std::string_view text)
{
    if (!isDecimalNotation(text)) {
        return std::nullopt;
    }
    // strtod_l with the C locale: an underflow gives 0 or a subnormal, an overflow infinity.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const std::string number(text);
    char* end = nullptr;
    const double seconds = strtod_l(number.c_str(), &end, cLocale);
    if (end != number.c_str() + number.size() || !std::isfinite(seconds)) {
        return std::nullopt;
    }
    const double milliseconds = std::round(seconds * 1000.0);
    // Inside [-2^63, 2^63): the milliseconds fit a 64-bit integer.
    if (!(milliseconds >= -9223372036854775808.0 && milliseconds < 9223372036854775808.0)) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(milliseconds), Qt::UTC);
}

ListingParser::Result ListingParser::parse(const QByteArray& reply)
{
    const int marker = reply.indexOf(kMarker);
    if (marker < 0) {
        unrecognised();
    }
    const std::string_view rest(reply.constData() + marker + kMarker.size(),
                                static_cast<size_t>(reply.size() - marker - kMarker.size()));
    const std::vector<std::string_view> pieces = splitAtNul(rest);
    const size_t count = pieces.size();
    if (count < 2 || (count - 2) % 4 != 0 || !pieces[0].starts_with('/')) {
        incomplete();
    }
    Result result;
    result.directory = decode(pieces[0]);
    result.entries.reserve(static_cast<int>((count - 2) / 4));
    for (size_t i = 1; i + 1 < count; i += 4) {
        result.entries.append(makeEntry(result.directory, &pieces[i]));
    }
    return result;
}
