#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Strict UTF-8: overlong forms, surrogates, code points past U+10FFFF and cut sequences are invalid.
class Utf8
{
public:
    Utf8() = delete;

    static bool isValid(const QByteArray& bytes);
    // The text of valid UTF-8, a leading byte-order mark kept as U+FEFF; nothing for invalid bytes.
    static std::optional<QString> decode(const QByteArray& bytes);
    // Decoding with repair of every byte, NUL bytes included (as U+0000): each ill-formed sequence
    // becomes U+FFFD. Never fails.
    static QString decodeLossy(const QByteArray& bytes);
};
