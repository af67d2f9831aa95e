#pragma once

#include "setup/SetupImage.h"
#include "support/Bytes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ui {
class TDinCrtl;
}

namespace fuzz {

// Creates the one application object the windows need, on the offscreen platform, and silences
// Qt's warnings, which the offscreen platform gives on every window shown.
void StartApplication();

// Reports a property that does not hold and aborts, so that libFuzzer keeps the input.
[[noreturn]] void Fail(const char* condition, const char* file, int line, const QString& detail);

// A setup with two systems and a pattern in the bytes the setup does not use, so that a byte taken
// from the wrong place shows.
setup::SetupImageBytes SampleImage();

QString Hex(const QByteArray& bytes);
QString Hex(const setup::SetupImageBytes& image);

// What the operator sees of the setup in the main window, with the number of ID fields on it, so
// that a field left behind by a removed row shows.
QString WindowState(ui::TDinCrtl& window);

// The message boxes shown while it lives.
class BoxRecorder {
public:
    BoxRecorder();
    ~BoxRecorder();
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    QStringList errors;
    QStringList plain;
};

} // namespace fuzz

#define FUZZ_CHECK(condition, detail)                                                              \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::fuzz::Fail(#condition, __FILE__, __LINE__, (detail));                                \
    } while (false)
