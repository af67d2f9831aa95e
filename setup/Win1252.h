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
// text's bytes, one a character; a character without a byte is left out.
QByteArray Win1252Encode(const QString& text);
// The first character of text (a whole code point) that has no Windows-1252 byte, or nothing.
std::optional<QString> CharWithoutByte(const QString& text);
// Each byte becomes one character; zero bytes are left out.
QString Win1252Decode(const QByteArray& bytes);

// text as typing it into an ID field gives it: each letter in its upper case where that is a
// Windows-1252 character, one character for one; everything else as it is.
QString UpperCasedAsTyped(QString text);

} // namespace setup
