#include "Utf8.h"

namespace {

// Length of the well-formed sequence starting at bytes[i], or 0 when it is ill-formed.
int sequenceLength(const unsigned char* bytes, qsizetype i, qsizetype size)
{
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
        return 1;
    }
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (i + length > size) {
        return 0;
    }
    if (bytes[i + 1] < low || bytes[i + 1] > high) {
        return 0;
    }
    for (int k = 2; k < length; ++k) {
        if ((bytes[i + k] & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

} // namespace

bool Utf8::isValid(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const int length = sequenceLength(data, i, size);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

std::optional<QString> Utf8::decode(const QByteArray& bytes)
{
    if (!isValid(bytes)) {
        return std::nullopt;
    }
    return decodeLossy(bytes);
}

QString Utf8::decodeLossy(const QByteArray& bytes)
{
    // With the byte count given: Qt 5's QByteArray form stops at the first NUL byte.
    if (!bytes.startsWith("\xEF\xBB\xBF")) {
        return QString::fromUtf8(bytes.constData(), bytes.size());
    }
    // Qt drops a leading byte-order mark (the first of several): decode behind a placeholder
    // character, so the text keeps every mark it was given.
    const QByteArray behind = 'x' + bytes;
    return QString::fromUtf8(behind.constData(), behind.size()).mid(1);
}
