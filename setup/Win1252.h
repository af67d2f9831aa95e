#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

#include <cstdint>
#include <optional>

namespace setup {

// ID characters and the unit's text line are Windows-1252 bytes.
QChar Win1252ToChar(std::uint8_t byte);
std::optional<std::uint8_t> CharToWin1252(QChar ch);
// Each byte becomes one character; zero bytes are left out.
QString Win1252Decode(const QByteArray& bytes);

} // namespace setup
