#pragma once

// Two setup files that the command line's tests share on every platform, and what show prints for
// each on Linux, which Windows must print byte for byte: LF line ends and the UTF-8 of "×".

#include "setup/ImageBytes.h"
#include "setup/SetupText.h"

#include <QByteArray>
#include <QString>

// Three systems and 2 h 17 min 42 s, as the window's file tests save them.
inline QByteArray Three() {
    return ImageWith({{0, "ff 03 ff ff a1 5e 01 ff"},
                      {16, "41 42 43 44 45 46 00 00 47 48 49 4a 4b 4c 00 00"},
                      {32, "4d 4e 4f 50 51 52 00 00"}});
}

inline const char* const kFactoryText = "Mode: Master\n"
                                        "Tid mellem tvangsuds.: 0:05:00 = 1500 × 0,2 s\n"
                                        "Systemer: 2 (byte 1 = 2)\n"
                                        "System 1: MASTER ID \"SYD\" (53 59 44), SLAVE ID \"A01\" "
                                        "(41 30 31)\n"
                                        "System 2: MASTER ID \"NRD\" (4E 52 44), SLAVE ID \"B02\" "
                                        "(42 30 32)\n";

inline const char* const kThreeText = "Mode: Master\n"
                                      "Tid mellem tvangsuds.: 2:17:42 = 41310 × 0,2 s\n"
                                      "Systemer: 3 (byte 1 = 3)\n"
                                      "System 1: MASTER ID \"ABC\" (41 42 43), SLAVE ID \"DEF\" "
                                      "(44 45 46)\n"
                                      "System 2: MASTER ID \"GHI\" (47 48 49), SLAVE ID \"JKL\" "
                                      "(4A 4B 4C)\n"
                                      "System 3: MASTER ID \"MNO\" (4D 4E 4F), SLAVE ID \"PQR\" "
                                      "(50 51 52)\n";

// The fingerprints' line check prints after its comparison, and show after the setup.
inline QString CheckPrints(const QByteArray& file, const QByteArray& unit) {
    return QStringLiteral("Fingeraftryk: filen %1, enheden %2\n")
        .arg(setup::Fingerprint(ToImage(file)), setup::Fingerprint(ToImage(unit)));
}
inline QString ShowPrint(const QByteArray& file) {
    return QStringLiteral("Fingeraftryk: %1\n").arg(setup::Fingerprint(ToImage(file)));
}
