#pragma once

#include "FileEntry.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <string_view>

// Reads the NUL-separated reply of the remote listing script: a marker, the listed folder, then four
// fields per entry (name, kind, link, "size time"). Refuses a reply out of form as a whole.
class ListingParser
{
public:
    ListingParser() = delete;

    struct Result
    {
        QString directory;
        QList<FileEntry> entries; // in reply order, not sorted
    };

    // Throws AppError.
    static Result parse(const QByteArray& reply);

    // A signed decimal integer ("+"/"-" then digits only) inside the 64-bit range.
    static std::optional<qint64> parseSize(std::string_view text);
    // Seconds since the epoch in C notation (sign, digits, fraction, exponent), as a UTC date whose
    // milliseconds fit a 64-bit integer.
    static std::optional<QDateTime> parseTime(std::string_view text);
};
