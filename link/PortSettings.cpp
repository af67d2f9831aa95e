#include "link/PortSettings.h"

#include <QSettings>

#include <memory>

namespace comlink {

namespace {

const QString kGroup = QStringLiteral("ports");

// Named here rather than through the application object, so that the mapping can be read before
// the window system starts (the command line is checked first).
std::unique_ptr<QSettings> Settings() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("dinsetup"), QStringLiteral("dinsetup"));
}

} // namespace

QMap<QString, QString> StoredPortMap() {
    const auto settings = Settings();
    settings->beginGroup(kGroup);
    QMap<QString, QString> map;
    for (const QString& name : DefaultPortMap().keys()) {
        const QString device = settings->value(name).toString();
        if (!device.isEmpty())
            map.insert(name, device);
    }
    return map;
}

QString StorePortDevice(const QString& portName, const QString& device) {
    const auto settings = Settings();
    settings->setValue(kGroup + QLatin1Char('/') + portName, device);
    settings->sync();
    if (settings->status() == QSettings::NoError)
        return QString();
    return QStringLiteral("%1 bruger nu %2, men valget kunne ikke gemmes i %3 og g\u00e6lder kun, "
                          "til programmet lukkes.")
        .arg(portName, device, settings->fileName());
}

QMap<QString, QString> StartPortMap() {
    QMap<QString, QString> map = DefaultPortMap();
    map.insert(StoredPortMap());
    return map;
}

} // namespace comlink
