#pragma once

#include "setup/SetupImage.h"

#include <QByteArray>

#include <initializer_list>
#include <utility>

// An image of 0xFF bytes with the given runs written at their offsets; each run is hex, blanks
// allowed ("41 42 43").
inline QByteArray ImageWith(std::initializer_list<std::pair<int, const char*>> runs) {
    QByteArray image(setup::kImageSize, char(0xFF));
    for (const auto& [offset, hex] : runs) {
        const QByteArray bytes = QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
        image.replace(offset, bytes.size(), bytes);
    }
    return image;
}

inline setup::SetupImageBytes ToImage(const QByteArray& bytes) {
    setup::SetupImageBytes image{};
    for (int i = 0; i < setup::kImageSize; ++i) {
        image[i] = static_cast<std::uint8_t>(bytes.at(i));
    }
    return image;
}

inline QByteArray FromImage(const setup::SetupImageBytes& image) {
    return QByteArray(reinterpret_cast<const char*>(image.data()), setup::kImageSize);
}
