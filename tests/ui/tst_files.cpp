// "Læs fil" and "Skriv fil" driven through the real main window; the file dialogs answer through
// their test seam and the error box through its recorder.

#include "app/Program.h"
#include "setup/SetupFile.h"
#include "setup/SetupImage.h"
#include "support/Bytes.h"
#include "support/Controls.h"
#include "support/FileBytes.h"
#include "ui/FileDialog.h"
#include "ui/IdEdit.h"
#include "ui/MessageBox.h"
#include "ui/PairRadioButton.h"
#include "ui/TDinCrtl.h"

#include "support/FakeDevice.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <memory>

#include <sys/stat.h>

namespace {

// Writes fail with a full disk once they have taken a few bytes.
class FullDisk : public setup::FileCalls {
public:
    // The limit of 20 bytes holds for the object's whole life, not for one call. A first call for
    // 128 bytes is cut down and can return 20 as a short write; a further call for the other 108
    // fails with ENOSPC, as on a disk that fills up midway.
    ssize_t Write(int fd, const void* buffer, size_t count) override {
        // This must come before the write. At 20 taken bytes the size passed on would be 0, and a
        // write of nothing need not report an error. It also keeps 20 - taken_, which is unsigned,
        // from wrapping round.
        if (taken_ >= 20) {
            errno = ENOSPC;
            return -1;
        }
        const ssize_t n = FileCalls::Write(fd, buffer, std::min<size_t>(count, 20 - taken_));
        // A failed write returns -1, which must not reach the unsigned count.
        if (n > 0) {
            taken_ += static_cast<size_t>(n);
        }
        return n;
    }

private:
    size_t taken_ = 0;
};

// Bytes that a test can tell from a setup the window collects: 05, 22, 3f and so on. As 29 is odd,
// no value comes twice within 256 bytes, so a shifted or cut file shows at once. Size 0 gives an
// empty array.
QByteArray Pattern(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = char((i * 29 + 5) & 0xFF);
    }
    return bytes;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function, and for each row of its _data
// function. Every row therefore starts with a new folder, a new program and an empty list of shown
// messages.
class TestFiles : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void dialogSettings_data();
    void dialogSettings();
    void cancelledDialog_data();
    void cancelledDialog();
    void saveAndLoadBack();
    void failedLoadKeepsWindow_data();
    void failedLoadKeepsWindow();
    void nonRegularFileRefused_data();
    void nonRegularFileRefused();
    void failedSaveKeepsFile();
    void saveOverExistingFile_data();
    void saveOverExistingFile();
    void ownDialogAsksBeforeReplacing_data();
    void ownDialogAsksBeforeReplacing();

private:
    // Valid only between init() and cleanup(), as the window belongs to program_.
    ui::TDinCrtl& Win() { return program_->DinCrtl(); }
    // Only the path: init() does not make the folder. Tests that put a file there first must make
    // it themselves.
    QString Folder() const { return dir_->path() + QStringLiteral("/dinops"); }

    // Mode, rows, lists and height: what the operator sees of the setup.
    QString State() {
        // The rows come from shownSetup(), the mode and the times from the controls themselves.
        // After ArrangeThreeSystems() the text starts "master [ABC/DEF,GHI/JKL,MNO/PQR] 2:17:42
        // height ".
        ui::TDinCrtl& w = Win();
        QStringList rows;
        for (const setup::IdPair& row : w.shownSetup().rows) {
            rows << row.master + QLatin1Char('/') + row.slave;
        }
        // The first arg call fills %1 and %2 together; each later call fills the lowest number
        // left, so their order must follow the text.
        return QStringLiteral("%1 [%2] %3:%4:%5 height %6")
            .arg(support::Child<ui::PairRadioButton>(w, "Master")->isChecked()  ? "master"
                 : support::Child<ui::PairRadioButton>(w, "Slave")->isChecked() ? "slave"
                                                                                : "neither",
                 rows.join(QLatin1Char(',')))
            .arg(support::Child<QComboBox>(w, "HourB")->currentIndex())
            .arg(support::Child<QComboBox>(w, "MinB")->currentIndex())
            .arg(support::Child<QComboBox>(w, "SekB")->currentIndex())
            .arg(w.outerHeight());
    }

    // Three systems and 2 h 17 min 42 s, typed as an operator would (lower case included).
    void ArrangeThreeSystems() {
        ui::TDinCrtl& w = Win();
        QTest::mouseClick(support::Child<QPushButton>(w, "AddSys"), Qt::LeftButton);
        QTest::mouseClick(support::Child<QPushButton>(w, "AddSys"), Qt::LeftButton);
        // Two clicks give three rows because a new window starts with one. A failing QCOMPARE here
        // leaves only this helper; the calling test runs on with the failure noted.
        QCOMPARE(w.RowCount(), 3);
        const char* ids[3][2] = {{"abc", "def"}, {"GHI", "jkl"}, {"MNO", "PQR"}};
        for (int r = 1; r <= 3; ++r) {
            // Rows count from 1 in the window and from 0 in the array.
            QTest::keyClicks(support::MasterId(w, r), ids[r - 1][0]);
            QTest::keyClicks(support::SlaveId(w, r), ids[r - 1][1]);
        }
        // The index of each list equals its value, so these give 2 h 17 min 42 s = 8262 s. In
        // steps of 0.2 s that is 41310 = 0xA15E, the bytes "a1 5e" that the tests expect in the
        // image.
        support::Child<QComboBox>(w, "HourB")->setCurrentIndex(2);
        support::Child<QComboBox>(w, "MinB")->setCurrentIndex(17);
        support::Child<QComboBox>(w, "SekB")->setCurrentIndex(42);
    }

    // Declared before program_ so that it is destroyed after it: the folder outlasts the program
    // that works in it.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<app::Program> program_;
    // The texts given to the message box's recorder, oldest first. Tests compare the whole list,
    // so an extra message fails them as surely as a missing one.
    QStringList shown_;
};

void TestFiles::init() {
    // Assigning the new folder destroys the one of the test before, and its files with it.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    shown_.clear();
    // Set before the program is built, so that a message during its start is recorded too. The
    // lambda holds this, so cleanup() takes it out again.
    ui::MessageBox::SetRecorder(
        [this](ui::MessageBox::Kind, const QString& text) { shown_ << text; });
    // The program takes ownership of a fake device, so these tests need no serial port.
    program_ = std::make_unique<app::Program>(app::Options{}, std::make_unique<FakeDevice>());
    // The file dialogs start in the dinops folder below this one, which is what Folder() returns.
    Win().setStartDir(dir_->path());
    Win().show();
}

void TestFiles::cleanup() {
    // Drops answers that a test queued but did not use, such as the second one after a "yes" in
    // saveOverExistingFile(). Otherwise the next test's dialog would take them.
    ui::FileDialog::ClearNextFileName();
    // Destroyed while the recorder is still set, so that a message on the way down goes there as
    // well.
    program_.reset();
    ui::MessageBox::SetRecorder(nullptr);
}

void TestFiles::dialogSettings_data() {
    QTest::addColumn<bool>("save");
    // The seven parts stand in the order in which dialogSettings() puts them together.
    QTest::addColumn<QString>("expected");
    // The open dialog never replaces a file, so its confirmation setting does not matter.
    QTest::newRow("open") << false
                          << QStringLiteral("open, existing, System opsætning (*.eep), eep, "
                                            "in folder, confirm, modal");
    // The save dialog does not ask itself: the program asks once the suffix is added.
    QTest::newRow("save") << true
                          << QStringLiteral("save, any, System opsætning (*.eep), eep, in folder, "
                                            "no confirm, modal");
}

// The real dialogs: looked at once they are up, then cancelled.
void TestFiles::dialogSettings() {
    QFETCH(bool, save);
    QFETCH(QString, expected);
    // The dialogs are called directly here, not through the window's buttons, so the test makes
    // the folder itself. A file dialog cannot stand in a folder that does not exist.
    QVERIFY(QDir().mkpath(Folder()));
    QString seen;
    // The dialog call further down does not return until the dialog closes, so the look at it must
    // be queued first. It then runs from the dialog's own event loop, while the locals it refers
    // to are still alive.
    QTimer::singleShot(0, this, [&] {
        QFileDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // The list of top-level widgets holds hidden windows too, so only a visible dialog
            // counts.
            if (auto* d = qobject_cast<QFileDialog*>(w); d != nullptr && d->isVisible()) {
                dialog = d;
            }
        }
        if (dialog == nullptr) {
            seen = QStringLiteral("no dialog");
            return;
        }
        seen = QStringLiteral("%1, %2, %3, %4, %5, %6, %7")
                   .arg(dialog->acceptMode() == QFileDialog::AcceptSave ? "save" : "open")
                   .arg(dialog->fileMode() == QFileDialog::ExistingFile ? "existing" : "any")
                   .arg(dialog->nameFilters().join('|'), dialog->defaultSuffix())
                   .arg(dialog->directory().absolutePath() == Folder() ? "in folder" : "elsewhere")
                   .arg(dialog->testOption(QFileDialog::DontConfirmOverwrite) ? "no confirm"
                                                                              : "confirm")
                   .arg(dialog->isModal() ? "modal" : "modeless");
        // Ends the dialog's event loop; the waiting call then returns an empty path.
        dialog->reject();
    });
    const QString path = save ? ui::FileDialog::GetSaveFileName(&Win(), Folder())
                              : ui::FileDialog::GetOpenFileName(&Win(), Folder());

    QCOMPARE(path, QString());
    QCOMPARE(seen, expected);
}

void TestFiles::cancelledDialog_data() {
    QTest::addColumn<bool>("save");
    QTest::newRow("Læs fil") << false;
    QTest::newRow("Skriv fil") << true;
}

void TestFiles::cancelledDialog() {
    QFETCH(bool, save);
    ArrangeThreeSystems();
    const QString before = State();
    // Taken after the typing, so that the comparison is with the image as the edits left it.
    const QByteArray image = Bytes(Win().image());

    // An empty name stands for a cancelled dialog.
    ui::FileDialog::SetNextFileName(QString());
    QTest::mouseClick(save ? support::Child<QPushButton>(Win(), "WriteFile")
                           : support::Child<QPushButton>(Win(), "ReadFile"),
                      Qt::LeftButton);

    QCOMPARE(ui::FileDialog::LastInitialDir(), Folder());
    QCOMPARE(State(), before);
    QCOMPARE(Bytes(Win().image()), image);
    QCOMPARE(shown_, QStringList());
    // Only a save makes the folder, and it makes it before the dialog opens.
    QCOMPARE(QFileInfo(Folder()).isDir(), save);
}

void TestFiles::saveAndLoadBack() {
    ArrangeThreeSystems();
    const QString saved = State();
    // The first two parts between spaces are the mode and the rows; the IDs hold no spaces. This
    // also shows that the lower-case typing became upper case.
    QCOMPARE(saved.section(' ', 0, 1), QStringLiteral("master [ABC/DEF,GHI/JKL,MNO/PQR]"));

    // The folder does not exist yet; the save has to make it.
    const QString path = Folder() + QStringLiteral("/system.eep");
    ui::FileDialog::SetNextFileName(path);
    QTest::mouseClick(support::Child<QPushButton>(Win(), "WriteFile"), Qt::LeftButton);
    QCOMPARE(shown_, QStringList());
    QCOMPARE(State(), saved);
    const QByteArray file = FileBytes(path);
    QCOMPARE(file.size(), 128);
    // Byte 1 is the number of systems, 3. Bytes 4 and 5 are the interval, high byte first: 0xA15E
    // = 41310 steps of 0.2 s.
    QCOMPARE(file.mid(0, 8).toHex(' '), QByteArray("ff 03 ff ff a1 5e 01 ff"));
    // Row r starts at byte 16 + 8 * (r - 1): three letters of the MASTER ID, three of the SLAVE ID
    // and two zero bytes. Row 2 thus starts at 24 with 47 48 49, "GHI".
    QCOMPARE(file.mid(16, 24).toHex(' '), QByteArray("41 42 43 44 45 46 00 00 47 48 49 4a 4b 4c "
                                                     "00 00 4d 4e 4f 50 51 52 00 00"));

    // Something else in the window, then the file back.
    QTest::mouseClick(support::Child<ui::PairRadioButton>(Win(), "Slave"), Qt::LeftButton);
    QTest::keyClicks(support::MasterId(Win(), 1), "x");
    // Without a real change here, a load that did nothing would pass the checks below.
    QVERIFY(State() != saved);
    ui::FileDialog::SetNextFileName(path);
    QTest::mouseClick(support::Child<QPushButton>(Win(), "ReadFile"), Qt::LeftButton);

    QCOMPARE(shown_, QStringList());
    QCOMPARE(State(), saved);
    QCOMPARE(Bytes(Win().image()), file);
}

void TestFiles::failedLoadKeepsWindow_data() {
    QTest::addColumn<int>("size"); // -1: no such file
    QTest::addColumn<QString>("message");

    // A setup file has 128 bytes, so both 0 and 50 end too early.
    QTest::newRow("empty file") << 0 << QStringLiteral("Read beyond end of file.");
    QTest::newRow("50 bytes") << 50 << QStringLiteral("Read beyond end of file.");
    QTest::newRow("file gone") << -1 << QStringLiteral("File not found.");
}

void TestFiles::failedLoadKeepsWindow() {
    QFETCH(int, size);
    QFETCH(QString, message);
    ArrangeThreeSystems();
    const QString before = State();
    const QByteArray image = Bytes(Win().image());

    const QString path = dir_->filePath(QStringLiteral("short.eep"));
    if (size >= 0) {
        PutFile(path, Pattern(size));
    }
    ui::FileDialog::SetNextFileName(path);
    QTest::mouseClick(support::Child<QPushButton>(Win(), "ReadFile"), Qt::LeftButton);

    QCOMPARE(shown_, QStringList{message});
    QCOMPARE(State(), before);
    // What the file held stands at the start of the image, the rest is as it was.
    const int got = std::max(size, 0);
    // With 50 bytes the expected image is Pattern(50) and the last 78 bytes of the old image; with
    // 0 or -1 it is the old image whole. Hex makes a difference readable in the test's output.
    QCOMPARE(Bytes(Win().image()).toHex(' '), (Pattern(got) + image.mid(got)).toHex(' '));
}

void TestFiles::nonRegularFileRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO without a writer named x.eep") << "fifo";
    QTest::newRow("folder named x.eep") << "folder";
    QTest::newRow("/dev/zero") << "/dev/zero";
}

// "Læs fil" on a path that holds no setup file says so at once instead of blocking on a FIFO or
// taking a device's bytes for a setup; the window and the image stay as they were.
void TestFiles::nonRegularFileRefused() {
    QFETCH(QString, kind);
    ArrangeThreeSystems();
    const QString before = State();
    const QByteArray image = Bytes(Win().image());

    // For "/dev/zero" the kind is itself the path; the other two kinds replace it.
    QString path = kind;
    if (kind == "fifo") {
        path = dir_->filePath(QStringLiteral("x.eep"));
        // Mode 0600 lets the owner read, so the refusal cannot come from the file's permissions.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "folder") {
        path = dir_->filePath(QStringLiteral("x.eep"));
        QVERIFY(QDir().mkdir(path));
    }
    ui::FileDialog::SetNextFileName(path);
    QTest::mouseClick(support::Child<QPushButton>(Win(), "ReadFile"), Qt::LeftButton);

    QCOMPARE(shown_, QStringList{QStringLiteral("File access denied.")});
    QCOMPARE(State(), before);
    // Unlike a file that is too short, these leave no byte of theirs in the image.
    QCOMPARE(Bytes(Win().image()), image);
}

void TestFiles::failedSaveKeepsFile() {
    ArrangeThreeSystems();
    const QString before = State();
    const QString path = dir_->filePath(QStringLiteral("system.eep"));
    const QByteArray earlier = Pattern(128);
    PutFile(path, earlier);

    FullDisk full;
    // The pointer leads to a local object, so it must be put back before the function ends. That
    // happens ahead of the checks, because a failing QCOMPARE returns at once.
    setup::FileCalls* previous = setup::SetFileCalls(&full);
    ui::FileDialog::SetNextFileName(path);
    QTest::mouseClick(support::Child<QPushButton>(Win(), "WriteFile"), Qt::LeftButton);
    setup::SetFileCalls(previous);

    QCOMPARE(shown_, QStringList{QStringLiteral("Disk full.")});
    // The writes had taken some bytes before they failed; none of them may show in the earlier
    // file.
    QCOMPARE(FileBytes(path).toHex(' '), earlier.toHex(' '));
    QCOMPARE(State(), before);
    // The image was rebuilt from the window before the write failed.
    QCOMPARE(Bytes(Win().image()).mid(0, 8).toHex(' '), QByteArray("ff 03 ff ff a1 5e 01 ff"));
}

void TestFiles::saveOverExistingFile_data() {
    using Replace = ui::FileDialog::Replace;
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("answer");      // Replace; asked only when system.eep exists
    QTest::addColumn<QString>("second");  // the dialog's answer when it comes back; "" cancels
    QTest::addColumn<bool>("replaced");   // system.eep holds the window's setup afterwards
    QTest::addColumn<QString>("savedTo"); // the file the window's setup went to, "" for none

    QTest::newRow("name with .eep, yes")
        << "system.eep" << int(Replace::Yes) << "" << true << "system.eep";
    QTest::newRow("name without .eep, yes")
        << "system" << int(Replace::Yes) << "" << true << "system.eep";
    QTest::newRow("name with .eep, no, then cancelled")
        << "system.eep" << int(Replace::No) << "" << false << "";
    QTest::newRow("name without .eep, no, then cancelled")
        << "system" << int(Replace::No) << "" << false << "";
    // No other.eep exists, so the second name is saved without a question, and the last question
    // is still the one about system.eep.
    QTest::newRow("name without .eep, no, then another name")
        << "system" << int(Replace::No) << "other" << false << "other.eep";
}

// A dialog that hands back the name as typed, without asking, stands for any dialog the platform
// gives: the program adds the suffix and asks before it replaces a file.
void TestFiles::saveOverExistingFile() {
    QFETCH(QString, typed);
    QFETCH(int, answer);
    QFETCH(QString, second);
    QFETCH(bool, replaced);
    QFETCH(QString, savedTo);
    ArrangeThreeSystems();
    QVERIFY(QDir().mkpath(Folder()));
    const QString existing = Folder() + QStringLiteral("/system.eep");
    const QByteArray earlier = Pattern(128);
    PutFile(existing, earlier);

    // What the window collects, which a save writes.
    const setup::SetupImageBytes collected = setup::CollectImage(Win().shownSetup());
    const QByteArray setup = Bytes(collected);
    // Pattern() starts 05 22, so the file's content tells the old file from the new one.
    QCOMPARE(setup.mid(0, 8).toHex(' '), QByteArray("ff 03 ff ff a1 5e 01 ff"));
    const QByteArray imageBefore = Bytes(Win().image());

    // The answers are queued in order: the typed name with its reply to the question, then the
    // name for the dialog that comes back after "no". After "yes" the second stays unused.
    ui::FileDialog::SetNextFileName(Folder() + QLatin1Char('/') + typed,
                                    ui::FileDialog::Replace(answer));
    ui::FileDialog::SetNextFileName(second.isEmpty() ? QString()
                                                     : Folder() + QLatin1Char('/') + second);
    QTest::mouseClick(Win().findChild<QPushButton*>(QStringLiteral("WriteFile")), Qt::LeftButton);

    QCOMPARE(shown_, QStringList());
    QCOMPARE(ui::FileDialog::LastQuestion(),
             QStringLiteral("system.eep findes allerede.\nVil du erstatte den?"));
    // The typed name "system" must also lead to this file, as the suffix is added before the
    // question and the write.
    QCOMPARE(FileBytes(existing).toHex(' '), (replaced ? setup : earlier).toHex(' '));
    if (!savedTo.isEmpty())
        QCOMPARE(FileBytes(Folder() + QLatin1Char('/') + savedTo).toHex(' '), setup.toHex(' '));
    else
        QCOMPARE(Bytes(Win().image()), imageBefore); // a cancelled save collects nothing
    // After "no" the dialog came back in the file's folder with its name.
    if (answer == int(ui::FileDialog::Replace::No)) {
        // These are what the last dialog was opened with, not what it returned, so they also hold
        // when "other" was then chosen.
        QCOMPARE(ui::FileDialog::LastInitialDir(), Folder());
        QCOMPARE(ui::FileDialog::LastFileName(), QStringLiteral("system.eep"));
    }
    // Nothing else was written: no file under the name as typed, nothing left over.
    QStringList expected{QStringLiteral("system.eep")};
    // After "yes" the saved file is system.eep, which is already in the list and must not stand
    // there twice.
    if (!savedTo.isEmpty() && savedTo != expected.first())
        expected << savedTo;
    // Matches the order of entryList: other.eep comes before system.eep.
    expected.sort();
    QCOMPARE(QDir(Folder()).entryList(QDir::Files, QDir::Name), expected);
}

void TestFiles::ownDialogAsksBeforeReplacing_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("yes");

    QTest::newRow("name with .eep, yes") << "system.eep" << true;
    QTest::newRow("name without .eep, yes") << "system" << true;
    QTest::newRow("name with .eep, no") << "system.eep" << false;
    QTest::newRow("name without .eep, no") << "system" << false;
}

// Qt's own save dialog, typed into: one question, the program's, in Danish; "no" brings the
// dialog back with the name, and cancelling it there saves nothing.
void TestFiles::ownDialogAsksBeforeReplacing() {
    QFETCH(QString, typed);
    QFETCH(bool, yes);
    ArrangeThreeSystems();
    QVERIFY(QDir().mkpath(Folder()));
    const QString existing = Folder() + QStringLiteral("/system.eep");
    const QByteArray earlier = Pattern(128);
    PutFile(existing, earlier);

    // Acts on whatever modal window is up, until the save is over.
    QStringList seen;
    // Counts the driver's visits to a file dialog: the first types the name and saves, a later one
    // finds the dialog back after "no" and cancels it.
    int dialogs = 0;
    QTimer driver;
    // The click on WriteFile returns only when the save is over. The timer runs meanwhile in the
    // event loops of the dialog and the question.
    connect(&driver, &QTimer::timeout, this, [&] {
        // Null between two windows; both casts then give null and the driver waits for its next
        // turn.
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            // The object name of the name field in Qt's own dialog. If it is not found, the dialog
            // is cancelled so that the test fails with a note instead of waiting for ever.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name == nullptr) {
                seen << QStringLiteral("dialog without a name field");
                dialog->reject();
            } else if (dialogs++ == 0) {
                name->setText(typed);
                auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
                if (buttons != nullptr && buttons->button(QDialogButtonBox::Save) != nullptr) {
                    buttons->button(QDialogButtonBox::Save)->click();
                } else {
                    seen << QStringLiteral("dialog without a save button");
                    dialog->reject();
                }
            } else {
                seen << QStringLiteral("dialog back in %1 with %2")
                            .arg(dialog->directory().absolutePath() == Folder() ? "the folder"
                                                                                : "elsewhere",
                                 name->text());
                dialog->reject();
            }
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // The arg call belongs to the last piece only, so the question's own text is not
            // searched for place markers.
            seen << box->text() + QStringLiteral(" [%1|%2]")
                                      .arg(box->button(QMessageBox::Yes)->text(),
                                           box->button(QMessageBox::No)->text());
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        }
    });
    // Collected before the click: this is what the save has to write after "yes".
    const setup::SetupImageBytes collected = setup::CollectImage(Win().shownSetup());
    driver.start(10);
    QTest::mouseClick(Win().findChild<QPushButton*>(QStringLiteral("WriteFile")), Qt::LeftButton);
    driver.stop();

    // The list is compared whole, so a second question, such as one from Qt's dialog, would add an
    // entry and fail the test.
    QStringList expected{QStringLiteral("system.eep findes allerede.\nVil du erstatte den? "
                                        "[&Ja|&Nej]")};
    if (!yes)
        expected << QStringLiteral("dialog back in the folder with system.eep");
    QCOMPARE(seen, expected);
    QCOMPARE(shown_, QStringList());
    QCOMPARE(FileBytes(existing).toHex(' '), (yes ? Bytes(collected) : earlier).toHex(' '));
    // No file named "system" without the suffix may appear.
    QCOMPARE(QDir(Folder()).entryList(QDir::Files), QStringList{QStringLiteral("system.eep")});
}

// Provides main() with a QApplication, which the widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestFiles)
#include "tst_files.moc"
