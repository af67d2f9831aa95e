#pragma once

#include "SetupImage.h"

#include <QByteArray>
#include <QString>

namespace setup {

// A setup image as JSON for scripts, in one shape wherever a setup is printed:
//
//   {
//     "mode": "master",                       "master" or "slave" (bit 0 of byte 6)
//     "interval": {                           bytes 4 and 5, as the window decodes them
//       "hours": 0, "minutes": 5, "seconds": 0,
//       "units": 1500                         the raw value in 0.2 s units
//     },
//     "rowCount": 2,                          byte 1 as it stands
//     "rows": [                               the systems the window shows
//       {"system": 1, "masterId": "SYD", "masterIdBytes": "53 59 44",
//                     "slaveId": "A01", "slaveIdBytes": "41 30 31"}
//     ],
//     "bytes": ["FF 02 FF ...", ...],         all 128 bytes in hex, 16 to a string
//     "fingerprint": "3F2A-91C0"              Fingerprint of bytes 0..117
//   }
//
// The keys come in this order and every value on a line of its own (two blanks of indent a
// level), so that two outputs compare line by line with diff. Ends with a line feed.
QByteArray SetupJson(const SetupImageBytes& image);

// text as a JSON string, quotes included: UTF-8, with quotes, backslashes and control
// characters escaped.
QByteArray JsonString(const QString& text);

} // namespace setup
