#include "TDinCrtl.h"

#include "link/Runner.h"
#include "setup/InstallationPlan.h"
#include "setup/Journal.h"
#include "setup/SetupCompare.h"
#include "setup/SetupFile.h"
#include "ui/CompareDialog.h"
#include "ui/FileDialog.h"
#include "ui/JournalDialog.h"
#include "ui/MessageBox.h"
#include "ui/PairRadioButton.h"
#include "ui/PlanDialog.h"
#include "ui/SystemDialog.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>

namespace ui {

namespace {

const QString kFileSide = QStringLiteral("filen");
const QString kJournalText = QStringLiteral("Journal…");
const QString kTraceText = QStringLiteral("Spor til fil…");
const QString kPlanFilter = QStringLiteral("Anlægsplaner (*.csv);;Alle filer (*)");

// A path as a menu item shows it: an "&" in it is a character, not a shortcut mark.
QString MenuText(const QString& text) {
    QString shown = text;
    return shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

void TDinCrtl::createFunctionsMenu() {
    Functions1 = menuBar()->addMenu(QStringLiteral("Funktioner"));
    Functions1->setObjectName(QStringLiteral("Functions1"));
    const auto add = [this](const char* name, const QString& text, void (TDinCrtl::*handler)()) {
        QAction* item = Functions1->addAction(text);
        item->setObjectName(QLatin1String(name));
        connect(item, &QAction::triggered, this,
                [this, handler] { guarded([&] { (this->*handler)(); }); });
        return item;
    };
    CheckUnit1 = add("CheckUnit1", QStringLiteral("Kontrollér enhed"), &TDinCrtl::checkUnitClick);
    CompareFile1 =
        add("CompareFile1", QStringLiteral("Sammenlign med fil…"), &TDinCrtl::compareFileClick);
    System1 = add("System1", QStringLiteral("Anlæg…"), &TDinCrtl::systemClick);
    InstallationPlan1 =
        add("InstallationPlan1", QStringLiteral("Anlægsplan…"), &TDinCrtl::planClick);
    Journal1 = add("Journal1", kJournalText, &TDinCrtl::journalClick);
    RemoveEmptyRows1 = add("RemoveEmptyRows1", QStringLiteral("Fjern tomme rækker"),
                           &TDinCrtl::removeEmptyRowsClick);
    QAction* separator = Functions1->addSeparator();
    separator->setObjectName(QStringLiteral("FunctionsSeparator"));
    Trace1 = add("Trace1", kTraceText, &TDinCrtl::traceClick);
    Trace1->setCheckable(true);
    // The owner wires the trace and the journal after the window is made: the items follow when
    // the menu opens.
    connect(Functions1, &QMenu::aboutToShow, this, &TDinCrtl::showFunctionsState);
    showFunctionsState();
}

void TDinCrtl::showFunctionsState() {
    const bool journal = !journalFolder().isEmpty();
    Journal1->setEnabled(journal);
    Journal1->setText(journal ? kJournalText : QStringLiteral("Journal (føres ikke)"));
    const QString journalTip = journal ? QDir::toNativeSeparators(journalFolder())
                                       : QStringLiteral("Der føres ingen journal");
    Journal1->setToolTip(journalTip);
    Journal1->setStatusTip(journalTip);

    // A slave has its one row and no "Tilføj System" to get it back with.
    RemoveEmptyRows1->setEnabled(Master->isChecked());

    const bool tracing = !traceFile_.isEmpty();
    Trace1->setChecked(tracing);
    Trace1->setEnabled(!tracing && bool(traceStarter_));
    Trace1->setText(
        tracing
            ? MenuText(QStringLiteral("Spor til fil: %1").arg(QDir::toNativeSeparators(traceFile_)))
            : kTraceText);
}

void TDinCrtl::setJournalFolder(const QString& folder) {
    runner_.setJournalFolder(folder);
    showFunctionsState();
}

void TDinCrtl::setTraceStarter(TraceStarter starter) {
    traceStarter_ = std::move(starter);
    showFunctionsState();
}

void TDinCrtl::setTraceFile(const QString& path) {
    traceFile_ = path;
    talk_.setTraceFile(path);
    showFunctionsState();
}

void TDinCrtl::checkUnitClick() {
    if (talk_.busy())
        return;
    // The unit's bytes stay in the conversation: the window and the setup image are left alone.
    // The unit is compared with what the window shows, not only with what a programming would
    // send: a row the window shows but does not send is a difference the operator must see.
    setup::ComparisonTable table;
    const comlink::RunResult result =
        talk_.check(portName_, [&](const setup::SetupImageBytes& unit) {
            table = setup::CompareShown(shownSetup(), unit, setup::kProgrammedBytes);
            return table.Equal();
        });
    // An aborted, failed or lost read has said what it has to say; there is nothing to compare.
    if (!result.Complete() || !result.image)
        return;
    const setup::SetupImageBytes unit = *result.image;
    const QString offer = table.Equal() ? QString() : QStringLiteral("Overtag enhedens opsætning");
    if (CompareDialog::Ask(this, QStringLiteral("Kontrol af enheden"), QString(), table, offer))
        clearAndShowImage(unit);
}

void TDinCrtl::compareFileClick() {
    const QString path = FileDialog::GetOpenFileName(this, setup::SetupFolder(startDir_));
    if (path.isEmpty())
        return;
    // Read as "Læs fil" reads, with its errors, but into a buffer of its own.
    setup::SetupImageBytes file{};
    setup::ReadSetupFile(path, file);
    const setup::ComparisonTable table =
        setup::CompareShown(shownSetup(), file, setup::kAllBytes, kFileSide);
    const QString offer = table.Equal() ? QString() : QStringLiteral("Indlæs filen");
    if (CompareDialog::Ask(this, QStringLiteral("Sammenligning med fil"),
                           QStringLiteral("Fil: %1").arg(QDir::toNativeSeparators(path)), table,
                           offer))
        clearAndShowImage(file);
}

void TDinCrtl::systemClick() {
    openSystemDialog(QString());
}

void TDinCrtl::openSystemDialog(const QString& installation) {
    if (talk_.busy())
        return;
    const setup::Setup shown = shownSetup();
    // A slave setup has no systems to derive from; the dialog is for a master.
    if (shown.mode != setup::Mode::Master) {
        MessageBox::Plain(this, QStringLiteral("Anlægget udgår fra en master: vælg Master i "
                                               "vinduet og skriv systemerne ind."));
        return;
    }
    // The dialog keeps to the installation, the port and the folder it opens with; it tells the
    // note back for the next opening.
    SystemDialog dialog(*this, talk_, systemStatus_,
                        {shown, portName_, systemNote_, startDir_, journalFolder(), installation,
                         com_.Comm1.PortMap(), portLister_});
    connect(&dialog, &SystemDialog::noteChanged, this,
            [this](const QString& note) { systemNote_ = note; });
    dialog.Run();
}

void TDinCrtl::planClick() {
    // The plan ends in the system dialog, which talks to the units: not from inside a
    // conversation's wait.
    if (talk_.busy())
        return;
    const QString path = FileDialog::GetOpenFileName(
        this, startDir_.isEmpty() ? QDir::homePath() : startDir_, kPlanFilter);
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        MessageBox::Error(this, QStringLiteral("Anlægsplanen %1 kan ikke læses: %2")
                                    .arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    const setup::InstallationPlanContent plan = setup::ReadInstallationPlan(file.readAll());
    if (!plan.Ok()) {
        QStringList faults;
        for (const setup::PlanFault& fault : plan.faults)
            faults << QStringLiteral("Linje %1, kolonne %2: %3")
                          .arg(fault.line)
                          .arg(fault.column)
                          .arg(QString(fault.text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        // Taken whole or not at all: no unit is programmed from half a plan.
        MessageBox::Error(this,
                          QStringLiteral("Anlægsplanen %1 har %2 fejl, og intet er taget fra den. "
                                         "Ret planen i regnearket, gem den som CSV igen, og åbn "
                                         "den igen")
                              .arg(QDir::toNativeSeparators(path))
                              .arg(plan.faults.size()),
                          faults.join(QLatin1Char('\n')));
        return;
    }
    // A simulated unit's check says nothing of a real unit, as in the system dialog.
    const std::optional<std::size_t> chosen =
        PlanDialog::Choose(this, {path, plan.installations, journalFolder(),
                                  talk_.simulated() ? setup::SimulatedRecords::Count
                                                    : setup::SimulatedRecords::Ignore});
    if (!chosen)
        return;
    const setup::PlannedInstallation& installation = plan.installations[*chosen];
    // Shown as "Læs fil" shows a master's file: the same bytes new master makes, the same
    // rebuild of the window.
    clearAndShowImage(installation.MasterImage());
    systemNote_ = installation.note;
    openSystemDialog(installation.name);
}

void TDinCrtl::journalClick() {
    if (talk_.busy())
        return;
    if (journalFolder().isEmpty()) {
        MessageBox::Plain(this, QStringLiteral("Der føres ingen journal."));
        return;
    }
    const setup::Journal journal(journalFolder());
    setup::JournalContent content = journal.Read();
    if (!content.error.isEmpty()) {
        MessageBox::Error(this, content.error);
        return;
    }
    if (const auto image =
            JournalDialog::Choose(this, journalFolder(), std::move(content), runStart_))
        clearAndShowImage(*image);
}

void TDinCrtl::removeEmptyRowsClick() {
    if (talk_.busy() || !Master->isChecked())
        return;
    setup::Setup shown = shownSetup();
    std::erase_if(shown.rows, [](const setup::IdPair& row) {
        return row.master.isEmpty() && row.slave.isEmpty();
    });
    if (shown.rows.size() == std::size_t(RowCount()))
        return;
    // Rebuilt as loading a setup rebuilds it: the window takes the height its rows give it.
    showSetup(shown);
}

void TDinCrtl::traceClick() {
    if (!traceStarter_ || !traceFile_.isEmpty())
        return;
    const QString path =
        FileDialog::GetSaveFileName(this, QDir::homePath(), QStringLiteral("dinsetup-trace.txt"),
                                    QStringLiteral("Tekstfiler (*.txt)"), QStringLiteral("txt"));
    if (path.isEmpty())
        return;
    const QString error = traceStarter_(path);
    if (!error.isEmpty()) {
        MessageBox::Error(this, error);
        return;
    }
    setTraceFile(path);
}

} // namespace ui
