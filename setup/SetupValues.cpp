/*
 * Reads setups from typed text and from JSON, and refuses input with a message that says what is
 * wrong. Results travel as Parsed, which holds either a value or an error text. ParsePair and
 * ParseInterval read single values, which MasterSetupFrom and SlaveSetupFrom check again and
 * assemble into a Setup. SetupFromJson takes the keys that SetupJson writes: it builds the setup
 * from mode, interval and rows, then compares the redundant keys with what those make. Apart from
 * the comparison of bytes, which lists each difference, checking stops at the first error.
 */
#include "SetupValues.h"

#include "Installation.h"
#include "SetupText.h"
#include "Win1252.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <initializer_list>
#include <tuple>

namespace setup {

namespace {

// The highest number each list offers, one less than its number of items because the items count
// from 0. The longest interval is therefore 2:59:59, or 10799 * 5 = 53995 units, which fits the
// image's two bytes.
constexpr int kHourMax = kHourItems - 1;
constexpr int kMinuteMax = kMinuteItems - 1;
constexpr int kSecondMax = kSecondItems - 1;

// T cannot be deduced from the error text, so callers name it, as in Fail<Interval>(...).
template <typename T> Parsed<T> Fail(const QString& error) {
    return Parsed<T>{std::nullopt, error};
}

// Why id cannot be stored, or an empty text when it can. field names it: "MASTER ID".
QString IdError(const QString& id, const QString& field) {
    // The length comes first, so a character without a byte is reported just for an ID of three
    // characters. IdFieldProblem, in contrast, reports both.
    if (id.size() != kIdLength) {
        return QStringLiteral("%1 %2 has %3 characters; an ID has exactly %4")
            .arg(field, QuotedLine(id))
            .arg(id.size())
            .arg(kIdLength);
    }
    if (const auto ch = CharWithoutByte(id)) {
        return QStringLiteral("%1 %2: %3 has no Windows-1252 byte")
            .arg(field, QuotedLine(id), QuotedLine(*ch));
    }
    return QString();
}

QString PairError(const IdPair& pair) {
    const QString master = IdError(pair.master, QStringLiteral("MASTER ID"));
    // One message per pair: the SLAVE ID is looked at once the MASTER ID is in order.
    return master.isEmpty() ? IdError(pair.slave, QStringLiteral("SLAVE ID")) : master;
}

QString IntervalError(const Interval& interval) {
    const auto out = CheckInterval(interval);
    if (!out) {
        return QString();
    }
    // Indexed by IntervalOutOfRange::Part, so the names must stand in the order of that enum. An
    // interval of 0:60:00 gives "minutes 60 out of range: the list offers 0 to 59".
    static const char* const kPart[] = {"hours", "minutes", "seconds"};
    return QStringLiteral("%1 %2 out of range: the list offers 0 to %3")
        .arg(QLatin1String(kPart[out->part]))
        .arg(out->value)
        .arg(out->max);
}

// A whole number that a JSON value holds exactly.
std::optional<int> Integer(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double d = value.toDouble();
    // 5.0 counts as whole, 5.5 does not. The bounds keep the conversion below within int, where a
    // larger double would have no defined result.
    if (d != std::floor(d) || d < -1e9 || d > 1e9) {
        return std::nullopt;
    }
    return int(d);
}

// The error for the first key of object that is not in known, or an empty text; where is put in
// front of it. Refusing such keys matters because several are optional: a misspelt "fingerprint"
// would otherwise just skip its check.
QString UnknownKey(const QJsonObject& object, std::initializer_list<const char*> known,
                   const QString& where) {
    for (const QString& key : object.keys()) {
        bool found = false;
        for (const char* k : known) {
            found = found || key == QLatin1String(k);
        }
        if (!found) {
            return QStringLiteral("%1unknown key %2").arg(where, QuotedLine(key));
        }
    }
    return QString();
}

// "3B 0a ff" as bytes; nothing unless it is hex bytes separated by blanks.
std::optional<QByteArray> HexBytes(const QString& text) {
    // Two digits must be followed by blanks or the end, so "3B 0A" passes while "3B0A" and "3B 0"
    // do not; a blank text passes and gives no bytes. The pattern has to run first because fromHex
    // skips characters that are not hex digits instead of failing.
    static const QRegularExpression kHex(QStringLiteral("^\\s*([0-9A-Fa-f]{2}(\\s+|$))*$"));
    if (!kHex.match(text).hasMatch()) {
        return std::nullopt;
    }
    return QByteArray::fromHex(text.toLatin1());
}

// Reads and checks the interval object. Its three parts are required and units is optional. For a
// slave the whole object may be left out, and the result serves as a check alone, since
// SetupFromJson does not pass it on to SlaveSetup.
Parsed<Interval> JsonInterval(const QJsonValue& value, bool master) {
    if (value.isUndefined()) {
        if (master) {
            return Fail<Interval>(QStringLiteral("interval: missing; a master needs one"));
        }
        return Parsed<Interval>{Interval{}, {}};
    }
    if (!value.isObject()) {
        return Fail<Interval>(QStringLiteral("interval: expected an object"));
    }
    const QJsonObject object = value.toObject();
    if (const QString error = UnknownKey(object, {"hours", "minutes", "seconds", "units"},
                                         QStringLiteral("interval: "));
        !error.isEmpty()) {
        return Fail<Interval>(error);
    }
    Interval interval;
    // Each key is paired with the address of the member it fills, so the loop body writes straight
    // into interval. A missing part and one of the wrong type get different messages.
    for (const auto& [key, field] :
         {std::pair{"hours", &interval.hours}, std::pair{"minutes", &interval.minutes},
          std::pair{"seconds", &interval.seconds}}) {
        const QJsonValue part = object.value(QLatin1String(key));
        const auto number = Integer(part);
        if (!number) {
            return Fail<Interval>(QString::fromLatin1(part.isUndefined()
                                                          ? "interval: %1 missing"
                                                          : "interval: %1 is not a whole number")
                                      .arg(QLatin1String(key)));
        }
        *field = *number;
    }
    // This must come before the sum below: Integer lets through values up to 1e9, and such an hour
    // count times 3600 would overflow int.
    if (const QString error = IntervalError(interval); !error.isEmpty()) {
        return Fail<Interval>(QStringLiteral("interval: ") + error);
    }
    // Five units to a second: 0:05:00 is 300 s and makes 1500.
    const int units = (interval.hours * 3600 + interval.minutes * 60 + interval.seconds) * 5;
    if (object.contains(QStringLiteral("units"))) {
        const auto given = Integer(object.value(QStringLiteral("units")));
        if (!given) {
            return Fail<Interval>(QStringLiteral("interval: units is not a whole number"));
        }
        // Whole seconds make multiples of five, so units with a part second are refused. SetupJson
        // prints 1503 units as 0:05:00 with units 1503, and that does not read back.
        if (*given != units) {
            return Fail<Interval>(
                QStringLiteral("interval: units %1 disagree with %2:%3:%4, which make %5")
                    .arg(*given)
                    .arg(interval.hours)
                    .arg(interval.minutes, 2, 10, QLatin1Char('0'))
                    .arg(interval.seconds, 2, 10, QLatin1Char('0'))
                    .arg(units));
        }
    }
    // A slave may still give the object, as SetupJson does for its images, provided it comes to
    // zero.
    if (!master && units != 0) {
        return Fail<Interval>(
            QStringLiteral("interval: a slave sends none, so it must be 0:00:00"));
    }
    return Parsed<Interval>{interval, {}};
}

// Reads one entry of rows. system counts from 1, while the prefix of the messages uses the array
// index: system 2 is reported as rows[1].
Parsed<IdPair> JsonRow(const QJsonValue& value, int system) {
    const QString where = QStringLiteral("rows[%1]: ").arg(system - 1);
    if (!value.isObject()) {
        return Fail<IdPair>(where + QStringLiteral("expected an object"));
    }
    const QJsonObject row = value.toObject();
    if (const QString error = UnknownKey(
            row, {"system", "masterId", "masterIdBytes", "slaveId", "slaveIdBytes"}, where);
        !error.isEmpty()) {
        return Fail<IdPair>(error);
    }
    if (row.contains(QStringLiteral("system"))) {
        const auto given = Integer(row.value(QStringLiteral("system")));
        // given is an optional, and an empty one differs from every number, so a value that is not
        // whole gets this message too.
        if (given != system) {
            return Fail<IdPair>(where + QStringLiteral("system must be %1").arg(system));
        }
    }
    IdPair pair;
    // The IDs are taken as they are written in the file; the upper-casing that ParsePair applies
    // does not happen here.
    for (const auto& [key, field] :
         {std::pair{"masterId", &pair.master}, std::pair{"slaveId", &pair.slave}}) {
        const QJsonValue id = row.value(QLatin1String(key));
        if (!id.isString()) {
            return Fail<IdPair>(
                where + QString::fromLatin1(id.isUndefined() ? "%1 missing" : "%1 is not a string")
                            .arg(QLatin1String(key)));
        }
        *field = id.toString();
    }
    if (const QString error = PairError(pair); !error.isEmpty()) {
        return Fail<IdPair>(where + error);
    }
    // Runs after PairError, so each character of the IDs is known to have a byte to compare with.
    // The byte keys are optional, but one that is given must agree: "SYD" needs "53 59 44", in
    // either case and with any number of blanks.
    for (const auto& [key, id] :
         {std::pair{"masterIdBytes", pair.master}, std::pair{"slaveIdBytes", pair.slave}}) {
        const QJsonValue given = row.value(QLatin1String(key));
        if (given.isUndefined()) {
            continue;
        }
        const auto bytes = given.isString() ? HexBytes(given.toString()) : std::nullopt;
        if (!bytes || *bytes != Win1252Encode(id)) {
            return Fail<IdPair>(
                where + QStringLiteral("%1 must be \"%2\", the bytes of %3")
                            .arg(QLatin1String(key), HexText(Win1252Encode(id)), QuotedLine(id)));
        }
    }
    return Parsed<IdPair>{pair, {}};
}

// Where the image the fields make and the bytes given disagree, or an empty text.
QString BytesError(const QJsonValue& value, const SetupImageBytes& made) {
    // How the bytes are divided among the strings does not matter: they are joined first, and the
    // total alone must be 128.
    if (!value.isArray()) {
        return QStringLiteral("bytes: expected an array of hex strings");
    }
    QByteArray given;
    for (const QJsonValue& line : value.toArray()) {
        const auto bytes = line.isString() ? HexBytes(line.toString()) : std::nullopt;
        if (!bytes) {
            return QStringLiteral("bytes: expected strings of hex bytes such as \"FF 02 05\"");
        }
        given += *bytes;
    }
    if (given.size() != kImageSize) {
        return QStringLiteral("bytes: %1 bytes given; a setup has %2")
            .arg(given.size())
            .arg(kImageSize);
    }
    // All differences are collected, so one message shows each byte that does not fit, with its
    // offset counted from 0.
    QStringList disagreements;
    for (int i = 0; i < kImageSize; ++i) {
        const auto byte = static_cast<std::uint8_t>(given[i]);
        if (byte != made[std::size_t(i)]) {
            disagreements << QStringLiteral("byte %1 is %2, the fields make %3")
                                 .arg(i)
                                 .arg(HexText(QByteArray(1, char(byte))),
                                      HexText(QByteArray(1, char(made[std::size_t(i)]))));
        }
    }
    if (disagreements.isEmpty()) {
        return QString();
    }
    return QStringLiteral("bytes disagree with the setup the other fields make: ") +
           disagreements.join(QStringLiteral("; "));
}

} // namespace

Parsed<IdPair> ParsePair(const QString& text) {
    const QString where = QStringLiteral("pair %1: ").arg(QuotedLine(text));
    qsizetype colon = -1;
    // Seven characters with a colon in the middle are split there even if the IDs hold colons
    // themselves: "A:B:C:D" gives "A:B" and "C:D". Any other text needs exactly one colon.
    if (text.size() == 2 * kIdLength + 1 && text[kIdLength] == QLatin1Char(':')) {
        colon = kIdLength;
    } else if (text.count(QLatin1Char(':')) == 1) {
        // The parts may have the wrong length here. They are split all the same, so that PairError
        // can name the faulty ID: "SY:A01" is told that its MASTER ID has 2 characters.
        colon = text.indexOf(QLatin1Char(':'));
    } else {
        return Fail<IdPair>(where + QStringLiteral("expected MASTER:SLAVE, e.g. SYD:A01"));
    }
    // The IDs are upper-cased before they are checked, so PairError judges the text that will be
    // stored.
    const IdPair pair{UpperCasedAsTyped(text.left(colon)), UpperCasedAsTyped(text.mid(colon + 1))};
    if (const QString error = PairError(pair); !error.isEmpty()) {
        return Fail<IdPair>(where + error);
    }
    return Parsed<IdPair>{pair, {}};
}

Parsed<Interval> ParseInterval(const QString& text) {
    const QString where = QStringLiteral("interval %1: ").arg(QuotedLine(text));
    const std::optional<IntervalReading> reading = ReadIntervalText(text);
    // ReadIntervalText also accepts a fraction, which a setup entered as text may not have.
    // Testing the milliseconds is not enough, because "0:05:00.0" reads as 0 of them; the tests
    // for the point and the comma catch it.
    if (!reading || reading->milliseconds != 0 || text.contains(QLatin1Char('.')) ||
        text.contains(QLatin1Char(','))) {
        return Fail<Interval>(where + QStringLiteral("expected H:MM:SS, e.g. 0:05:00"));
    }
    if (const QString error = IntervalError(reading->interval); !error.isEmpty()) {
        return Fail<Interval>(where + error);
    }
    return Parsed<Interval>{reading->interval, {}};
}

// Reads the form of the text without judging its ranges: 0:75:00 gives a reading, and it is
// CheckInterval that finds the minutes too high. Nothing is returned when the form itself does not
// match.
std::optional<IntervalReading> ReadIntervalText(const QString& text) {
    static const QRegularExpression kForm(
        QStringLiteral("^([0-9]{1,2}):([0-9]{1,2}):([0-9]{1,2})(?:[.,]([0-9]{1,3}))?$"));
    const QRegularExpressionMatch match = kForm.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // The pattern allows one or two digits a part, so toInt cannot fail or overflow here.
    IntervalReading reading{
        {match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()}, 0};
    if (const QString fraction = match.captured(4); !fraction.isEmpty()) {
        // The digits are padded on the right to three, since they are decimals of a second: "5"
        // becomes "500", or 500 ms, and "25" becomes "2500", cut to 250.
        reading.milliseconds = (fraction + QStringLiteral("00")).left(3).toInt();
    }
    return reading;
}

std::optional<IntervalOutOfRange> CheckInterval(const Interval& interval) {
    using Part = IntervalOutOfRange::Part;
    // Goes from hours to seconds and returns the first part that is out of range: 3:75:00 is
    // reported as hours 3 with a maximum of 2, and the minutes go unmentioned.
    for (const auto& [part, value, max] :
         {std::tuple{Part::Hours, interval.hours, kHourMax},
          std::tuple{Part::Minutes, interval.minutes, kMinuteMax},
          std::tuple{Part::Seconds, interval.seconds, kSecondMax}}) {
        if (value < 0 || value > max) {
            return IntervalOutOfRange{part, value, max};
        }
    }
    return std::nullopt;
}

// Unlike the overload for an image, this gives the bare h:mm:ss, a form ParseInterval reads back
// when the parts are in range: 0, 5 and 0 give "0:05:00".
QString IntervalText(const Interval& interval) {
    return QStringLiteral("%1:%2:%3")
        .arg(interval.hours)
        .arg(interval.minutes, 2, 10, QLatin1Char('0'))
        .arg(interval.seconds, 2, 10, QLatin1Char('0'));
}

// Checks everything itself, whatever the caller has checked before. Pairs are numbered from 1 in
// the messages. The Setup is filled by position, so the order of its members matters: hour, min
// and sek are all int, and the compiler would not notice if they changed places.
Parsed<Setup> MasterSetupFrom(const std::vector<IdPair>& pairs, const Interval& interval) {
    if (pairs.size() > std::size_t(kMaxSystems)) {
        return Fail<Setup>(QStringLiteral("%1 pairs: a master holds at most %2 systems")
                               .arg(pairs.size())
                               .arg(kMaxSystems));
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (const QString error = PairError(pairs[i]); !error.isEmpty()) {
            return Fail<Setup>(QStringLiteral("pair %1: ").arg(i + 1) + error);
        }
    }
    if (const QString error = IntervalError(interval); !error.isEmpty()) {
        return Fail<Setup>(QStringLiteral("interval: ") + error);
    }
    // The window always shows a row: without pairs it shows one empty row, as when it starts.
    Setup setup{Mode::Master, pairs, interval.hours, interval.minutes, interval.seconds};
    // The empty row is added after the checks, because PairError would refuse its empty IDs.
    if (setup.rows.empty()) {
        setup.rows.push_back(IdPair{});
    }
    return Parsed<Setup>{setup, {}};
}

// Takes a complete pair and no interval. The empty row of an unfinished slave cannot come through
// here; SetupFromJson calls SlaveSetup directly for that case.
Parsed<Setup> SlaveSetupFrom(const IdPair& pair) {
    if (const QString error = PairError(pair); !error.isEmpty()) {
        return Fail<Setup>(error);
    }
    return Parsed<Setup>{SlaveSetup(pair), {}};
}

// The setup is built from mode, interval and rows alone. rowCount, bytes and fingerprint are
// optional and add nothing to the result, but a value that disagrees makes the whole file fail.
Parsed<Setup> SetupFromJson(const QByteArray& json) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return Fail<Setup>(QStringLiteral("not JSON: %1 at offset %2")
                               .arg(parseError.errorString())
                               .arg(parseError.offset));
    }
    if (!document.isObject()) {
        return Fail<Setup>(QStringLiteral("expected a JSON object"));
    }
    const QJsonObject root = document.object();
    if (const QString error = UnknownKey(
            root, {"mode", "interval", "rowCount", "rows", "bytes", "fingerprint"}, QString());
        !error.isEmpty()) {
        return Fail<Setup>(error);
    }

    // The mode is read first because the rules for the interval and the limit on rows depend on
    // it. The comparison is exact, so "Master" is refused.
    const QJsonValue mode = root.value(QStringLiteral("mode"));
    if (!mode.isString()) {
        return Fail<Setup>(mode.isUndefined() ? QStringLiteral("mode: missing")
                                              : QStringLiteral("mode: expected a string"));
    }
    if (mode.toString() != QLatin1String("master") && mode.toString() != QLatin1String("slave")) {
        return Fail<Setup>(QStringLiteral("mode: %1 is neither \"master\" nor \"slave\"")
                               .arg(QuotedLine(mode.toString())));
    }
    const bool master = mode.toString() == QLatin1String("master");

    const auto interval = JsonInterval(root.value(QStringLiteral("interval")), master);
    if (!interval) {
        return Fail<Setup>(interval.error);
    }

    const QJsonValue rowsValue = root.value(QStringLiteral("rows"));
    if (!rowsValue.isArray()) {
        return Fail<Setup>(rowsValue.isUndefined() ? QStringLiteral("rows: missing")
                                                   : QStringLiteral("rows: expected an array"));
    }
    const QJsonArray rows = rowsValue.toArray();
    const int maxRows = master ? kMaxSystems : 1;
    if (rows.size() > maxRows) {
        return Fail<Setup>(QStringLiteral("rows: %1 given; a %2 holds at most %3")
                               .arg(rows.size())
                               .arg(master ? QStringLiteral("master") : QStringLiteral("slave"))
                               .arg(maxRows));
    }
    // One faulty row refuses the whole file; no rows are left out or shortened.
    std::vector<IdPair> pairs;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const auto pair = JsonRow(rows[i], int(i) + 1);
        if (!pair) {
            return Fail<Setup>(pair.error);
        }
        pairs.push_back(*pair.value);
    }
    if (root.contains(QStringLiteral("rowCount"))) {
        const auto count = Integer(root.value(QStringLiteral("rowCount")));
        // As with system, a value that is not a whole number differs from the count and gets the
        // same message. An image whose byte 1 is 200 in master mode is printed by SetupJson with
        // that rowCount and no rows, and is refused here.
        if (count != int(pairs.size())) {
            return Fail<Setup>(
                QStringLiteral("rowCount must be %1, the number of rows").arg(pairs.size()));
        }
    }

    Setup setup;
    if (master) {
        // The value is taken without a test, which holds because the limit on rows, JsonRow and
        // JsonInterval have already applied the same checks. If one of them is loosened, this
        // would read an empty optional.
        setup = *MasterSetupFrom(pairs, *interval.value).value;
    } else {
        // A slave window whose row was incomplete stores no system; it shows one empty row.
        setup = SlaveSetup(pairs.empty() ? IdPair{} : pairs.front());
    }
    // All 128 bytes are compared with the image CollectImage makes, including those that no other
    // key describes. A difference in such a byte refuses the file even when mode, interval and
    // rows agree.
    if (root.contains(QStringLiteral("bytes"))) {
        if (const QString error =
                BytesError(root.value(QStringLiteral("bytes")), CollectImage(setup));
            !error.isEmpty()) {
            return Fail<Setup>(error);
        }
    }
    // Checked against the setup that was built, not against the bytes key, so it works in a file
    // that leaves bytes out.
    if (root.contains(QStringLiteral("fingerprint"))) {
        const QString made = Fingerprint(CollectImage(setup));
        if (root.value(QStringLiteral("fingerprint")).toString() != made) {
            return Fail<Setup>(
                QStringLiteral("fingerprint must be \"%1\", the fingerprint of the setup the "
                               "other fields make")
                    .arg(made));
        }
    }
    return Parsed<Setup>{setup, {}};
}

} // namespace setup
