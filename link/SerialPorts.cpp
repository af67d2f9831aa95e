#include "SerialPorts.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

namespace comlink {

namespace {

// Splits "/dev/ttyUSB10" into ("/dev/ttyUSB", 10) so that numbered names sort by number.
std::pair<QString, long long> NameAndNumber(const QString& path) {
    qsizetype digits = path.size();
    while (digits > 0 && path.at(digits - 1).isDigit())
        --digits;
    bool ok = false;
    const long long number = path.mid(digits).toLongLong(&ok);
    return {path.left(digits), ok ? number : -1};
}

} // namespace

QString PortDetails(const SerialPortEntry& port) {
    QString text = port.description;
    if (!port.manufacturer.isEmpty() && !text.contains(port.manufacturer, Qt::CaseInsensitive))
        text = text.isEmpty() ? port.manufacturer
                              : QStringLiteral("%1 (%2)").arg(text, port.manufacturer);
    if (!port.serialNumber.isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        text += QStringLiteral("serienr. ") + port.serialNumber;
    }
    return text;
}

QString PortEntryText(const SerialPortEntry& port) {
    const QString details = PortDetails(port);
    return details.isEmpty() ? port.devicePath
                             : QStringLiteral("%1 \u2013 %2").arg(details, port.devicePath);
}

QString ByIdLink(const QString& devicePath, const QString& byIdDir) {
    const QString target = QFileInfo(devicePath).canonicalFilePath();
    if (target.isEmpty())
        return QString();
    const QDir dir(byIdDir);
    const QFileInfoList links =
        dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& link : links) {
        if (link.isSymLink() && link.canonicalFilePath() == target)
            return dir.absoluteFilePath(link.fileName());
    }
    return QString();
}

void SortForMenu(QList<SerialPortEntry>& ports) {
    std::stable_sort(ports.begin(), ports.end(),
                     [](const SerialPortEntry& a, const SerialPortEntry& b) {
                         const bool aUsb = !a.byIdPath.isEmpty();
                         const bool bUsb = !b.byIdPath.isEmpty();
                         if (aUsb != bUsb)
                             return aUsb;
                         return NameAndNumber(a.devicePath) < NameAndNumber(b.devicePath);
                     });
}

QList<SerialPortEntry> SystemSerialPorts() {
    QList<SerialPortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SerialPortEntry entry;
        entry.devicePath = info.systemLocation();
        entry.byIdPath = ByIdLink(entry.devicePath);
        entry.description = info.description();
        entry.manufacturer = info.manufacturer();
        entry.serialNumber = info.serialNumber();
        if (info.hasVendorIdentifier())
            entry.vendorId = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            entry.productId = info.productIdentifier();
        ports.append(entry);
    }
    return ports;
}

} // namespace comlink
