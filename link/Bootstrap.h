#pragma once

#include <QString>

namespace comlink {

// What both programs do first, before any application object exists: the application's name
// and version, which name the settings the port mapping is kept in and the data folder the
// journal lives in.
void Bootstrap();

// Where the conversations are recorded: journal/ in the user's data folder
// (~/.local/share/dinsetup/journal).
QString JournalFolder();

} // namespace comlink
