#pragma once

#include "SerialDevice.h"

#include <memory>

namespace comlink {

// The serial device of the platform the program runs on: termios on Linux, the Win32
// communications calls on Windows.
std::unique_ptr<SerialDevice> MakeSystemSerialDevice();

} // namespace comlink
