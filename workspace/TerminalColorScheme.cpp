/*
 * Produces a terminal colour-scheme file whose INI-style sections each hold one Color=r,g,b line.
 * There are sections for background and foreground (normal, intense and faint alike), for eight
 * indexed colours from the fixed table, and a final General section. file writes that text once
 * per colour pair into a folder shared by the process and returns its path, or an empty string on
 * failure.
 */
#include "TerminalColorScheme.h"

#include "AtomicFile.h"
#include "Error.h"

#include <QDir>
#include <QTemporaryDir>
#include <array>

namespace {

struct Palette
{
    const char* normal;
    const char* intense;
    const char* faint;
};

// The usual sixteen colours of a dark terminal, with their faint forms.
constexpr std::array<Palette, 8> kColors = {{
    {"0,0,0", "104,104,104", "24,24,24"},
    {"178,24,24", "255,84,84", "101,0,0"},
    {"24,178,24", "84,255,84", "0,101,0"},
    {"178,104,24", "255,255,84", "101,74,0"},
    {"24,24,178", "84,84,255", "0,0,101"},
    {"178,24,178", "255,84,255", "95,5,95"},
    {"24,178,178", "84,255,255", "24,178,178"},
    {"178,178,178", "255,255,255", "101,101,101"},
}};

QByteArray rgb(const QColor& color)
{
    // A colour of (255, 0, 0) gives "255,0,0".
    return QByteArray::number(color.red()) + ',' + QByteArray::number(color.green()) + ',' +
           QByteArray::number(color.blue());
}

QByteArray section(const QByteArray& name, const QByteArray& color)
{
    return '[' + name + "]\nColor=" + color + "\n\n";
}

QString hex(const QColor& color)
{
    // name() gives "#rrggbb"; dropping the "#" leaves six hex digits for the file name.
    return color.name(QColor::HexRgb).mid(1);
}

} // namespace

QColor TerminalColorScheme::background()
{
    return QColor::fromRgbF(0.075, 0.085, 0.11, 1.0);
}

QColor TerminalColorScheme::foreground()
{
    return QColor::fromRgbF(0.91, 0.91, 0.91, 1.0);
}

QByteArray TerminalColorScheme::text(const QColor& background, const QColor& foreground)
{
    QByteArray text;
    for (const char* name : {"Background", "BackgroundIntense", "BackgroundFaint"}) {
        text += section(name, rgb(background));
    }
    for (const char* name : {"Foreground", "ForegroundIntense", "ForegroundFaint"}) {
        text += section(name, rgb(foreground));
    }
    for (size_t i = 0; i < kColors.size(); ++i) {
        const QByteArray name = "Color" + QByteArray::number(static_cast<int>(i));
        text += section(name, kColors[i].normal);
        text += section(name + "Intense", kColors[i].intense);
        text += section(name + "Faint", kColors[i].faint);
    }
    text += "[General]\nDescription=Pelvar terminal\nOpacity=1\n";
    return text;
}

QString TerminalColorScheme::file(const QColor& background, const QColor& foreground)
{
    // Made on the first call and kept for the process; QTemporaryDir removes its folder when
    // destroyed, which for this static is at exit.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/pelvar-terminal-XXXXXX"));
    if (!folder.isValid()) {
        return QString();
    }
    // No dot in the name before the extension: the view takes the part before the first dot as its key.
    const QString path = folder.filePath(
        QStringLiteral("PelvarTerminal_%1_%2.colorscheme").arg(hex(background), hex(foreground)));
    // An existing file for the pair is reused without being written again.
    if (!QFile::exists(path)) {
        try {
            AtomicFile::write(path, text(background, foreground), 0644);
        } catch (const Error&) {
            return QString();
        }
    }
    return path;
}
