#pragma once

#include "ui/IdEdit.h"

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace support {

// The control named name below parent; a missing control stops the test at once rather than
// crashing it later.
template <class T> T* Child(const QObject& parent, const char* name) {
    T* control = parent.findChild<T*>(QLatin1String(name));
    if (control == nullptr)
        qFatal("no control %s of type %s", name, T::staticMetaObject.className());
    return control;
}

// The master and slave ID fields of row r, or null when the window has no such row.
inline ui::IdEdit* MasterId(const QObject& window, int r) {
    return window.findChild<ui::IdEdit*>(QStringLiteral("MasterId%1").arg(r));
}
inline ui::IdEdit* SlaveId(const QObject& window, int r) {
    return window.findChild<ui::IdEdit*>(QStringLiteral("SlaveId%1").arg(r));
}

} // namespace support
