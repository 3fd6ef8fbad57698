#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Whole-file atomic writes: a temporary file beside the target, given its final mode before the first
// byte is written, then renamed over the target. No reader ever meets a partial file, a script that is
// not yet executable or a secret-bearing file with a looser mode.
class AtomicFile
{
public:
    AtomicFile() = delete;

    // Without a mode an existing target keeps its mode and a new one gets the default (0666 & ~umask).
    // Throws PlatformError; nothing is left behind on failure.
    static void write(const QString& path, const QByteArray& data,
                      std::optional<unsigned> mode = std::nullopt);
};
