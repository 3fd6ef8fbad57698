/*
 * Relays every signal declared above QObject in source's class, connected by meta-method at run
 * time, to fired() through an argument-less slot, so any signature works.
 */
#include "SignalWatcher.h"

#include <QMetaMethod>

SignalWatcher::SignalWatcher(QObject* source, QObject* parent) : QObject(parent)
{
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("relay()"));
    const QMetaObject* type = source->metaObject();
    for (int i = QObject::staticMetaObject.methodCount(); i < type->methodCount(); ++i) {
        const QMetaMethod method = type->method(i);
        if (method.methodType() == QMetaMethod::Signal) {
            connect(source, method, this, slot);
        }
    }
}

void SignalWatcher::relay()
{
    Q_EMIT fired();
}
