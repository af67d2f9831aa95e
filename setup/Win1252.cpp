#include "Win1252.h"

#include <QList>

#include <array>

namespace setup {

namespace {

// 0x80..0x9F. The five codes that Windows-1252 leaves undefined keep their C1 control characters,
// so that every byte that comes from a unit or a file turns back into the same byte.
constexpr std::array<char16_t, 32> kHighTable = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 0x98
};

} // namespace

QChar Win1252ToChar(std::uint8_t byte) {
    if (byte >= 0x80 && byte <= 0x9F) {
        return QChar(kHighTable[byte - 0x80]);
    }
    return QChar(static_cast<char16_t>(byte));
}

std::optional<std::uint8_t> CharToWin1252(QChar ch) {
    const char16_t u = ch.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
        return static_cast<std::uint8_t>(u);
    }
    for (std::size_t i = 0; i < kHighTable.size(); ++i) {
        if (kHighTable[i] == u) {
            return static_cast<std::uint8_t>(0x80 + i);
        }
    }
    return std::nullopt;
}

QByteArray Win1252Encode(const QString& text) {
    QByteArray bytes;
    for (const QChar ch : text) {
        if (const auto byte = CharToWin1252(ch)) {
            bytes.append(static_cast<char>(*byte));
        }
    }
    return bytes;
}

std::optional<QString> CharWithoutByte(const QString& text) {
    for (const char32_t u : text.toUcs4()) {
        const QString ch = QString::fromUcs4(&u, 1);
        if (ch.size() != 1 || !CharToWin1252(ch.front())) {
            return ch;
        }
    }
    return std::nullopt;
}

QString Win1252Decode(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte != 0) {
            text.append(Win1252ToChar(byte));
        }
    }
    return text;
}

QString UpperCasedAsTyped(QString text) {
    // One character for one: QString::toUpper would turn "ß" into "SS" and shift everything
    // behind it.
    for (QChar& ch : text) {
        const QChar upper = ch.toUpper();
        if (upper != ch && CharToWin1252(upper)) {
            ch = upper;
        }
    }
    return text;
}

} // namespace setup
