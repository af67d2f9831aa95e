/*
 * Sets the application's name and version and derives the journal folder from them, so Bootstrap()
 * has to run before JournalFolder() is called.
 */
#include "Bootstrap.h"

#include "link/Version.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace comlink {

void Bootstrap() {
    QCoreApplication::setApplicationName(QStringLiteral("dinsetup"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DINSETUP_VERSION));
}

QString JournalFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/journal");
}

} // namespace comlink
