/*
 * Prints a setup image as indented JSON, appended piece by piece to one byte array, so the order
 * of the statements fixes the order of the keys and the line breaks. The interval is decoded here
 * from its two bytes, while the rows come from SystemsInUse, IdBytes and IdText. Text values pass
 * through JsonString and numbers go in bare through Number.
 */
#include "SetupJson.h"

#include "SetupText.h"

#include <QList>

namespace setup {

namespace {

constexpr int kBytesPerLine = 16;

QByteArray Number(int value) {
    return QByteArray::number(value);
}

} // namespace

QByteArray JsonString(const QString& text) {
    QByteArray out("\"");
    for (const char c : text.toUtf8()) {
        // The loop runs over UTF-8 bytes, and those of a multi-byte character are negative where
        // char is signed. Without the unsigned copy they would pass for control characters below
        // 0x20.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += QByteArray("\\u00") + QByteArray::number(byte, 16).rightJustified(2, '0');
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

QByteArray SetupJson(const SetupImageBytes& image) {
    // High byte first: 5 and 220 give 5 * 256 + 220 = 1500 units, which is 300 s or 0:05:00. A
    // part second is dropped from the three parts but stays visible in units.
    const int units = image[kIntervalHighByte] * 256 + image[kIntervalLowByte];
    const int seconds = units / 5;

    QByteArray out;
    out += "{\n";
    out += "  \"mode\": " +
           JsonString(MasterImage(image) ? QStringLiteral("master") : QStringLiteral("slave")) +
           ",\n";
    out += "  \"interval\": {\n";
    out += "    \"hours\": " + Number(seconds / 3600) + ",\n";
    out += "    \"minutes\": " + Number(seconds % 3600 / 60) + ",\n";
    out += "    \"seconds\": " + Number(seconds % 60) + ",\n";
    out += "    \"units\": " + Number(units) + "\n";
    out += "  },\n";
    out += "  \"rowCount\": " + Number(image[kRowCountByte]) + ",\n";

    const int systems = SystemsInUse(image);
    // An empty list is closed on this line, so the closing bracket after the loop is written for
    // systems > 0 alone.
    out += systems == 0 ? "  \"rows\": [],\n" : "  \"rows\": [\n";
    for (int slot = 1; slot <= systems; ++slot) {
        const QByteArray masterId = IdBytes(image, slot, true);
        const QByteArray slaveId = IdBytes(image, slot, false);
        out += "    {\n";
        out += "      \"system\": " + Number(slot) + ",\n";
        out += "      \"masterId\": " + JsonString(IdText(masterId)) + ",\n";
        out += "      \"masterIdBytes\": " + JsonString(HexText(masterId)) + ",\n";
        out += "      \"slaveId\": " + JsonString(IdText(slaveId)) + ",\n";
        out += "      \"slaveIdBytes\": " + JsonString(HexText(slaveId)) + "\n";
        out += slot < systems ? "    },\n" : "    }\n";
    }
    if (systems > 0) {
        out += "  ],\n";
    }

    out += "  \"bytes\": [\n";
    const QByteArray all(reinterpret_cast<const char*>(image.data()), kImageSize);
    for (int offset = 0; offset < kImageSize; offset += kBytesPerLine) {
        out += "    " + JsonString(HexText(all.mid(offset, kBytesPerLine)));
        out += offset + kBytesPerLine < kImageSize ? ",\n" : "\n";
    }
    out += "  ],\n";
    out += "  \"fingerprint\": " + JsonString(Fingerprint(image)) + "\n";
    out += "}\n";
    return out;
}

} // namespace setup
