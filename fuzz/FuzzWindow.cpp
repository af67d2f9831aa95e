#include "FuzzWindow.h"
#include "support/Controls.h"

#include "ui/IdEdit.h"
#include "ui/MessageBox.h"
#include "ui/PairRadioButton.h"
#include "ui/TDinCrtl.h"

#include <QApplication>
#include <QComboBox>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

namespace {

void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

void StartApplication() {
    if (QApplication::instance() != nullptr)
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietMessages);
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

QString WindowState(ui::TDinCrtl& w) {
    QStringList rows;
    for (const setup::IdPair& row : w.shownSetup().rows)
        rows << row.master + QLatin1Char('/') + row.slave;
    return QStringLiteral("%1 rows %2 [%3] %4:%5:%6 fields %7 height %8")
        .arg(support::Child<ui::PairRadioButton>(w, "Master")->isChecked()  ? "master"
             : support::Child<ui::PairRadioButton>(w, "Slave")->isChecked() ? "slave"
                                                                            : "neither")
        .arg(w.RowCount())
        .arg(rows.join(QLatin1Char(',')))
        .arg(support::Child<QComboBox>(w, "HourB")->currentIndex())
        .arg(support::Child<QComboBox>(w, "MinB")->currentIndex())
        .arg(support::Child<QComboBox>(w, "SekB")->currentIndex())
        .arg(w.findChildren<ui::IdEdit*>().size())
        .arg(w.outerHeight());
}

BoxRecorder::BoxRecorder() {
    ui::MessageBox::SetRecorder([this](ui::MessageBox::Kind kind, const QString& text) {
        (kind == ui::MessageBox::Kind::Error ? errors : plain) << text;
    });
}

BoxRecorder::~BoxRecorder() {
    ui::MessageBox::SetRecorder(nullptr);
}

} // namespace fuzz

// Font patterns that fontconfig makes for Qt's font database stay allocated while no pointer the
// leak check can see refers to them; they grow with the fonts used, not with the input. Nothing
// else is suppressed: a leak in the program's own code still fails the run.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
