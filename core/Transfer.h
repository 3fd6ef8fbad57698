#pragma once

#include <QMetaType>
#include <QString>
#include <QUuid>

// One row of the transfer list; status updates find the row by its id.
struct Transfer
{
    Transfer() : Transfer({}, {}, {}) {} // for Qt's meta-type system
    Transfer(QString name, QString direction, QString destination, QString state = QStringLiteral("等待中"),
             bool finished = false, bool failed = false);

    QUuid id;
    QString name;
    QString direction;
    QString destination;
    QString state;
    bool finished = false;
    bool failed = false;
};

Q_DECLARE_METATYPE(Transfer)
