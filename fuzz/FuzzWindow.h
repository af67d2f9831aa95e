#pragma once

// What the fuzz targets that build the real windows share: the application object, what the
// main window shows, the message boxes.

#include "FuzzSupport.h"

#include <QString>
#include <QStringList>

namespace ui {
class TDinCrtl;
}

namespace fuzz {

// Creates the one application object the windows need, on the offscreen platform, and silences
// Qt's warnings, which the offscreen platform gives on every window shown.
void StartApplication();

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
