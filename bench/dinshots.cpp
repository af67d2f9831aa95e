// Pictures of dinsetup for its README: the main window at start-up, the main window after reading
// a unit that holds ten systems, the progress window in the middle of that read, the check of
// a unit that stored one block wrong, the "Anlæg" dialog after a commissioning and the
// commissioning record made from it. The program
// runs as it does for the operator, against its simulated unit on a fast clock, and each window is
// grabbed as the platform would paint it. Also prints the geometry of every window and control,
// so that a picture can be checked against the designed sizes.
//
// usage: dinshots OUTPUT_FOLDER

#include "app/Program.h"
#include "link/SimUnit.h"
#include "link/TComUnit.h"
#include "setup/Journal.h"
#include "support/Controls.h"
#include "ui/CommissioningRecord.h"
#include "ui/CompareDialog.h"
#include "ui/IdEdit.h"
#include "ui/MessageBox.h"
#include "ui/SystemDialog.h"
#include "ui/TBar.h"
#include "ui/TDinCrtl.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextDocument>

#include <cstdio>

namespace {

constexpr double kClockSpeed = 20.0;

// A unit set up as a master with ten systems and 1 h 30 min 0 s between forced transmissions.
void GiveUnitTenSystems(comlink::SimUnit& unit) {
    static const char* const ids[] = {"KBHA01", "KBHA02", "KBHB03", "ODEC04", "ODEC05",
                                      "AARD06", "AARD07", "ESBE08", "ESBE09", "AALF10"};
    auto& m = unit.Memory();
    m[1] = 10;
    const int fifths = (90 * 60) * 5;
    m[4] = std::uint8_t(fifths >> 8);
    m[5] = std::uint8_t(fifths & 0xFF);
    m[6] = 0x01;
    for (int s = 0; s < 10; ++s) {
        const std::size_t at = std::size_t(16 + 8 * s);
        for (int i = 0; i < 6; ++i)
            m[at + std::size_t(i)] = std::uint8_t(ids[s][i]);
        m[at + 6] = 0;
        m[at + 7] = 0;
    }
}

QString Rect(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

void PrintGeometry(const char* title, QWidget& window, QWidget* client) {
    std::printf("%s: window %dx%d", title, window.width(), window.height());
    if (auto* main = qobject_cast<QMainWindow*>(&window))
        std::printf(", menu bar height %d", main->menuBar()->height());
    if (client && client != &window)
        std::printf(", client %s", qPrintable(Rect(client->geometry())));
    std::printf("\n");
    for (QWidget* w : client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!w->isVisible() || w->objectName().isEmpty())
            continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            text = edit->text();
        std::printf("  %-12s %-16s \"%s\"\n", qPrintable(w->objectName()),
                    qPrintable(Rect(w->geometry())), qPrintable(text.trimmed()));
    }
}

// The offscreen platform says at every window what a real one would do; nothing of it matters here.
void QuietPlatform(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support")) ||
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

bool Save(QWidget& w, const QString& path) {
    const QPixmap picture = w.grab();
    if (picture.isNull() || !picture.save(path)) {
        std::fprintf(stderr, "dinshots: could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("wrote %s (%dx%d)\n", qPrintable(path), picture.width(), picture.height());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    qInstallMessageHandler(QuietPlatform);
    QApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.exists() && !QDir().mkpath(out.path())) {
        std::fprintf(stderr, "dinshots: cannot create %s\n", argv[1]);
        return 1;
    }

    QStringList errors;
    ui::MessageBox::SetRecorder(
        [&errors](ui::MessageBox::Kind, const QString& text) { errors << text; });

    app::Options options;
    options.portMap = comlink::DefaultPortMap();
    options.simulate = true;
    app::Program program(options, nullptr, kClockSpeed);
    ui::TDinCrtl& w = program.DinCrtl();
    ui::TBar& bar = program.Bar();
    w.show();

    bool ok = true;
    PrintGeometry("main window at start-up", w, support::Child<QWidget>(w, "Client"));
    ok = Save(w, out.filePath(QStringLiteral("main-window.png"))) && ok;

    auto& unit = dynamic_cast<comlink::SimUnit&>(program.ComUnit().Comm1.Device());
    GiveUnitTenSystems(unit);
    // Halfway through the memory the progress window shows its working state.
    bool barTaken = false;
    QObject::connect(support::Child<QProgressBar>(bar, "DataProgress"), &QProgressBar::valueChanged,
                     &bar, [&](int value) {
                         if (barTaken || value != 64)
                             return;
                         barTaken = true;
                         PrintGeometry("progress window", bar, &bar);
                         ok = Save(bar, out.filePath(QStringLiteral("progress-window.png"))) && ok;
                     });
    support::Child<QPushButton>(w, "ReadUnit")->click();
    if (!errors.isEmpty() || !barTaken || w.RowCount() != 10) {
        std::fprintf(stderr, "dinshots: the read did not go as it should: %s\n",
                     qPrintable(errors.join(QStringLiteral("; "))));
        return 1;
    }

    PrintGeometry("main window with ten rows", w, support::Child<QWidget>(w, "Client"));
    ok = Save(w, out.filePath(QStringLiteral("main-window-ten-rows.png"))) && ok;

    // The unit stores the block at 40 (system 4's MASTER ID) with one letter's case changed, and
    // the window's interval is changed after the programming: the check finds both.
    unit.options.wrongBlockAddress = 40;
    support::Child<QPushButton>(w, "WriteUnit")->click();
    support::Child<QComboBox>(w, "MinB")->setCurrentIndex(45);
    bool compareTaken = false;
    ui::CompareDialog::SetTestHook([&](ui::CompareDialog& dialog) {
        compareTaken = true;
        dialog.show();
        PrintGeometry("comparison", dialog, &dialog);
        ok = Save(dialog, out.filePath(QStringLiteral("compare-window.png"))) && ok;
        dialog.hide();
    });
    support::Child<QAction>(w, "CheckUnit1")->trigger();
    ui::CompareDialog::SetTestHook(nullptr);
    if (!errors.isEmpty() || !compareTaken) {
        std::fprintf(stderr, "dinshots: the check did not go as it should: %s\n",
                     qPrintable(errors.join(QStringLiteral("; "))));
        return 1;
    }

    // Commissioning: the master with three systems and two of its slaves programmed and checked
    // from "Anlæg…", then the commissioning record of the journal's records of this run.
    unit.options.wrongBlockAddress = -1;
    QTemporaryDir journal;
    w.setJournalFolder(journal.path());
    w.showSetup({setup::Mode::Master, {{"NOR", "K01"}, {"NOR", "K02"}, {"NOR", "K03"}}, 0, 5, 0});
    bool systemTaken = false;
    ui::SystemDialog::SetTestHook([&](ui::SystemDialog& dialog) {
        dialog.show();
        support::Child<QLineEdit>(dialog, "SystemNote")
            ->setText(QStringLiteral("Pumpestation Nord, tavle 2"));
        for (const char* line : {"ProgramLine0", "ProgramLine1", "ProgramLine2"})
            support::Child<QPushButton>(dialog, line)->click();
        dialog.adjustSize();
        systemTaken = true;
        PrintGeometry("system dialog", dialog, &dialog);
        ok = Save(dialog, out.filePath(QStringLiteral("system-dialog.png"))) && ok;
        dialog.hide();
    });
    support::Child<QAction>(w, "System1")->trigger();
    ui::SystemDialog::SetTestHook(nullptr);
    const setup::JournalContent records = setup::Journal(journal.path()).Read();
    if (!errors.isEmpty() || !systemTaken || records.records.size() != 6) {
        std::fprintf(stderr, "dinshots: the commissioning did not go as it should: %s\n",
                     qPrintable(errors.join(QStringLiteral("; "))));
        return 1;
    }
    // The PDF's own document, painted as its first page is printed.
    std::vector<setup::JournalRecord> oldestFirst(records.records.rbegin(), records.records.rend());
    QTextDocument document;
    document.setHtml(ui::CommissioningHtml(oldestFirst));
    document.setTextWidth(900);
    QImage page(QSize(900, int(document.size().height()) + 1), QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        document.drawContents(&painter);
    }
    const QString pagePath = out.filePath(QStringLiteral("commissioning-record.png"));
    if (!page.save(pagePath)) {
        std::fprintf(stderr, "dinshots: could not write %s\n", qPrintable(pagePath));
        ok = false;
    } else {
        std::printf("wrote %s (%dx%d)\n", qPrintable(pagePath), page.width(), page.height());
    }

    ui::MessageBox::SetRecorder(nullptr);
    return ok ? 0 : 1;
}
