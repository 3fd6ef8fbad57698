#pragma once

#include <QObject>

// Tells of every signal that a state holder emits (each published property's notification and any
// "changed" signal of its own): a view that shows several of its fields connects fired() to one
// redraw.
class SignalWatcher : public QObject
{
    Q_OBJECT

public:
    SignalWatcher(QObject* source, QObject* parent);

Q_SIGNALS:
    void fired();

private Q_SLOTS:
    void relay();
};
