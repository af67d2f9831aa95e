/*
 * Makes the labels of an installation's units, writes and reads the text their codes hold, and
 * holds a label against a unit's image. On the way out, InstallationLabels fills each UnitLabel
 * from the plan and CodeText escapes and joins its fields. On the way back, ParseLabelCode splits
 * and checks the text, and MatchLabel compares the result with the role, pairs and fingerprint
 * found in the image. CodeText and ParseLabelCode must change together, since they share the order
 * of the fields, the escaping and the form of the role.
 */
#include "Label.h"

#include "SetupText.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace setup {

namespace {

constexpr int kPairTextLength = 2 * kIdLength + 1; // "NOR/K02"

// "A;B\C" becomes "A\;B\\C". One pass over the source text, so that an added "\" is not escaped in
// its turn. SplitFields undoes it.
QString Escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char(';'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString RoleTextOf(int system) {
    return system == 0 ? QStringLiteral("Master") : QStringLiteral("Slave, system %1").arg(system);
}

// The fields between unescaped ";", unescaped; none when a "\" ends the text.
std::optional<QStringList> SplitFields(const QString& text) {
    // Starting with one empty field keeps back() valid from the first character. An empty text
    // gives one field, and "a;" gives two, the second empty.
    QStringList fields{QString()};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\')) {
            // The character after a "\" is taken as it stands and stepped over, which is why an
            // escaped ";" does not start a new field.
            if (++i == text.size())
                return std::nullopt;
            fields.back() += text[i];
        } else if (c == QLatin1Char(';')) {
            fields.append(QString());
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// T cannot be deduced from the argument, so callers name it.
template <typename T> Parsed<T> Refused(const QString& error) {
    return Parsed<T>{std::nullopt, error};
}

// "NOR/K01 NOR/K02": pairs of seven characters, one blank between them. Read by position, so
// that an ID may hold "/" or a blank.
std::optional<std::vector<IdPair>> ReadPairs(const QString& text) {
    // n pairs take 7n characters and n - 1 blanks, so the length plus one is a multiple of 8:
    // "NOR/K01 NOR/K02" has 15, and 16 is 2 × 8. The check also keeps the indexing below within
    // the text, and it refuses an empty text, as 1 is no multiple of 8.
    if ((text.size() + 1) % (kPairTextLength + 1) != 0)
        return std::nullopt;
    std::vector<IdPair> pairs;
    for (qsizetype at = 0; at < text.size(); at += kPairTextLength + 1) {
        if (text[at + kIdLength] != QLatin1Char('/'))
            return std::nullopt;
        // The last pair has no blank after it. In a text of 15 characters the second pair starts
        // at 8 and 8 + 7 is the end, so nothing is read there.
        if (at + kPairTextLength < text.size() && text[at + kPairTextLength] != QLatin1Char(' '))
            return std::nullopt;
        IdPair pair{text.mid(at, kIdLength), text.mid(at + kIdLength + 1, kIdLength)};
        // One pair that is not complete refuses the whole text, not just that pair.
        if (!CompleteRow(pair))
            return std::nullopt;
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

QString PairsText(const std::vector<IdPair>& pairs) {
    QStringList texts;
    for (const IdPair& pair : pairs)
        texts << PairText(pair);
    return texts.join(QLatin1Char(' '));
}

// The role and the pairs an image holds, as a label would name them.
struct HeldUnit {
    bool master = false;
    std::vector<IdPair> pairs;
};

// A master gives the pair of each of its systems, a slave its first row alone, and that only when
// complete. A slave without one is left with no pairs, which MatchLabel reports as a difference,
// since a parsed label has at least one.
HeldUnit Held(const SetupImageBytes& image) {
    HeldUnit held;
    held.master = MasterImage(image);
    const Setup shown = ShowImage(image, WindowStartSetup());
    if (held.master) {
        for (const System& system : Systems(shown))
            held.pairs.push_back(system.pair);
    } else if (!shown.rows.empty() && CompleteRow(shown.rows.front())) {
        held.pairs.push_back(shown.rows.front());
    }
    return held;
}

} // namespace

QString UnitLabel::RoleText() const {
    return RoleTextOf(system);
}

// The installation and the pairs are escaped because a name or an ID may hold ";" or "\".
// ParseLabelCode unescapes before it counts positions, so an ID such as "A;B" still takes three
// characters there.
QString UnitLabel::CodeText() const {
    QString fingerprintDigits = fingerprint;
    fingerprintDigits.remove(QLatin1Char('-'));
    const QString role = system == 0 ? QStringLiteral("M") : QStringLiteral("S%1").arg(system);
    return QStringList{QString::fromLatin1(kLabelCodeTag), Escaped(installation), Escaped(pairText),
                       role, fingerprintDigits}
        .join(QLatin1Char(';'));
}

// systems only filters: the labels keep the plan's order and a number given twice gives no second
// label, so {2, 0, 2} and {0, 2} have the same result. A number that the plan lacks is passed over
// silently.
std::vector<UnitLabel> InstallationLabels(const QString& name, const CommissioningPlan& plan,
                                          const QDate& date, const std::vector<int>& systems) {
    std::vector<UnitLabel> labels;
    for (const PlannedUnit& unit : plan.Units()) {
        if (!systems.empty() &&
            std::find(systems.begin(), systems.end(), unit.system) == systems.end())
            continue;
        UnitLabel label;
        label.installation = name;
        label.system = unit.system;
        label.pairText = unit.pairText;
        if (unit.IsMaster()) {
            const Setup& master = plan.Master();
            // The interval comes from the plan's lists when all three have a choice, a negative
            // index meaning none. Otherwise it is the first word of the text made from the unit's
            // own image.
            label.interval = master.hour >= 0 && master.min >= 0 && master.sek >= 0
                                 ? IntervalText(Interval{master.hour, master.min, master.sek})
                                 : IntervalText(unit.image).section(QLatin1Char(' '), 0, 0);
        }
        // MatchLabel uses the same function on the held image, which is what makes the two
        // comparable.
        label.fingerprint = Fingerprint(unit.image);
        label.date = date;
        labels.push_back(std::move(label));
    }
    return labels;
}

QString LabelCode::RoleText() const {
    return RoleTextOf(system);
}

QString LabelCode::Description() const {
    // One arg call for all four, so that a "%4" in an installation's name stays as written.
    return QStringLiteral("%1 (%2) i anlægget %3, fingeraftryk %4")
        .arg(RoleText(), PairsText(pairs), PrintableLine(installation), fingerprint);
}

// The checks run in turn and the first that fails returns, so that a refused text gets one reason.
// The role is read before the pairs, as it decides how many pairs are allowed.
Parsed<LabelCode> ParseLabelCode(const QString& scanned) {
    const QString text = scanned.trimmed();
    const QString tag = QString::fromLatin1(kLabelCodeTag);
    const QString form = QStringLiteral("%1;installation;pairs;role;fingerprint").arg(tag);
    if (text.isEmpty())
        return Refused<LabelCode>(QStringLiteral("the label text is empty; scan the label's QR "
                                                 "code or type its text (%1)")
                                      .arg(form));
    // The ";" belongs to the test: with the tag alone, "DINSETUP12;…" would pass as this form.
    if (!text.startsWith(tag + QLatin1Char(';'))) {
        const QString head = text.section(QLatin1Char(';'), 0, 0);
        // "DINSETUP1æNordhavn…": the ";" came out as another character, as it does where a
        // scanner types as a keyboard of another layout than the PC's. That is no later form.
        if (text.startsWith(tag) && !text.contains(QLatin1Char(';')))
            return Refused<LabelCode>(
                QStringLiteral("%1 has no ';' between its fields (%2 holds %3 where a ';' should "
                               "be): set the scanner to the PC's keyboard layout, or type the "
                               "label's text")
                    .arg(QuotedLine(text.left(40)), tag, QuotedLine(text.mid(tag.size(), 1))));
        // A tag with another number, as in "DINSETUP2;…", gets a reason of its own instead of
        // being called no label at all.
        static const QRegularExpression laterForm(QStringLiteral("^DINSETUP[0-9]+$"));
        if (laterForm.match(head).hasMatch() && head != tag)
            return Refused<LabelCode>(
                QStringLiteral("the label is of the form %1, which this dinsetup does not know; it "
                               "reads %2 labels")
                    .arg(QuotedLine(head), tag));
        return Refused<LabelCode>(
            QStringLiteral("%1 is not a dinsetup label: its text starts with %2;")
                .arg(QuotedLine(text.left(40)), tag));
    }
    // Unescaping comes before the count below, so that a ";" inside the installation's name does
    // not add a field.
    const std::optional<QStringList> fields = SplitFields(text);
    if (!fields)
        return Refused<LabelCode>(QStringLiteral("the label text ends in a lone \"\\\"; it may be "
                                                 "cut short, scan it again"));
    if (fields->size() != 5)
        return Refused<LabelCode>(
            QStringLiteral("a label has 5 fields separated by ';' (%1); this text has %2")
                .arg(form)
                .arg(fields->size()));

    LabelCode code;
    code.installation = (*fields)[1];
    if (code.installation.trimmed().isEmpty())
        return Refused<LabelCode>(QStringLiteral("the label names no installation"));

    const QString role = (*fields)[3];
    bool numberOk = false;
    // For "M" there is no number and the conversion fails, which does not matter as that branch
    // ignores it. For a slave, writing the number back and comparing refuses other spellings:
    // "S02" converts to 2, but "2" is not "02".
    const int system = role.mid(1).toInt(&numberOk);
    if (role == QStringLiteral("M")) {
        code.system = 0;
    } else if (role.startsWith(QLatin1Char('S')) && numberOk && system >= 1 &&
               system <= kMaxSystems && role.mid(1) == QString::number(system)) {
        code.system = system;
    } else {
        return Refused<LabelCode>(
            QStringLiteral("role %1: expected M for the master or S1 to S%2 for a system's slave")
                .arg(QuotedLine(role))
                .arg(kMaxSystems));
    }

    const std::optional<std::vector<IdPair>> pairs = ReadPairs((*fields)[2]);
    if (!pairs || pairs->empty())
        return Refused<LabelCode>(
            QStringLiteral("pairs %1: expected MASTER ID/SLAVE ID of three characters each, e.g. "
                           "NOR/K02, a blank between a master's pairs")
                .arg(QuotedLine((*fields)[2])));
    // A slave has exactly one pair, a master from one to kMaxSystems.
    if (code.system != 0 && pairs->size() != 1)
        return Refused<LabelCode>(
            QStringLiteral("a slave's label names one pair; this one names %1").arg(pairs->size()));
    if (int(pairs->size()) > kMaxSystems)
        return Refused<LabelCode>(QStringLiteral("a master holds at most %1 systems; this label "
                                                 "names %2")
                                      .arg(kMaxSystems)
                                      .arg(pairs->size()));
    code.pairs = *pairs;

    // Hyphens are dropped wherever they stand and letters raised before the test, so "3f2a91c0"
    // and "3F2A-91C0" both end up as "3F2A-91C0". MatchLabel compares fingerprints as plain
    // strings and relies on that one form.
    QString digits = (*fields)[4];
    digits.remove(QLatin1Char('-'));
    digits = digits.toUpper();
    bool hex = digits.size() == 8;
    for (const QChar c : digits)
        hex = hex && ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                      (c >= QLatin1Char('A') && c <= QLatin1Char('F')));
    if (!hex)
        return Refused<LabelCode>(
            QStringLiteral("fingerprint %1: expected eight hexadecimal digits, e.g. 3F2A91C0")
                .arg(QuotedLine((*fields)[4])));
    code.fingerprint = digits.left(4) + QLatin1Char('-') + digits.mid(4);
    return Parsed<LabelCode>{code, {}};
}

LabelMatch MatchLabel(const LabelCode& label, const SetupImageBytes& held) {
    const HeldUnit unit = Held(held);
    const QString fingerprint = Fingerprint(held);
    const bool labelMaster = label.system == 0;
    // Each of the three tests is made whatever the others found, so that the operator sees
    // everything that differs at once.
    QStringList differences;
    if (fingerprint != label.fingerprint)
        differences << QStringLiteral("Fingeraftryk: etiketten %1, enheden %2.")
                           .arg(label.fingerprint, fingerprint);
    if (unit.master != labelMaster)
        differences << QStringLiteral("Rolle: etiketten %1, enheden %2.")
                           .arg(labelMaster ? QStringLiteral("master") : QStringLiteral("slave"),
                                unit.master ? QStringLiteral("master") : QStringLiteral("slave"));
    // The order counts: the same pairs in another order of systems are a difference.
    if (unit.pairs != label.pairs)
        differences << QStringLiteral("Par: etiketten %1, enheden %2.")
                           .arg(PairsText(label.pairs), unit.pairs.empty()
                                                            ? QStringLiteral("intet par")
                                                            : PrintableLine(PairsText(unit.pairs)));

    LabelMatch match;
    match.equal = differences.isEmpty();
    QStringList lines{QStringLiteral("Etiketten angiver %1.").arg(label.Description())};
    if (match.equal) {
        lines << QStringLiteral("Enheden holder præcis opsætningen på etiketten.");
    } else {
        lines << QStringLiteral("Enheden holder IKKE opsætningen på etiketten.");
        lines << differences;
    }
    match.text = lines.join(QLatin1Char('\n'));
    return match;
}

// The text is trimmed as ParseLabelCode trims it. For a slave, installation is left as
// JournalDetails starts it.
JournalDetails LabelCheckDetails(const LabelCode& label, const QString& text, const QString& note) {
    JournalDetails details;
    details.label = text.trimmed();
    details.master = label.system == 0;
    details.system = label.system;
    if (details.master)
        details.installation = PairsText(label.pairs);
    details.note = note;
    return details;
}

} // namespace setup
