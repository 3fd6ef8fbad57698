#include "Tint.h"

#include "Style.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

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
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
        painter.end();
        tinted.addPixmap(pixmap);
    }
    cache.insert(key, tinted);
    return tinted;
}
