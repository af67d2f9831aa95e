#include "link/PortSettings.h"

namespace comlink {

// The window's four names stand for the first four serial ports of the machine.
QMap<QString, QString> DefaultPortMap() {
    QMap<QString, QString> map;
    for (int n = 1; n <= 4; ++n)
        map.insert(QStringLiteral("COM%1").arg(n), QStringLiteral("/dev/ttyS%1").arg(n - 1));
    return map;
}

bool IsSystemPortName(const QString&) {
    return false;
}

} // namespace comlink
