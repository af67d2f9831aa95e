#pragma once

#include "setup/SetupImage.h"
#include "support/Bytes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace fuzz {

// Reports a property that does not hold and aborts, so that libFuzzer keeps the input.
[[noreturn]] void Fail(const char* condition, const char* file, int line, const QString& detail);

// A setup with two systems and a pattern in the bytes the setup does not use, so that a byte taken
// from the wrong place shows.
setup::SetupImageBytes SampleImage();

// Whether a collected image comes back unchanged from a window shown from it (see the definition).
bool Stable(const setup::SetupImageBytes& collected);
// Whether a slave image shows and collects its unit's IDs (see the definition).
bool SlaveIdsKept(const setup::SetupImageBytes& input, const setup::SetupImageBytes& collected);

QString Hex(const QByteArray& bytes);
QString Hex(const setup::SetupImageBytes& image);

} // namespace fuzz

#define FUZZ_CHECK(condition, detail)                                                              \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::fuzz::Fail(#condition, __FILE__, __LINE__, (detail));                                \
    } while (false)
