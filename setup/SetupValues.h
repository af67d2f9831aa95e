#pragma once

#include "SetupImage.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace setup {

// Setups made from values given on the command line or as JSON. Every setup made here is one the
// window could show, and its bytes are what the window collects from it.

// A value, or why there is none: an English message that names what is wrong, for a usage error.
template <typename T> struct Parsed {
    std::optional<T> value;
    QString error;
    explicit operator bool() const { return value.has_value(); }
};

// The interval between forced transmissions as the window's three lists hold it.
struct Interval {
    int hours = 0;   // 0..2
    int minutes = 0; // 0..59
    int seconds = 0; // 0..59
    bool operator==(const Interval&) const = default;
};

// "MID:SID": the two IDs as typed into the window's fields (each letter upper-cased where its
// upper case is a Windows-1252 character), each of exactly three Windows-1252 characters. A colon
// may be an ID character: "A:B:CDE" is "A:B" and "CDE".
Parsed<IdPair> ParsePair(const QString& text);

// "H:MM:SS" within what the lists offer: 0–2 hours, 0–59 minutes, 0–59 seconds.
Parsed<Interval> ParseInterval(const QString& text);

// The unit counts the interval in steps of 0.2 s (the image's two interval bytes); the lists
// offer whole seconds only, each five steps.
constexpr int kIntervalStepMs = 200;

// An interval's text as it stands, before its range is judged: "H:MM:SS" with any fraction of a
// second a spreadsheet may give ("0:05:00,3" or "0:05:00.3") kept apart. ParseInterval takes only
// the whole-second form; the installation plan says what a fraction would come to.
struct IntervalReading {
    Interval interval;
    int milliseconds = 0; // the fraction, 0..999
};
std::optional<IntervalReading> ReadIntervalText(const QString& text);

// The part of an interval that lies outside what its list offers, or nothing when every part is
// within: the rule ParseInterval, MasterSetupFrom and the installation plan share.
struct IntervalOutOfRange {
    enum Part { Hours, Minutes, Seconds } part = Hours;
    int value = 0;
    int max = 0;
};
std::optional<IntervalOutOfRange> CheckInterval(const Interval& interval);
// The interval's text as the lists show it: "0:05:00".
QString IntervalText(const Interval& interval);

// A master window with pairs as its rows (at most ten, each complete) and interval in its lists.
Parsed<Setup> MasterSetupFrom(const std::vector<IdPair>& pairs, const Interval& interval);
// A slave window with pair in its one row.
Parsed<Setup> SlaveSetupFrom(const IdPair& pair);

// A setup from JSON in the shape SetupJson prints: "mode", "interval" and "rows" make the setup
// (a slave holds at most one row, and its interval, where given, is 0); "rowCount", "units",
// "system" and the IDs' bytes, where given, must agree with them, and so must "bytes" with the
// image the setup makes, each disagreeing byte named, and "fingerprint" with its fingerprint.
// IDs are taken as they stand, not as typed.
Parsed<Setup> SetupFromJson(const QByteArray& json);

} // namespace setup
