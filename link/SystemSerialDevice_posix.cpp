/*
 * Hands the caller a new PosixSerialDevice to own.
 */
#include "SystemSerialDevice.h"

#include "PosixSerialDevice.h"

namespace comlink {

std::unique_ptr<SerialDevice> MakeSystemSerialDevice() {
    return std::make_unique<PosixSerialDevice>();
}

} // namespace comlink
