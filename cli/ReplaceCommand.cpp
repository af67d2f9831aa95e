/*
 * Programs a new unit with the setup of the one it replaces. ValidateReplace turns the line into a
 * request that names the unit by label or by plan, installation and system; RunReplace then
 * fetches the setup through FromPlan or FromJournal. Both fill the same Replacement: the image,
 * the details for the records, a judge for what a unit holds, and the texts for the operator. The
 * setup is found before the port is opened, so a missing or changed one ends the command with the
 * unit untouched. Only then is the operator asked and the turn run.
 */
#include "cli/CommissionCommand.h"

#include "cli/PlanCommands.h"
#include "cli/Talk.h"

#include "setup/Installation.h"
#include "setup/Journal.h"
#include "setup/JournalText.h"
#include "setup/Label.h"
#include "setup/SetupCompare.h"
#include "setup/SetupText.h"

#include <algorithm>
#include <optional>

namespace cli {

namespace {

// replace --label TEXT --port DEV [--plan PLAN] [--yes],
// replace --plan PLAN --installation NAME --system N --port DEV [--yes]

struct ReplaceRequest {
    TalkRequest talk;
    // Set when the unit is named by --label; installation and system then stay at their defaults,
    // and FromPlan takes both from the label instead.
    std::optional<setup::LabelCode> label;
    QString labelText; // as scanned, without the blanks around it
    QString plan;      // empty: the setup is the journal's
    QString installation;
    int system = 0; // 0: the master
    bool yes = false;
    bool overwrite = false;
};

// Lets through two shapes of request: a label with or without a plan, or a plan with installation
// and system. The run steps lean on this and do not check it again.
Checked<ReplaceRequest> ValidateReplace(const Line& line) {
    return WithTalk(line, [&](TalkRequest talk) -> Checked<ReplaceRequest> {
        ReplaceRequest request;
        request.talk = std::move(talk);
        request.plan = line.Value(QStringLiteral("plan"));
        request.installation = line.Value(QStringLiteral("installation"));
        request.yes = line.IsSet(QStringLiteral("yes"));
        request.overwrite = line.IsSet(QStringLiteral("overwrite"));
        const bool plan = line.IsSet(QStringLiteral("plan"));
        const bool installation = line.IsSet(QStringLiteral("installation"));
        const bool system = line.IsSet(QStringLiteral("system"));
        // RunReplace picks the source by whether plan is empty, so an empty --plan let through
        // here would quietly take the setup from the journal.
        if (plan && request.plan.isEmpty())
            return UsageError{QStringLiteral("--plan needs a file name")};
        if (line.IsSet(QStringLiteral("label"))) {
            // The label carries its own installation and system, and FromPlan would use those and
            // ignore the options; a contradiction on the line is refused instead of going
            // unnoticed.
            if (installation || system)
                return UsageError{QStringLiteral("the label names the unit: give no "
                                                 "--installation or --system with --label")};
            const QString text = line.Value(QStringLiteral("label"));
            const setup::Parsed<setup::LabelCode> parsed = setup::ParseLabelCode(text);
            if (!parsed.value)
                return UsageError{QStringLiteral("--label: %1").arg(parsed.error)};
            request.label = *parsed.value;
            request.labelText = text.trimmed();
            return request;
        }
        // Without a label the plan is the only possible source, since FromJournal searches by
        // label and dereferences it. All three options are therefore needed together.
        if (!plan || !installation || !system)
            return UsageError{QStringLiteral("name the unit with --label TEXT, or with --plan "
                                             "PLAN --installation NAME --system N")};
        // An empty installation means every installation of the plan to a MasterSource, while one
        // unit is wanted here.
        if (request.installation.isEmpty())
            return UsageError{QStringLiteral("--installation may not be empty")};
        const QStringList systems = line.Values(QStringLiteral("system"));
        if (systems.size() > 1)
            return UsageError{QStringLiteral("--system may be given once: one unit is replaced")};
        const QString value = systems.front();
        const bool master = value.compare(QLatin1String("master"), Qt::CaseInsensitive) == 0;
        bool ok = false;
        // ok stays false for 'master', which is why the check below leaves that word out. For
        // other text ok matters: 'x2' converts to 0, which would otherwise pass as the master.
        request.system = master ? 0 : value.toInt(&ok);
        // This is the general upper limit; whether the plan at hand has that many systems is
        // checked in FromPlan, once the plan is loaded.
        if (!master && (!ok || request.system < 0 || request.system > setup::kMaxSystems))
            return UsageError{QStringLiteral("--system takes 0 or 'master' for the master, or a "
                                             "system's number 1 to %1; got '%2'")
                                  .arg(setup::kMaxSystems)
                                  .arg(value)};
        return request;
    });
}

// The setup the new unit is given, and where it was found.
struct Replacement {
    setup::SetupImageBytes image{};
    // RunReplace sets note and label in here afterwards, the same way for both sources.
    setup::JournalDetails details;
    // Compares what a unit holds with the wanted setup. It is called after the function that built
    // it has returned, so it must own what it captures.
    UnitJudge judge;
    QString name;  // "System 2 (NOR/K02)", for the question and the result
    QString found; // where the setup was found, for the operator
    QString note;  // the note of the installation or of the unit's record; empty: none
    QString hint;  // how to print the new unit's label
};

// A word of the hint as a POSIX shell and Windows' command prompt both take it: in double quotes
// where it holds anything but letters, digits and a few signs ("Nordhavn P3").
QString ShellWord(const QString& word) {
    static const QString plain =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./:,+=@");
    // An empty word does not count as bare: it comes out as a pair of quotes, since otherwise the
    // argument would vanish from the printed command. A letter outside the list, such as ø, causes
    // quoting too.
    const bool bare = !word.isEmpty() && std::all_of(word.begin(), word.end(),
                                                     [](QChar c) { return plain.contains(c); });
    if (bare)
        return word;
    QString quoted;
    // A POSIX shell still gives these four characters a meaning inside double quotes, so each gets
    // a backslash: a$b becomes "a\$b".
    for (const QChar c : word) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char('$') ||
            c == QLatin1Char('`'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The unit's setup as the plan has it now; nothing, after saying why, with code set.
std::optional<Replacement> FromPlan(const ReplaceRequest& request, const Streams& streams,
                                    int& code) {
    const setup::LabelCode* label = request.label ? &*request.label : nullptr;
    // The file is left empty, which makes this a plan source with one installation.
    const MasterSource source{QString(), request.plan,
                              label != nullptr ? label->installation : request.installation};
    // A label whose installation the plan does not have is no fault of the line: said as such.
    QByteArray refused;
    // Error text is collected instead of shown, because only the returned code tells whether it
    // suits the case. The lambda holds refused by reference, so held must not outlive it.
    const Streams held{streams.out, [&](const QByteArray& bytes) { refused += bytes; }};
    const std::optional<SourcedMaster> master =
        LoadMasterSource(source, QStringLiteral("replace"), held, code);
    if (!master) {
        // kUsage from LoadMasterSource means that the plan lacks the installation. With a label
        // that is a mismatch between label and plan, so it gets its own text and kDifferent;
        // faults in the plan or its file keep their text and code.
        if (label != nullptr && code == kUsage) {
            streams.err(Utf8Line(
                QStringLiteral("dinsetup: %1 har intet anlæg %2, som etiketten angiver; intet er "
                               "sendt til enheden. Giv den plan, etiketten er udskrevet efter, "
                               "eller tag etikettens opsætning fra journalen uden --plan.")
                    .arg(request.plan, setup::QuotedLine(label->installation))));
            code = kDifferent;
        } else {
            streams.err(refused);
        }
        return std::nullopt;
    }
    const setup::CommissioningPlan plan = setup::CommissioningPlan::ForImage(master->image);
    const int system = label != nullptr ? label->system : request.system;
    const int systems = int(plan.Systems().size());
    // Units() is indexed by system number with the master at 0, so this check keeps the index
    // below in range: with 3 systems, 3 is the last one taken and 4 is refused. A number from the
    // line is a usage error, one from a label a changed plan.
    if (system > systems) {
        if (label == nullptr) {
            code = RefuseRun(QStringLiteral("--system %1: %2 has systems 1 to %3")
                                 .arg(system)
                                 .arg(master->name)
                                 .arg(systems),
                             QStringLiteral("replace"), streams);
            return std::nullopt;
        }
        streams.err(Utf8Line(QStringLiteral("dinsetup: %1 har ikke system %2, som etiketten "
                                            "angiver: planen er ændret, siden etiketten blev "
                                            "udskrevet. Intet er sendt til enheden.")
                                 .arg(master->name)
                                 .arg(system)));
        code = kDifferent;
        return std::nullopt;
    }
    // A reference into the local plan: whatever the Replacement keeps of it has to be copied.
    const setup::PlannedUnit& unit = plan.Units()[std::size_t(system)];
    Replacement replacement;
    replacement.name = QStringLiteral("%1 (%2)").arg(unit.label, unit.pairText);
    if (label != nullptr) {
        // The label stands for the setup it was printed with; the plan may say otherwise now.
        const QString fingerprint = setup::Fingerprint(unit.image);
        // Both tests must hold. An equal fingerprint does not suffice if MatchLabel finds a
        // difference, and either mismatch stops the command before the port is opened.
        if (fingerprint != label->fingerprint || !setup::MatchLabel(*label, unit.image).equal) {
            streams.err(Utf8Line(
                QStringLiteral("dinsetup: %1: planens opsætning af %2 har fingeraftrykket %3, "
                               "etiketten %4: planen er ændret, siden etiketten blev udskrevet. "
                               "Intet er sendt til enheden. Programmér efter planen, som den er "
                               "nu, med --installation og --system (og udskriv en ny etiket), "
                               "eller tag etikettens opsætning fra journalen uden --plan.")
                    .arg(master->name, replacement.name, fingerprint, label->fingerprint)));
            code = kDifferent;
            return std::nullopt;
        }
    }
    replacement.image = unit.image;
    replacement.details = plan.DetailsFor(unit, QString());
    // The plan is captured by value and the unit looked up again by its index. Capturing unit
    // would leave a reference into a plan that is gone when the judge is called.
    replacement.judge = [plan, system](const setup::SetupImageBytes& held) {
        return plan.Check(plan.Units()[std::size_t(system)], held);
    };
    replacement.found = QStringLiteral("Opsætningen af %1 er taget fra %2 (fingeraftryk %3).")
                            .arg(replacement.name, master->name, setup::Fingerprint(unit.image));
    replacement.note = master->note;
    // The installation comes from source, not from request, where it is empty when a label named
    // the unit. Names with blanks are quoted so that the line can be pasted as it stands.
    replacement.hint = QStringLiteral("dinsetup labels --plan %1 --installation %2 --system %3 "
                                      "-o etiket.pdf")
                           .arg(ShellWord(request.plan), ShellWord(source.installation))
                           .arg(system);
    code = kDone;
    return replacement;
}

// The label's setup as the journal's newest programming of it has it; nothing, after saying why,
// with code set.
std::optional<Replacement> FromJournal(const ReplaceRequest& request, const Streams& streams,
                                       int& code) {
    // Without a plan ValidateReplace lets no request through that lacks a label, so the
    // dereference holds. A new caller has to keep to that.
    const setup::LabelCode& label = *request.label;
    // Set ahead for both failure returns below; only the end of the function changes it to kDone.
    code = kFileError;
    const setup::JournalContent journal = setup::Journal(UnitTalk::JournalFolder()).Read();
    // A journal with an error is not searched even if it yielded some records: the newest matching
    // programming might be missing among them.
    if (!journal.error.isEmpty()) {
        streams.err(Utf8Line(QStringLiteral("dinsetup: %1 Intet er sendt til enheden; giv "
                                            "anlæggets plan med --plan PLAN.")
                                 .arg(journal.error)));
        return std::nullopt;
    }
    // Newest first: the last time the unit's setup was programmed in full.
    const auto record = std::find_if(journal.records.begin(), journal.records.end(),
                                     [&](const setup::JournalRecord& r) {
                                         // The image is tested before it is dereferenced, so the
                                         // order of these conditions matters. A programming that
                                         // did not complete is passed over: if the newest match
                                         // was broken off, an older complete one is used.
                                         return r.action == setup::JournalAction::Program &&
                                                r.ending == setup::JournalEnding::Complete &&
                                                r.image && setup::MatchLabel(label, *r.image).equal;
                                     });
    if (record == journal.records.end()) {
        streams.err(Utf8Line(
            QStringLiteral("dinsetup: journalen har ingen fuldført programmering med "
                           "etikettens opsætning (%1, fingeraftryk %2); intet er sendt til "
                           "enheden. Giv anlæggets plan med --plan PLAN.")
                .arg(label.RoleText(), label.fingerprint)));
        return std::nullopt;
    }
    Replacement replacement;
    // The bytes come from the record and not from the label, which serves only to recognise them.
    replacement.image = *record->image;
    QStringList pairs;
    for (const setup::IdPair& pair : label.pairs)
        pairs << setup::PairText(pair);
    replacement.name = QStringLiteral("%1 (%2)").arg(label.RoleText(), pairs.join(' '));
    // The record's unit as it was: its system, its installation, what it was programmed with.
    replacement.details = record->details;
    // These belong to the earlier run and must not appear in the new unit's records as if they had
    // been found there. RunReplace fills label again with the scanned text.
    replacement.details.checkEqual.reset();
    replacement.details.held.clear();
    replacement.details.label.clear();
    // A record that has its own planned part keeps it; otherwise the part is derived from the
    // image about to be programmed.
    if (replacement.details.planned.isEmpty())
        replacement.details.planned = setup::ProgrammedPart(replacement.image);
    // A separate copy for the judge, since replacement is a local that is gone by the time the
    // judge runs.
    const setup::SetupImageBytes image = replacement.image;
    replacement.judge = [image](const setup::SetupImageBytes& held) {
        setup::UnitCheck check;
        check.differences = setup::CompareImages(image, held, setup::kProgrammedBytes);
        // The unit counts as equal exactly when the comparison lists no difference, so the two
        // fields cannot contradict each other.
        check.equal = check.differences.empty();
        return check;
    };
    replacement.found =
        QStringLiteral("Opsætningen af %1 er taget fra journalens "
                       "programmering %2 (fingeraftryk %3):\n  %4")
            .arg(replacement.name, setup::JournalTimeText(record->time),
                 setup::Fingerprint(replacement.image), setup::JournalListLine(*record));
    replacement.note = record->details.note;
    // MASTER stays a placeholder that the operator fills in, as there is neither a plan nor a
    // master file on this path to name.
    replacement.hint = QStringLiteral("dinsetup labels MASTER --name %1 --system %2 -o etiket.pdf "
                                      "(MASTER: anlæggets masteropsætning)")
                           .arg(ShellWord(label.installation))
                           .arg(label.system);
    code = kDone;
    return replacement;
}

// The note the records of the replacement keep: the operator's, or else the unit's own, and that
// it is a replacement.
QString ReplacementNote(const QString& given, const QString& before) {
    const QString kWord = QStringLiteral("erstatning");
    // A note given on the line replaces the earlier one entirely; the two are not joined.
    const QString note = given.isEmpty() ? before : given;
    if (note.isEmpty())
        return kWord;
    // The test keeps the word from piling up: 'skab 4' becomes 'skab 4; erstatning', and when that
    // unit is replaced in turn its note stays the same.
    return note.endsWith(kWord) ? note : note + QStringLiteral("; ") + kWord;
}

// Returns the exit code. Up to and including a failed Open it returns directly; once the port is
// open, every way out goes through talk.Finish.
int RunReplace(const ReplaceRequest& request, Context& context) {
    UnitTalk talk(request.talk, context);
    const Streams& streams = context.streams;
    // What the new unit is to hold, before the operator is asked for it.
    int code = kDone;
    // An empty optional means that the reason has already been printed and code holds the exit
    // code, so nothing more is said here.
    std::optional<Replacement> replacement = request.plan.isEmpty()
                                                 ? FromJournal(request, streams, code)
                                                 : FromPlan(request, streams, code);
    if (!replacement)
        return code;
    // Done here for both sources, and before the details are copied into the turn. The label text
    // is empty when the unit was named by plan and system.
    replacement->details.note = ReplacementNote(request.talk.note, replacement->note);
    replacement->details.label = request.labelText;
    const bool ask = !request.yes;
    // Refused before the port is opened: with nobody to answer, the question could not confirm
    // that the old unit has been taken off the cable.
    if (ask && !context.stdinIsTerminal)
        return RefuseRun(QStringLiteral("without a terminal to ask on, --yes says that the new "
                                        "unit is connected"),
                         QStringLiteral("replace"), streams);
    // Said even with -q: it is what the new unit will hold.
    streams.err(Utf8Line(replacement->found));

    // The port is opened before the question, so a wrong or busy port shows up before the operator
    // starts exchanging units.
    if (const int openCode = talk.Open())
        return openCode;
    if (ask) {
        const Answer answer =
            Ask(QStringLiteral("Tilslut den nye enhed til %1 og tryk Enter; q stopper")
                    .arg(replacement->name),
                talk.Signals(), streams);
        // Both q and a signal end up here. A caught signal decides the exit code, so that a
        // calling script can tell an interruption from a plain no, which gives kNotDone.
        if (answer != Answer::Go) {
            streams.err(Utf8Line(QStringLiteral("dinsetup: stoppet; intet er sendt til enheden.")));
            const int signalNumber = talk.Signals().Caught();
            return talk.Finish(signalNumber != 0 ? comlink::SignalExitCode(signalNumber)
                                                 : kNotDone);
        }
    }
    // The new unit is read first: a unit taken from the shelf may be one done before, and the
    // unit on the port may be another of the installation's, left on the cable.
    UnitTurn turn;
    turn.image = replacement->image;
    turn.details = replacement->details;
    turn.judge = replacement->judge;
    turn.name = replacement->name;
    turn.readFirst = true;
    // The choice depends on the terminal as well as on --overwrite, since without a terminal there
    // is nobody to put the question to.
    turn.overwrite = OverwriteFor(context.stdinIsTerminal, request.overwrite);
    RunRecords records;
    const UnitRun run = RunTurn(talk, turn, records, streams);
    if (!run.result.isEmpty() && run.code == kNotDone)
        streams.out(
            Utf8Line(setup::PrintableLine(replacement->name) + QStringLiteral(": ") + run.result));
    // Only after complete success: the label stands for a setup that the unit holds, and after any
    // other ending that is not established.
    if (run.code == kDone)
        streams.out(
            Utf8Line(QStringLiteral("Udskriv den nye enheds etiket: ") + replacement->hint));
    return talk.Finish(run.code);
}

} // namespace

// Ties the two steps together through Execute. The argument and option texts restate the rules of
// ValidateReplace, such as --installation and --system being for a line without --label, so a
// change there has to be made here too.
Command ReplaceCommand() {
    return {
        .name = QStringLiteral("replace"),
        .arguments = QStringLiteral("--label TEXT [--plan PLAN] | --plan PLAN --installation NAME "
                                    "--system N --port DEV [--yes] [--note TEXT]"),
        .summary = QStringLiteral(
            "Put a new unit in the place of a broken one: program it with exactly the broken "
            "unit's setup and check it. The unit is named by its label (TEXT, the QR code's text "
            "as a scanner types it) or by its installation and system in a plan (0 or 'master' "
            "for the master). With --plan the setup is the plan's, and a label whose fingerprint "
            "the plan's setup of that unit no longer has is refused; without it the setup is "
            "that of the journal's newest complete programming of the label's setup. It asks to "
            "connect the new unit (--yes: it is connected), and ends with how to print its "
            "label. The new unit is read first, and one that holds the setup of another unit on "
            "record is not overwritten unless the operator says so (a question on a terminal, "
            "--overwrite without one; exit 6 otherwise). The records of both units stay in the "
            "journal; the new one's note says 'erstatning'."),
        .options = TalkOptionsWith(
            {{{QStringLiteral("label")},
              QStringLiteral("TEXT"),
              QStringLiteral("the broken unit's label (DINSETUP1;...)")},
             {{QStringLiteral("plan")},
              QStringLiteral("PLAN"),
              QStringLiteral("take the setup from an installation plan (CSV) instead of\n"
                             "the journal")},
             {{QStringLiteral("installation")},
              QStringLiteral("NAME"),
              QStringLiteral("without --label: the installation of --plan")},
             {{QStringLiteral("system")},
              QStringLiteral("N"),
              QStringLiteral("without --label: the unit, system N's slave (0 or 'master':\n"
                             "the master)")},
             {{QStringLiteral("yes")},
              {},
              QStringLiteral("do not ask: the new unit is connected (needed without a\n"
                             "terminal)")},
             OverwriteOption()}),
        .talks = true,
        .eventLoop = true,
        .execute = Execute(ValidateReplace, RunReplace),
        .rank = 11,
    };
}

} // namespace cli
