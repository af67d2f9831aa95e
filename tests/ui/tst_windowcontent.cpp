// What the main window shows of a setup image and of the unit's text line, what it collects
// again, and what a screen reader is told about its fields.

#include "app/Program.h"
#include "setup/SetupImage.h"
#include "ui/DINpr.h"
#include "ui/IdEdit.h"

#include "support/FakeDevice.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>

namespace {

QByteArray Hex(const setup::SetupImageBytes& image, int from, int count) {
    return QByteArray(reinterpret_cast<const char*>(image.data()) + from, count).toHex(' ');
}

// An image whose bytes 0.. are given in hex; the rest is 0xFF.
setup::SetupImageBytes Image(const QByteArray& hex) {
    setup::SetupImageBytes image;
    image.fill(0xFF);
    const QByteArray bytes = QByteArray::fromHex(hex);
    std::copy(bytes.begin(), bytes.end(), image.begin());
    return image;
}

// Whether every byte from `from` on is 0xFF.
bool ErasedFrom(const setup::SetupImageBytes& image, int from) {
    return std::all_of(image.begin() + from, image.end(), [](std::uint8_t b) { return b == 0xFF; });
}

QImage Rendered(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestWindowContent : public QObject {
    Q_OBJECT

    std::unique_ptr<app::Program> program_;

    ui::TDinCrtl& Win() { return program_->DinCrtl(); }
    template <typename T> T* Find(const QString& name) {
        T* child = Win().findChild<T*>(name);
        if (child == nullptr)
            qWarning("no %s in the window", qPrintable(name));
        return child;
    }

    // What the rows show, "MASTER/SLAVE" each.
    QStringList Rows() {
        QStringList rows;
        for (int r = 1;; ++r) {
            auto* master = Win().findChild<QLineEdit*>(QStringLiteral("MasterId%1").arg(r));
            auto* slave = Win().findChild<QLineEdit*>(QStringLiteral("SlaveId%1").arg(r));
            if (master == nullptr || slave == nullptr)
                return rows;
            rows << master->text() + QLatin1Char('/') + slave->text();
        }
    }

    // Shows image as a file read or a read from the unit does.
    void Load(const setup::SetupImageBytes& image) {
        Win().ClearAndShowImage(image);
    }

    setup::SetupImageBytes Collected() {
        Win().CollectImage();
        return Win().Image();
    }

private slots:
    void init() {
        program_ = std::make_unique<app::Program>(app::Options{}, std::make_unique<FakeDevice>());
        Win().show();
        QVERIFY(QTest::qWaitForWindowExposed(&Win()));
    }

    void cleanup() {
        program_.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName() + " left visible"));
    }

    void loadedIdEdited_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QByteArray>("slot"); // slot 1 as collected, "" for no complete row

        // Loaded: MASTER ID "abc", SLAVE ID "DEF"; the cursor stands behind the text.
        QTest::newRow("no edit") << QStringList{} << QByteArray("61 62 63 44 45 46 00 00");
        QTest::newRow("Backspace") << QStringList{"Backspace"} << QByteArray();
        QTest::newRow("Backspace, typed c")
            << QStringList{"Backspace", "type:c"} << QByteArray("61 62 43 44 45 46 00 00");
        QTest::newRow("Backspace, typed x")
            << QStringList{"Backspace", "type:x"} << QByteArray("61 62 58 44 45 46 00 00");
        QTest::newRow("Home, Delete, typed q")
            << QStringList{"Home", "Delete", "type:q"} << QByteArray("51 62 63 44 45 46 00 00");
        QTest::newRow("Left, Backspace, typed \u00e6")
            << QStringList{"Left", "Backspace", "type:\u00e6"}
            << QByteArray("61 c6 63 44 45 46 00 00");
        QTest::newRow("fourth character refused")
            << QStringList{"type:d"} << QByteArray("61 62 63 44 45 46 00 00");
        QTest::newRow("all selected, typed xyz")
            << QStringList{"SelectAll", "type:xyz"} << QByteArray("58 59 5a 44 45 46 00 00");
        QTest::newRow("Backspace, undone")
            << QStringList{"Backspace", "Undo"} << QByteArray("61 62 63 44 45 46 00 00");
        QTest::newRow("Backspace twice, pasted yz")
            << QStringList{"Backspace", "Backspace", "paste:yz"}
            << QByteArray("61 59 5a 44 45 46 00 00");
    }

    // Only what the operator types turns into upper case; the rest of a loaded ID stays as it
    // came, up to the bytes a save or a programming writes.
    void loadedIdEdited() {
        QFETCH(QStringList, steps);
        QFETCH(QByteArray, slot);
        Load(Image("ff 01 ff ff 05 dc 01 ff ff ff ff ff ff ff ff ff 61 62 63 44 45 46 00 00"));
        auto* edit = Find<QLineEdit>(QStringLiteral("MasterId1"));
        QVERIFY(edit != nullptr);
        QCOMPARE(edit->text(), QStringLiteral("abc"));

        for (const QString& step : steps) {
            if (step.startsWith(QLatin1String("type:"))) {
                QTest::keyClicks(edit, step.mid(5));
            } else if (step.startsWith(QLatin1String("paste:"))) {
                QGuiApplication::clipboard()->setText(step.mid(6));
                QTest::keySequence(edit, QKeySequence::Paste);
            } else if (step == QLatin1String("SelectAll")) {
                QTest::keySequence(edit, QKeySequence::SelectAll);
            } else if (step == QLatin1String("Undo")) {
                QTest::keySequence(edit, QKeySequence::Undo);
            } else {
                const int key = step == QLatin1String("Backspace") ? Qt::Key_Backspace
                                : step == QLatin1String("Delete")  ? Qt::Key_Delete
                                : step == QLatin1String("Home")    ? Qt::Key_Home
                                : step == QLatin1String("Left")    ? Qt::Key_Left
                                                                   : 0;
                QVERIFY2(key != 0, qPrintable(step));
                QTest::keyClick(edit, Qt::Key(key));
            }
        }

        const setup::SetupImageBytes image = Collected();
        QCOMPARE(Hex(image, 0, 8), QByteArray(slot.isEmpty() ? "ff 00 ff ff 05 dc 01 ff"
                                                             : "ff 01 ff ff 05 dc 01 ff"));
        if (slot.isEmpty())
            QVERIFY(ErasedFrom(image, 8));
        else
            QCOMPARE(Hex(image, 16, 8), slot);
        QVERIFY(ErasedFrom(image, slot.isEmpty() ? 8 : 24));
    }

    void slaveRowCount_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("height");      // the window's outer height
        QTest::addColumn<QByteArray>("head"); // bytes 0..23 collected again

        const QStringList slot1{"ABC/XYZ"};
        const QByteArray kept = "ff 01 ff ff 00 00 00 ff ff ff ff ff ff ff ff ff "
                                "58 59 5a 41 42 43 00 00";
        // No row in the image: slave mode's one row stays empty, and collects as it came.
        QTest::newRow("0") << 0 << QStringList{"/"} << 310
                           << QByteArray("ff 00 ff ff 00 00 00 ff ff ff ff ff ff ff ff ff "
                                         "ff ff ff ff ff ff ff ff");
        QTest::newRow("1") << 1 << slot1 << 310 << kept;
        // Rows 8 to 14 grow the window before slave mode removes them again.
        QTest::newRow("14") << 14 << slot1 << 310 + 7 * 30 << kept;
        // Past the image's 14 slots: row 1 still shows slot 1; no row past slot 14 is made.
        QTest::newRow("15") << 15 << slot1 << 310 + 7 * 30 << kept;
        QTest::newRow("255") << 255 << slot1 << 310 + 7 * 30 << kept;
    }

    // A slave image keeps row 1 for any count that names a row, so that the unit's IDs show and
    // a later programming sends them back.
    void slaveRowCount() {
        QFETCH(int, count);
        QFETCH(QStringList, rows);
        QFETCH(int, height);
        QFETCH(QByteArray, head);
        // Every slot holds IDs, and the interval bytes something a slave ignores.
        setup::SetupImageBytes image = Image("ff 00 ff ff 05 dc 00");
        image[1] = std::uint8_t(count);
        for (int s = 1; s <= setup::kSlotCount; ++s) {
            const char* id = s == 1 ? "XYZABC" : "QQQWWW";
            std::copy(id, id + 6, image.begin() + 16 + 8 * (s - 1));
            image[16 + 8 * (s - 1) + 6] = image[16 + 8 * (s - 1) + 7] = 0;
        }
        Load(image);

        QVERIFY(Find<QRadioButton>(QStringLiteral("Slave"))->isChecked());
        QVERIFY(!Find<QRadioButton>(QStringLiteral("Master"))->isChecked());
        QVERIFY(!Find<QPushButton>(QStringLiteral("AddSys"))->isVisible());
        QCOMPARE(Rows(), rows);
        QCOMPARE(Win().OuterHeight(), height);
        for (const char* list : {"HourB", "MinB", "SekB"})
            QCOMPARE(Find<QComboBox>(QLatin1String(list))->currentIndex(), 0);

        const setup::SetupImageBytes collected = Collected();
        QCOMPARE(Hex(collected, 0, 24), head);
        QVERIFY(ErasedFrom(collected, 24));
    }

    void unitLineShownAsItCame_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("bold tag") << "<b>DIN 2.1</b> klar";
        QTest::newRow("entity") << "a &lt; b &amp; c";
        QTest::newRow("open tag only") << "<i>";
        QTest::newRow("line break tag") << "x<br>y";
        QTest::newRow("image tag") << "<img src=\"x\"> 42";
        QTest::newRow("html document") << "<html><body><h1>T</h1></body></html>";
    }

    // The unit's text line is shown character for character, markup or not.
    void unitLineShownAsItCame() {
        QFETCH(QString, line);
        Win().SetUnitText(line);
        auto* label = Find<QLabel>(QStringLiteral("Label9"));
        QVERIFY(label != nullptr);
        QCOMPARE(label->text(), line);

        // The label looks like the line drawn as plain text, and not like the markup rendered.
        const auto like = [&](Qt::TextFormat format) {
            QLabel other;
            other.setFont(label->font());
            other.setPalette(label->palette());
            other.setTextFormat(format);
            other.setText(line);
            other.resize(label->size());
            return Rendered(other);
        };
        const QImage shown = Rendered(*label);
        QCOMPARE(shown, like(Qt::PlainText));
        QVERIFY(shown != like(Qt::RichText));
    }

    void accessibleNames_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::newRow("row 1, master") << "MasterId1"
                                       << "MASTER ID 1";
        QTest::newRow("row 1, slave") << "SlaveId1"
                                      << "SLAVE ID 1";
        QTest::newRow("row 2, master") << "MasterId2"
                                       << "MASTER ID 2";
        QTest::newRow("row 10, slave") << "SlaveId10"
                                       << "SLAVE ID 10";
        QTest::newRow("hours") << "HourB"
                               << "Timer";
        QTest::newRow("minutes") << "MinB"
                                 << "Min";
        QTest::newRow("seconds") << "SekB"
                                 << "Sek";
    }

    // The controls without a label of their own are named for a screen reader: the rows that
    // "Tilføj System" adds as well as the rows an image makes.
    void accessibleNames() {
        QFETCH(QString, control);
        QFETCH(QString, name);
        for (int i = 0; i < 2; ++i)
            QTest::mouseClick(Find<QPushButton>(QStringLiteral("AddSys")), Qt::LeftButton);
        QByteArray tenRows = "ff 0a ff ff 05 dc 01 ff ff ff ff ff ff ff ff ff";
        for (int r = 1; r <= 10; ++r)
            tenRows += " 41 42 43 44 45 46 00 00";
        const QString before =
            QAccessible::queryAccessibleInterface(Find<QWidget>(QStringLiteral("MasterId3")))
                ->text(QAccessible::Name);
        QCOMPARE(before, QStringLiteral("MASTER ID 3"));
        Load(Image(tenRows));

        QWidget* widget = Find<QWidget>(control);
        QVERIFY(widget != nullptr);
        QCOMPARE(widget->accessibleName(), name);
        // What a screen reader reads: the name, or (for drop-down lists on Linux, whose name is
        // their value) the label that labels the control.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(accessible != nullptr);
        QStringList read{accessible->text(QAccessible::Name)};
        for (const auto& [label, relation] : accessible->relations(QAccessible::Label))
            read << label->text(QAccessible::Name);
        QVERIFY2(read.contains(name), qPrintable(read.join(QLatin1Char('|'))));
    }
};

QTEST_MAIN(TestWindowContent)
#include "tst_windowcontent.moc"
