/*
 * Reads a plan, a CSV file with a line for each system, into installations that each have a master
 * setup, and turns a name into one that Windows takes as a file name. The bytes are decoded, split
 * into records and matched to columns by their headings. Then each line is checked by itself, the
 * lines are grouped by installation name, and each group is checked as a whole. Faults from these
 * stages gather in one list, sorted by line and column. A plan with a fault gives no
 * installations, so the caller gets either faults or installations.
 */
#include "InstallationPlan.h"

#include "SetupText.h"
#include "Win1252.h"

#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>

namespace setup {

namespace {

// One line of the file as the spreadsheet wrote it: its fields and the line it starts on (a quoted
// field may hold a line break).
struct Record {
    int line = 0;
    QStringList fields;
};

struct Records {
    std::vector<Record> records;
    std::optional<PlanFault> fault; // a quote never closed: the rest of the file is not a plan
};

// The text of the file: UTF-8 where the bytes are valid UTF-8 (a byte-order mark left out), else
// Windows-1252, which is what a Danish spreadsheet's "CSV" is when it is not UTF-8.
QString DecodePlan(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end of the file count as an error too, instead of
    // waiting for more bytes. A lone byte E6, which is "æ" in Windows-1252, followed by a plain
    // letter is not valid UTF-8, so the whole file is then read as Windows-1252.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError()) {
        return Win1252Decode(bytes);
    }
    // A mark left in place would become part of the first heading, and "Anlæg" would no longer be
    // recognised.
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    return text;
}

// The separator the first line uses: ";" as a Danish spreadsheet writes it, "," as others do.
QChar DetectSeparator(const QString& text) {
    // Separators inside quotes are text and do not count, and a line break inside quotes does not
    // end the first line.
    int semicolons = 0;
    int commas = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (!quoted && (c == QLatin1Char('\n') || c == QLatin1Char('\r'))) {
            break;
        } else if (!quoted && c == QLatin1Char(';')) {
            ++semicolons;
        } else if (!quoted && c == QLatin1Char(',')) {
            ++commas;
        }
    }
    // A tie goes to ";", which also covers a first line with a single column and no separator.
    return commas > semicolons ? QLatin1Char(',') : QLatin1Char(';');
}

// Splits the text in one pass, following quotes so that separators and line breaks inside them
// stay in the field. A quote opens a quoted field only while the field is still empty; in 3"x it
// is an ordinary character. With ";" as separator, the text "a;b";"say ""hi""" gives the two
// fields a;b and say "hi".
Records SplitRecords(const QString& text, QChar separator) {
    Records result;
    Record record{1, {}};
    QString field;
    int line = 1;
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Closes the field and the record together. The next record takes its number from line, so
    // line must be counted up before this is called.
    const auto endRecord = [&] {
        record.fields << field;
        field.clear();
        result.records.push_back(record);
        record = Record{line, {}};
    };
    while (i < n) {
        const QChar c = text[i];
        if (field.isEmpty() && c == QLatin1Char('"')) {
            const int startLine = line;
            const int column = int(record.fields.size()) + 1;
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar q = text[i];
                if (q == QLatin1Char('"')) {
                    // Two quotes in a row inside a quoted field stand for one, so both are
                    // consumed and the field stays open.
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                if (q == QLatin1Char('\n')) {
                    ++line;
                }
                // A line break inside a field is kept as LF, whichever the file uses.
                if (!(q == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))) {
                    field += q;
                }
                ++i;
            }
            if (!closed) {
                // The fault points to where the quote opened, not to the end of the file where it
                // was found missing. The record being read is dropped, while those completed
                // before it are returned with the fault.
                result.fault = PlanFault{startLine, column,
                                         QStringLiteral("Feltet begynder med \" men slutter "
                                                        "aldrig: resten af filen kan ikke læses. "
                                                        "Sæt \" efter feltet, og skriv \"\" for "
                                                        "et \" inde i det.")};
                return result;
            }
            continue; // what follows the closing quote up to the separator belongs to the field
        }
        if (c == separator) {
            record.fields << field;
            field.clear();
            ++i;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // CR LF is taken as one break; as two it would add an empty record and put later line
            // numbers off by one.
            i += (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) ? 2 : 1;
            ++line;
            endRecord();
        } else {
            field += c;
            ++i;
        }
    }
    // Takes in a last line that has no line break after it. When the text ends with a break, field
    // and record are both empty here and nothing is added.
    if (!field.isEmpty() || !record.fields.isEmpty()) {
        endRecord();
    }
    return result;
}

// The values index the arrays at and heading in ReadInstallationPlan, so kColumnCount must stay
// last. They do not say where a column stands in the file.
enum Column { kName, kNote, kMasterId, kSlaveId, kInterval, kColumnCount };

struct ColumnName {
    Column column;
    std::array<const char*, 2> names; // UTF-8
    bool needed;
};
// Either name is accepted as a heading, and the first is the one used in the message about a
// missing column. Columns not marked as needed may be left out of the file.
constexpr ColumnName kColumns[] = {
    {kName, {"Anlæg", "Installation"}, true},      {kNote, {"Note", "Note"}, false},
    {kMasterId, {"MASTER ID", "MASTER ID"}, true}, {kSlaveId, {"SLAVE ID", "SLAVE ID"}, true},
    {kInterval, {"Interval", "Interval"}, false},
};

// Case and extra blanks do not matter: " master   id " is found as MASTER ID. A heading that
// matches no name gives nothing.
std::optional<Column> ColumnOf(const QString& heading) {
    const QString h = heading.simplified();
    for (const ColumnName& c : kColumns) {
        for (const char* name : c.names) {
            if (h.compare(QString::fromUtf8(name), Qt::CaseInsensitive) == 0) {
                return c.column;
            }
        }
    }
    return std::nullopt;
}

// A fixed text, not built from kColumns, so a change to the columns must be made in both places.
QString ColumnsText() {
    return QStringLiteral("Anlæg, Note, MASTER ID, SLAVE ID og Interval");
}

// One line of the plan as read, before its installation is judged.
struct PlanLine {
    int line = 0;
    QString name;
    QString note;
    IdPair pair;
    // True once both IDs have passed. Lines without it are kept out of the search for duplicates
    // and out of the master setup.
    bool pairOk = false;
    std::optional<Interval> interval; // none: the cell is empty or wrong
};

// Why an interval cell cannot be taken, or an empty text; interval is set when it can.
QString IntervalFault(const QString& text, std::optional<Interval>& interval) {
    const std::optional<IntervalReading> reading = ReadIntervalText(text);
    if (!reading) {
        return QStringLiteral("Interval %1 kan ikke læses. Skriv T:MM:SS, f.eks. 0:05:00.")
            .arg(QuotedLine(text));
    }
    if (const auto out = CheckInterval(reading->interval)) {
        // Indexed by out->part, so the order must be that of CheckInterval's parts.
        static const char* const kPart[] = {"timer", "minutter", "sekunder"};
        return QStringLiteral("Interval %1 ligger uden for 0:00:00 til 2:59:59: %2 %3, listen "
                              "har 0 til %4. Skriv et interval fra 0:00:00 til 2:59:59.")
            .arg(QuotedLine(text), QLatin1String(kPart[out->part]))
            .arg(out->value)
            .arg(out->max);
    }
    if (reading->milliseconds != 0) {
        // The unit counts in steps of 0.2 s; the nearest step is what the fraction would come to.
        const Interval& whole = reading->interval;
        const long long ms =
            (whole.hours * 3600LL + whole.minutes * 60LL + whole.seconds) * 1000LL +
            reading->milliseconds;
        // Adding half a step before dividing rounds to the nearest step, with ties upwards. With
        // steps of 200 ms, 0:05:00.5 is 300500 ms, and (300500 + 100) / 200 gives 1503 steps, or
        // 300.6 s. The bytes are then 5 and 223. The range check above keeps the count within two
        // bytes.
        const long long steps = (ms + kIntervalStepMs / 2) / kIntervalStepMs;
        SetupImageBytes image{};
        image[kIntervalHighByte] = std::uint8_t(steps >> 8);
        image[kIntervalLowByte] = std::uint8_t(steps & 0xFF);
        const bool onStep = reading->milliseconds % kIntervalStepMs == 0;
        return QStringLiteral("Interval %1 har en brøkdel af et sekund%2: enheden ville få "
                              "%3, men vinduets lister viser kun hele sekunder. Skriv hele "
                              "sekunder, f.eks. %4.")
            .arg(QuotedLine(text),
                 onStep ? QString() : QStringLiteral(", som ikke er et helt trin á 0,2 s"),
                 IntervalText(image), IntervalText(whole));
    }
    // Reached only when nothing is wrong, so a faulty cell leaves interval unset and the line
    // takes no part in comparing the installation's intervals.
    interval = reading->interval;
    return QString();
}

// The stages find faults in a different order from the file's. The stable sort keeps faults for
// the same cell in the order they were found.
void SortFaults(std::vector<PlanFault>& faults) {
    std::stable_sort(faults.begin(), faults.end(), [](const PlanFault& a, const PlanFault& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
}

} // namespace

InstallationPlanContent ReadInstallationPlan(const QByteArray& bytes) {
    InstallationPlanContent content;
    std::vector<PlanFault>& faults = content.faults;
    const QString text = DecodePlan(bytes);
    const Records split = SplitRecords(text, DetectSeparator(text));
    // The records before the open quote are still checked, so their faults are reported along with
    // this one.
    if (split.fault) {
        faults.push_back(*split.fault);
    }
    const std::vector<Record>& records = split.records;
    // Only a text without any characters gives no records. A lone line break gives one record with
    // an empty field, which is then reported for its missing columns.
    if (records.empty()) {
        faults.push_back({1, 1,
                          QStringLiteral("Planen er tom. Første linje navngiver kolonnerne (%1), "
                                         "og derefter kommer én linje for hvert system.")
                              .arg(ColumnsText())});
        return content;
    }

    // The header: where each column is.
    std::array<int, kColumnCount> at;
    // -1 means the column is not in the file; otherwise the value is a field index from 0, and
    // messages add 1.
    at.fill(-1);
    std::array<QString, kColumnCount> heading;
    const Record& header = records.front();
    for (qsizetype i = 0; i < header.fields.size(); ++i) {
        const std::optional<Column> column = ColumnOf(header.fields[i]);
        if (!column) {
            continue; // a column of the site's own
        }
        // The first column found stays in use. "Anlæg" and "Installation" name the same column, so
        // a header with both is reported here.
        if (at[*column] >= 0) {
            faults.push_back({header.line, int(i) + 1,
                              QStringLiteral("Kolonnen %1 står to gange (kolonne %2 og %3). Slet "
                                             "eller omdøb den ene.")
                                  .arg(QuotedLine(header.fields[i].simplified()))
                                  .arg(at[*column] + 1)
                                  .arg(i + 1)});
            continue;
        }
        at[*column] = int(i);
        heading[*column] = header.fields[i].simplified();
    }
    for (const ColumnName& c : kColumns) {
        if (c.needed && at[c.column] < 0) {
            faults.push_back({header.line, 1,
                              QStringLiteral("Kolonnen %1 mangler i første linje, som navngiver "
                                             "kolonnerne (%2). Tilføj den.")
                                  .arg(QuotedLine(QString::fromUtf8(c.names[0])), ColumnsText())});
        }
    }
    // Without a needed column its cells would read as empty and give a fault on line after line,
    // so reading stops at the header.
    if (std::any_of(std::begin(kColumns), std::end(kColumns),
                    [&](const ColumnName& c) { return c.needed && at[c.column] < 0; })) {
        SortFaults(faults);
        return content;
    }
    // A column that is absent and a line too short to reach it both read as an empty cell.
    const auto cell = [&](const Record& r, Column c) {
        return at[c] < 0 ? QString() : r.fields.value(at[c]);
    };
    const auto columnOf = [&](Column c) { return at[c] + 1; };

    // Each line by itself.
    std::vector<PlanLine> lines;
    for (std::size_t r = 1; r < records.size(); ++r) {
        const Record& record = records[r];
        if (std::all_of(record.fields.begin(), record.fields.end(),
                        [](const QString& f) { return f.trimmed().isEmpty(); })) {
            continue; // an empty line, as a spreadsheet leaves between groups
        }
        PlanLine line;
        line.line = record.line;
        // Blanks are evened out because the name is the key for grouping: "Hal  A" and "Hal A" are
        // one installation. Case still counts, so "hal a" is another.
        line.name = cell(record, kName).simplified();
        line.note = cell(record, kNote).trimmed();
        // As typed into the window's fields; blanks count, as they do there.
        line.pair = IdPair{UpperCasedAsTyped(cell(record, kMasterId)),
                           UpperCasedAsTyped(cell(record, kSlaveId))};
        if (line.name.isEmpty()) {
            faults.push_back({line.line, columnOf(kName),
                              QStringLiteral("Linjen har intet anlæg. Skriv anlæggets navn i "
                                             "kolonnen %1.")
                                  .arg(QuotedLine(heading[kName]))});
        }
        line.pairOk = true;
        // Both IDs are checked even when the first is wrong, so one reading reports both.
        for (const auto& [column, id, field] :
             {std::tuple{kMasterId, line.pair.master, QStringLiteral("MASTER ID")},
              std::tuple{kSlaveId, line.pair.slave, QStringLiteral("SLAVE ID")}}) {
            if (const auto problem = IdFieldProblem(id, field)) {
                line.pairOk = false;
                // The arg call applies to the literal alone, before the texts are joined, so a
                // percent sign in *problem is not taken for a placeholder.
                faults.push_back({line.line, columnOf(column),
                                  *problem + QStringLiteral(". Et ID er præcis %1 tegn, som "
                                                            "findes i Windows-1252, f.eks. NOR.")
                                                 .arg(kIdLength)});
            }
        }
        // An empty cell is no fault: the interval may stand on another line of the installation,
        // or on none.
        if (const QString interval = cell(record, kInterval).trimmed(); !interval.isEmpty()) {
            if (const QString fault = IntervalFault(interval, line.interval); !fault.isEmpty()) {
                faults.push_back({line.line, columnOf(kInterval), fault});
            }
        }
        // Lines with faults are kept as well, so that the checks across an installation can still
        // report on them.
        lines.push_back(line);
    }
    // Said only when nothing else is wrong; an open quote on the second line, for example, already
    // explains why there are no systems.
    if (lines.empty() && faults.empty()) {
        faults.push_back({header.line, 1,
                          QStringLiteral("Planen har ingen systemer: under første linje kommer "
                                         "én linje for hvert system.")});
    }

    // Each installation: its lines in file order, wherever they stand.
    std::vector<QString> order;
    // The pointers go into lines, which must not grow or be moved from here on.
    std::map<QString, std::vector<const PlanLine*>> byName;
    for (const PlanLine& line : lines) {
        if (line.name.isEmpty()) {
            continue;
        }
        auto& group = byName[line.name];
        if (group.empty()) {
            order.push_back(line.name);
        }
        group.push_back(&line);
    }
    std::vector<PlannedInstallation> installations;
    for (const QString& name : order) {
        const std::vector<const PlanLine*>& group = byName[name];
        PlannedInstallation installation;
        installation.name = name;
        QStringList notes;
        const PlanLine* intervalLine = nullptr;
        for (std::size_t s = 0; s < group.size(); ++s) {
            const PlanLine& line = *group[s];
            if (!line.note.isEmpty() && !notes.contains(line.note)) {
                notes << line.note;
            }
            installation.systems.push_back({line.pair, line.note, line.line});
            // s counts from 0, so this is the eleventh line of the installation. Testing for
            // equality reports the excess once, not again for the twelfth.
            if (int(s) == kMaxSystems) {
                faults.push_back({line.line, columnOf(kName),
                                  QStringLiteral("Anlægget %1 har mere end %2 systemer: denne "
                                                 "linje ville være system %3. En master har højst "
                                                 "%2; del anlægget i flere med hvert sit navn.")
                                      .arg(QuotedLine(name))
                                      .arg(kMaxSystems)
                                      .arg(s + 1)});
            }
            if (!line.interval) {
                continue;
            }
            // The first line with a readable interval decides, and later ones are compared with
            // it. With 0:05:00, an empty cell and 0:10:00, the third line gets the fault, naming
            // the first.
            if (!intervalLine) {
                intervalLine = &line;
                installation.interval = *line.interval;
            } else if (*line.interval != installation.interval) {
                faults.push_back({line.line, columnOf(kInterval),
                                  QStringLiteral("Anlægget %1 har to forskellige intervaller: %2 "
                                                 "på linje %3 og %4 her. Et anlæg har ét "
                                                 "interval, masterens; skriv det samme på alle "
                                                 "anlæggets linjer.")
                                      .arg(QuotedLine(name), IntervalText(installation.interval))
                                      .arg(intervalLine->line)
                                      .arg(IntervalText(*line.interval))});
            }
        }
        if (!intervalLine) {
            installation.interval = Interval{0, 5, 0}; // as the window starts, and as `new` does
        }
        installation.note = notes.join(QStringLiteral("; "));

        // Slaves that could not be told apart, by the rule the window warns by: the systems of
        // the lines whose pairs can be stored, numbered as the master will hold them.
        std::vector<const PlanLine*> stored;
        Setup master{Mode::Master,
                     {},
                     installation.interval.hours,
                     installation.interval.minutes,
                     installation.interval.seconds};
        for (const PlanLine* line : group) {
            if (line->pairOk) {
                stored.push_back(line);
                master.rows.push_back(line->pair);
            }
        }
        // The plan is a temporary, which works because Duplicates returns its vector by value.
        for (const auto& duplicate : CommissioningPlan::ForShown(master).Duplicates()) {
            const PlanLine& first = *stored[std::size_t(duplicate.systems.front() - 1)];
            for (std::size_t d = 1; d < duplicate.systems.size(); ++d) {
                const PlanLine& line = *stored[std::size_t(duplicate.systems[d] - 1)];
                faults.push_back(
                    {line.line, columnOf(kSlaveId),
                     duplicate.kind == WarningKind::DuplicatePair
                         ? QStringLiteral("Parret %1 står også på linje %2 i anlægget %3: de to "
                                          "slaver kan ikke skelnes fra hinanden. Giv hver slave "
                                          "sit eget SLAVE ID.")
                               .arg(PairText(line.pair))
                               .arg(first.line)
                               .arg(QuotedLine(name))
                         : QStringLiteral("SLAVE ID %1 står også på linje %2 (%3) i anlægget "
                                          "%4: de to slaver kan ikke skelnes fra hinanden. Giv "
                                          "hver slave sit eget SLAVE ID.")
                               .arg(line.pair.slave)
                               .arg(first.line)
                               .arg(PairText(first.pair), QuotedLine(name))});
            }
        }
        // If a line was left out of master.rows or the limit was passed, a fault is already in the
        // list and this installation is dropped below.
        if (const Parsed<Setup> made = MasterSetupFrom(master.rows, installation.interval)) {
            installation.master = *made.value;
        }
        installations.push_back(std::move(installation));
    }

    // One fault anywhere withholds all installations, including those without faults of their own.
    if (!faults.empty()) {
        SortFaults(faults);
        return content;
    }
    content.installations = std::move(installations);
    return content;
}

// Expects a bare name, not a path, since slashes are replaced too. Characters are replaced one for
// one and letters such as "Ø" stay: "Hal 3/4: Øst" becomes "Hal 3_4_ Øst".
QString SafeFileName(const QString& name) {
    QString safe;
    for (const QChar c : name) {
        // True for the characters that become "_": control characters and the nine that Windows
        // does not allow in file names.
        const bool kept =
            c.unicode() < 0x20 || c.unicode() == 0x7F || QStringLiteral("<>:\"/\\|?*").contains(c);
        safe += kept ? QLatin1Char('_') : c;
    }
    // Windows drops a trailing dot or blank, so that two names would meet in one file.
    if (safe.endsWith(QLatin1Char('.')) || safe.endsWith(QLatin1Char(' '))) {
        // Replacing rather than removing keeps "Hal." apart from "Hal", as it becomes "Hal_".
        safe.back() = QLatin1Char('_');
    }
    if (safe.isEmpty()) {
        return QStringLiteral("_");
    }
    // Windows keeps these names for devices, with any extension after them.
    const QString base = safe.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList kDevices = [] {
        QStringList devices{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                            QStringLiteral("NUL")};
        for (int n = 1; n <= 9; ++n) {
            devices << QStringLiteral("COM%1").arg(n) << QStringLiteral("LPT%1").arg(n);
        }
        return devices;
    }();
    if (kDevices.contains(base)) {
        // The underscore goes before the first dot, because the device name is what stands there:
        // "nul.txt" becomes "nul_.txt", and "aux" becomes "aux_". At the very end, as in
        // "nul.txt_", it would leave the name reserved.
        safe.insert(safe.indexOf(QLatin1Char('.')) < 0 ? safe.size()
                                                       : safe.indexOf(QLatin1Char('.')),
                    QLatin1Char('_'));
    }
    return safe;
}

} // namespace setup
