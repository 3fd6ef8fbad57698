#include "Tint.h"

#include "Style.h"

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <algorithm>

namespace {

// Every drawn pixel takes the colour, keeping its coverage. The symbols are drawn in one grey with
// white details (the tick inside a filled circle): lighter pixels blend towards white, so those
// details stay white with smooth edges.
QImage recoloured(const QImage& source, const QColor& color)
{
    constexpr int symbolGrey = 0x63; // the grey of the bundled symbols
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            if (qAlpha(pixel) == 0) {
                continue;
            }
            const int white = std::clamp((qGray(pixel) - symbolGrey) * 255 / (255 - symbolGrey), 0, 255);
            const auto mix = [white](int channel) {
                return channel + (255 - channel) * white / 255;
            };
            line[x] = qRgba(mix(color.red()), mix(color.green()), mix(color.blue()),
                            qAlpha(pixel) * color.alpha() / 255);
        }
    }
    return image;
}

} // namespace

QColor Tint::blue()
{
    return QColor(0x0a, 0x84, 0xff);
}

QColor Tint::green()
{
    return QColor(0x30, 0xa1, 0x4e);
}

QColor Tint::orange()
{
    return QColor(0xf0, 0x8c, 0x00);
}

QIcon Tint::symbol(const QString& name, const QColor& color)
{
    static QHash<QString, QIcon> cache;
    const QString key = name + QLatin1Char('|') + color.name(QColor::HexArgb);
    const auto found = cache.constFind(key);
    if (found != cache.constEnd()) {
        return *found;
    }
    const QIcon source = Style::symbol(name);
    QIcon tinted;
    for (int side : {12, 16, 24, 32, 48, 64}) {
        QPixmap pixmap = source.pixmap(side, side);
        if (pixmap.isNull()) {
            continue;
        }
        tinted.addPixmap(QPixmap::fromImage(recoloured(pixmap.toImage(), color)));
    }
    cache.insert(key, tinted);
    return tinted;
}
