// Windows opens a COM port for one program at a time by itself: no lock files to share it by.
#include "PortLocks.h"

#include <QDir>

#include <windows.h>

namespace comlink {

namespace PortLocks {

QString Folder() {
    return QString();
}

void SetFolder(const QString&) {}

QString LockFileFor(const QString&, const QString&) {
    return QString();
}

pid_t LiveHolder(const QString&) {
    return 0;
}

int Take(const QString&, QString& lockFile, const QString&) {
    lockFile.clear();
    return 0;
}

void Release(const QString&) {}

} // namespace PortLocks

PortHolder FindHolder(const QString&, const QString&, const QString&) {
    // Which process has a COM port open is known only to a debugger's tools.
    return PortHolder();
}

QString OpenFailureHint(int code, const QString& devicePath, const QString&, const QString&,
                        PortListing listing) {
    // The operator knows the port by its COM name, not by the device namespace's.
    QString port = QDir::toNativeSeparators(devicePath);
    if (port.startsWith(QLatin1String("\\\\.\\")))
        port = port.mid(4);
    const QString device = QStringLiteral("Enhed: %1").arg(port);
    switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return device + QStringLiteral("\nPorten bruges af et andet program. Luk det program, og "
                                       "prøv igen.");
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return device + QStringLiteral("\n%1 findes ikke. Er adapteren sat i? Enhedshåndtering "
                                       "(under \"Porte (COM og LPT)\") og \"dinsetup ports\" "
                                       "viser de COM-porte, der findes nu.")
                            .arg(port);
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_FUNCTION:
        return device +
               (listing == PortListing::Menu
                    ? QStringLiteral("\nEnheden er ikke en seriel port. Vælg en anden enhed i "
                                     "menuen \"COMport\".")
                    : QStringLiteral("\nEnheden er ikke en seriel port. Vælg en anden enhed; "
                                     "\"dinsetup ports\" viser de serielle enheder."));
    default:
        return QString();
    }
}

} // namespace comlink
