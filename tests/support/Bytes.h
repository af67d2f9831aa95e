#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>

// count bytes of a setup image or of the unit's memory from from on, to compare and print as
// QByteArray.
inline QByteArray Bytes(const std::array<std::uint8_t, 128>& image, int from = 0, int count = 128) {
    return QByteArray(reinterpret_cast<const char*>(image.data()) + from, count);
}
