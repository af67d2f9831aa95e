#pragma once

#include "SetupFile.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The journal's system calls, one file for each platform.
namespace setup {

// Appends line to the journal file at path (made when missing) with one write and has it on disk
// before returning; nothing when it is, the error that stopped it otherwise. A last line that an
// earlier crash left without its line feed gets one first, so that it stays a damaged line of its
// own instead of spoiling this one.
std::optional<InOutError> AppendJournalLine(const QString& path, QByteArray line);

// Has the folder's new entries on disk; a failure changes nothing for the operator.
void SyncJournalFolder(const QString& folder);

} // namespace setup
