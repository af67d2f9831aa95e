#pragma once

class QCoreApplication;

namespace app {

// Installs Qt's own Danish texts (Debian's qt6-translations-l10n) into app, so that the file
// dialogs and the message boxes' buttons read in Danish ("Annuller", "Gem", "Kig i:") whatever
// language the desktop speaks: the program's own texts are Danish. False, and Qt's English texts,
// when the translation file is not installed.
bool InstallQtTranslations(QCoreApplication& app);

} // namespace app
