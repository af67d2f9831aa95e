/*
 * Loads Qt's Danish base texts and registers them with the application, which owns the translator.
 */
#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace app {

bool InstallQtTranslations(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    translator->setObjectName(QStringLiteral("QtDanish"));
    if (!translator->load(QStringLiteral("qtbase_da"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        // Frees it now rather than leave it under app until exit.
        delete translator;
        return false;
    }
    return true;
}

} // namespace app
