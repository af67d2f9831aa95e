#include "link/PortSettings.h"

#include <QRegularExpression>

namespace comlink {

// On Windows the window's four names are the system's own ports; a technician may still give one
// of them to an adapter with another number, and QSettings keeps that in the registry.
QMap<QString, QString> DefaultPortMap() {
    QMap<QString, QString> map;
    for (int n = 1; n <= 4; ++n)
        map.insert(QStringLiteral("COM%1").arg(n), QStringLiteral("COM%1").arg(n));
    return map;
}

bool IsSystemPortName(const QString& name) {
    static const QRegularExpression comNumber(QStringLiteral("^COM[1-9][0-9]{0,2}$"),
                                              QRegularExpression::CaseInsensitiveOption);
    return comNumber.match(name).hasMatch();
}

} // namespace comlink
