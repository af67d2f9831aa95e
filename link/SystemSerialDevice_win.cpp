/*
 * Hands the caller a new Win32SerialDevice to own.
 */
#include "SystemSerialDevice.h"

#include "Win32SerialDevice.h"

namespace comlink {

std::unique_ptr<SerialDevice> MakeSystemSerialDevice() {
    return std::make_unique<Win32SerialDevice>();
}

} // namespace comlink
