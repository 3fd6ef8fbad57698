#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// The system colours of the workbench and the bundled symbols drawn in one of them.
class Tint
{
public:
    Tint() = delete;

    static QColor blue();
    static QColor green();
    static QColor orange();

    // The symbol with every drawn pixel in the colour; cached per name and colour.
    static QIcon symbol(const QString& name, const QColor& color);
};
