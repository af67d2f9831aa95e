#pragma once

#include "link/Conversation.h"
#include "link/SerialPorts.h"
#include "setup/Installation.h"
#include "setup/Label.h"
#include "setup/UnitStatus.h"
#include "ui/SystemStatus.h"
#include "ui/UnitTalk.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace ui {

class ComparisonView;
class PortChooser;

// What the system dialog is opened with. It keeps to them while it is open, whatever the window
// does meanwhile.
struct SystemOpening {
    setup::Setup master;   // the master setup the window shows
    QString portName;      // the port the units are connected to
    QString note;          // the note last typed for the journal
    QString startDir;      // the folder the save dialog starts below
    QString journalFolder; // the journal the statuses of earlier runs come from; empty: none
    QString installation;  // the installation's name when it comes from a plan; empty: none
    // The window's port names and the devices they stand for, and the devices present, which a
    // line's own port is chosen from.
    QMap<QString, QString> portMap;
    comlink::SerialPortLister portLister;
};

// The installation of the master setup the window shows, for commissioning it: a line for the
// master (its systems and interval) and one per system, with the status of that unit, and per
// line "Programmér" (program, then check), "Kontrollér" and "Gem fil…". A slave's setup is derived
// from its row, never typed, and the window's fields are never touched. "Hvilken enhed er dette?"
// reads a unit and says which unit of the installation it is; "Udskriv rapport…" saves the
// installation's record from the journal, as a PDF or a CSV file; "Udskriv etiketter…" the units'
// labels with their QR codes as a PDF. The units, what each is to hold,
// what the journal keeps and the verdict of a check all come from the installation's
// commissioning plan; the conversations are shown as the window shows its own, in front of the
// dialog.
//
// Each line may be given a port of its own, for several units at once: "Programmér alle"
// programs every line that has one and then checks them, all at the same time (ui::UnitTalk's
// bench), and a line's own buttons talk on its port. A port given to two lines is refused before
// anything is sent. A line without a port of its own is on the window's port.
//
// A line's status is that unit's own (its system and exactly its image): what the journal's newest
// record of it says, whoever made it, or without a journal what this run gave it. Before a unit is
// programmed the operator is asked to connect it by name; once a unit of the installation is on
// record as programmed, the unit is read first, so that one already done (of this installation or
// another) is not overwritten by a forgotten change of cable without the operator saying so.
class SystemDialog : public QDialog {
    Q_OBJECT
public:
    // statuses: the units' statuses in this run, kept by whoever keeps them past the dialog.
    SystemDialog(QWidget& parent, UnitTalk& talk, SystemStatusBook& statuses,
                 const SystemOpening& opening);

    // Line 0 is the master, line n system n.
    int lineCount() const { return int(plan_.Units().size()); }

    // Shows the dialog modally, or hands it to the test hook.
    void Run();
    // Tests get the dialog instead of its modal run, as the operator would see it.
    using Hook = std::function<void(SystemDialog& dialog)>;
    static void SetTestHook(Hook hook);

signals:
    // The note as the operator types it, for the next opening.
    void noteChanged(const QString& note);

public slots:
    // Closing while a conversation runs asks first; closing then aborts it, so that nothing is
    // left talking to the unit.
    void done(int result) override;

private:
    class Talking;

    const setup::PlannedUnit& unit(int line) const { return plan_.Units()[std::size_t(line)]; }
    QString note() const;
    // The port line's unit is on: its own, else the window's.
    QString linePort(int line) const;
    // Programs every line with a port of its own at once, then checks them at once.
    void programAllClick();
    // The lines with a port of their own; none, with the reason said in a box, when two share a
    // device or no line has one.
    std::optional<std::vector<int>> benchLines();
    void programLine(int line);
    void checkLine(int line);
    void saveLine(int line);
    void identifyClick();
    // A unit's label, scanned or typed into "Etiket:": "Kontrollér etiket" (and Enter in the
    // field, which a scanner types after the code) reads the unit as "Hvilken enhed er dette?"
    // does and holds it against the label; "Hvilken enhed er dette?" adds the label's verdict to
    // its own answer. The read goes on record as a check against the label, with its verdict.
    void addLabelRow(QBoxLayout& layout);
    void checkLabelClick();
    // The label in the field; none, with problem saying why in the operator's words, when the
    // text is not one of our labels.
    std::optional<setup::LabelCode> fieldLabel(QString& problem) const;
    // What the journal keeps with a read against label.
    setup::JournalDetails labelDetails(const setup::LabelCode& label) const;
    // The label's verdict on the unit a read against it found (result) and the line of this
    // installation the label names, which select selects; that line is checked where the unit
    // holds exactly its image, as the journal counts the record.
    QString labelAnswer(const setup::LabelCode& label, const comlink::RunResult& result,
                        bool select);
    // The line of this installation whose role and pairs are the label's; -1 when none.
    int labelLine(const setup::LabelCode& label) const;
    // Asks for the technician, builds the installation's report from the journal and saves it.
    void reportClick();
    // Asks for the labels' name, sheet and units and saves them as a PDF (ui/LabelDialog.h).
    void labelsClick();
    // Checks line's unit; false when the check did not get the unit's image.
    bool runCheck(int line);
    // Shows a check's comparison below the outcome, its first difference in view.
    void showComparison(const setup::ComparisonTable& table);
    setup::UnitStatus status(int line) const;
    // What this run gave line's unit by the conversation that ended in result: shown where the
    // journal does not say it (none is kept, or the record could not be written).
    void setStatus(int line, setup::UnitState state, const comlink::RunResult& result);
    // What a programming left the unit in, however far it got; operatorStopped: the operator's
    // "Afbryd" stopped it.
    setup::UnitState programmedState(const comlink::RunResult& result, bool operatorStopped) const;
    setup::SimulatedRecords simulatedRecords() const;
    // Reads the journal's statuses of the lines; the problem, for the operator, when it cannot be
    // read (the statuses are then this run's).
    QString readJournal();
    // The journal read again and every line's status shown: after each conversation.
    void refreshStatuses();
    void showStatuses();
    // Clears what the last conversation showed.
    void clearOutcome();
    // Says what programming from here would leave out, and asks whether to go on.
    bool warned();
    // Asks the operator to connect line's unit.
    bool connected(int line);
    // Whether a unit is read before it is programmed: a unit of the installation is on record as
    // programmed (in the journal, or in this run without one), however far it got.
    bool readFirst() const;
    // The units on record, of this installation or another, whose setup a unit holding held
    // (bytes 0..117) holds, other than line's own.
    QStringList holders(int line, const QByteArray& held) const;
    // Whether the unit, which holds held (bytes 0..117), may be programmed as line's: asked when
    // it holds the setup of another unit on record, "Tilbage" the default; port names the unit's
    // port where several units are talked to at once.
    bool overwriteAgreed(int line, const QByteArray& held, const QString& port = {});
    // After line's unit was programmed over held: the other lines whose image it held are no
    // longer known to hold theirs.
    void markOverwritten(int line, const QByteArray& held, const comlink::RunResult& result);
    // The file name "Gem fil…" proposes for line's unit.
    QString proposedName(int line) const;
    // Makes the dialog large enough for the whole list and the whole comparison, on the screen.
    void fitToContent();

    UnitTalk& talk_;
    SystemStatusBook& statuses_;
    const setup::CommissioningPlan plan_;
    const QString portName_;
    const QString startDir_;
    const QString journalFolder_;
    const QString installation_;
    // The technician's name as typed last for a report in this dialog.
    QString technician_;
    // What the journal says of each line, read after every conversation, and the journal read;
    // none where no journal is kept or it cannot be read.
    std::vector<setup::UnitStatus> recorded_;
    std::optional<setup::JournalContent> journal_;
    // The width of the list's columns.
    int listWidth_ = 0;
    QTableWidget* table_ = nullptr;
    std::vector<PortChooser*> ports_; // a line's own port
    QMap<QString, QString> portMap_;
    QLineEdit* note_ = nullptr;
    QLineEdit* labelText_ = nullptr;
    QLabel* outcome_ = nullptr;
    ComparisonView* comparison_ = nullptr;
    bool closed_ = false;
    // Last: the progress window is the dialog's while it is open, and leaves it before the
    // dialog's widgets go.
    UnitTalk::Front front_;

    static Hook hook_;
};

} // namespace ui
