// What the port lists of every platform share: the texts and the order of the menu.
#include "SerialPorts.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace comlink {

namespace {

// Splits "/dev/ttyUSB10" into ("/dev/ttyUSB", 10) so that numbered names sort by number.
std::pair<QString, long long> NameAndNumber(const QString& path) {
    // Walks back over the trailing digits: for "/dev/ttyUSB10" it stops at 11, which leaves
    // "/dev/ttyUSB" and "10".
    qsizetype digits = path.size();
    while (digits > 0 && path.at(digits - 1).isDigit())
        --digits;
    bool ok = false;
    // A name without trailing digits, or with more than a long long holds, gets -1 and so sorts
    // before the same prefix with number 0.
    const long long number = path.mid(digits).toLongLong(&ok);
    return {path.left(digits), ok ? number : -1};
}

} // namespace

QString PortIdentity(const QString& device) {
    // Without a slash it is a port name and not a path, so the file system is not asked: "com3"
    // becomes "COM3".
    if (!device.contains(QLatin1Char('/')))
        return device.toUpper();
    const QFileInfo info(device);
    // A path that does not exist, a dangling link included, is returned as given. A by-id link and
    // its tty therefore share a key only while the device is present.
    const QString canonical = info.exists() ? info.canonicalFilePath() : QString();
    return canonical.isEmpty() ? device : canonical;
}

QString PortDetails(const SerialPortEntry& port) {
    QString text = port.description;
    // The manufacturer is left out when the description already contains it in any case, and
    // stands alone when there is no description.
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
    // QDir::System is needed because links to device nodes are not listed as ordinary files.
    // Sorting by name makes the first match below the first by name.
    const QFileInfoList links =
        dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& link : links) {
        // Both sides are fully resolved, so a relative link such as "../../ttyUSB0" matches
        // "/dev/ttyUSB0". The link's own path is returned, not its target.
        if (link.isSymLink() && link.canonicalFilePath() == target)
            return dir.absoluteFilePath(link.fileName());
    }
    return QString();
}

UsbIdentity ParseInstanceId(const QString& instanceId) {
    UsbIdentity identity;
    const QStringList parts = instanceId.split(QLatin1Char('\\'));
    if (parts.size() < 3)
        return identity;
    // Accepts both '&' and '+' as separators, for the USB and FTDIBUS forms. The four hex digits
    // must be followed by a separator or the end, so a longer number does not match.
    static const QRegularExpression ids(
        QStringLiteral("(?:^|[&+])VID_([0-9A-F]{4})[&+]PID_([0-9A-F]{4})(?:$|[&+])"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = ids.match(parts.at(1));
    if (!match.hasMatch())
        return identity;
    // The pattern guarantees four hex digits, so the value fits 16 bits: "0403" gives 0x0403,
    // which is 1027.
    identity.vendorId = quint16(match.captured(1).toUShort(nullptr, 16));
    identity.productId = quint16(match.captured(2).toUShort(nullptr, 16));
    const QString bus = parts.at(0).toUpper();
    if (bus == QLatin1String("USB")) {
        // A composite device's interface (MI_nn) or an adapter without a serial number of its own
        // gets an id the system made up, with '&' in it.
        const QString last = parts.at(2);
        if (!parts.at(1).contains(QLatin1String("MI_"), Qt::CaseInsensitive) &&
            !last.contains(QLatin1Char('&')))
            identity.serialNumber = last;
    } else if (bus == QLatin1String("FTDIBUS")) {
        // FTDI's own driver puts the serial number in the middle part, after the product id.
        const QStringList fields = parts.at(1).split(QLatin1Char('+'));
        // "VID_0403+PID_6001+A1B2C3A" splits into three fields and the last is the serial number;
        // with two fields it stays empty.
        if (fields.size() >= 3)
            identity.serialNumber = fields.at(2);
    }
    return identity;
}

void SortForMenu(QList<SerialPortEntry>& ports) {
    std::stable_sort(ports.begin(), ports.end(),
                     [](const SerialPortEntry& a, const SerialPortEntry& b) {
                         const bool aUsb = !a.byIdPath.isEmpty();
                         const bool bUsb = !b.byIdPath.isEmpty();
                         if (aUsb != bUsb)
                             return aUsb;
                         // Pairs compare by prefix first and by number second, so ttyACM5 comes
                         // before ttyUSB2, and ttyUSB2 before ttyUSB10. Entries with equal keys
                         // keep their listed order, as the sort is stable.
                         return NameAndNumber(a.devicePath) < NameAndNumber(b.devicePath);
                     });
}

} // namespace comlink
