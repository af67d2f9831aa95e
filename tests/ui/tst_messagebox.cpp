/*
 * Checks the texts, icons, buttons, titles and key handling of the boxes that ui::MessageBox puts
 * up. Some tests install a recorder and compare the kind and text it is handed; the others let a
 * real QMessageBox open and look at it from a zero timer. The call that opens a real box blocks
 * until the box closes, so the timer has to be queued before the call and has to close the box
 * itself. The recorder is state shared by the tests, which is why cleanup() resets it before the
 * next one runs.
 */
#include "ui/MessageBox.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// Qt Test pairs the slots by name: one ending in _data fills a table, and the slot without that
// ending runs once for each row. cleanup() runs after each of these runs, so a recorder set for
// one row is gone before the next.
class TestMessageBox : public QObject {
    Q_OBJECT

    struct Seen {
        QString title;
        QString text;
        // NoIcon is also what remains if the timer finds no visible box, so an icon check alone
        // does not prove that a box without an icon was shown; title, text and modal tell the two
        // apart.
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        bool modal = false;
    };

    // Shows a box through show, looks at it from inside its modal loop and closes it with OK.
    template <typename Show> Seen Examine(Show show) {
        Seen seen;
        // Queued before show() because show() does not return while the box is open; the timer
        // fires once the box's own event loop runs. The lambda holds seen by reference, so show
        // has to run that loop before it returns.
        QTimer::singleShot(0, this, [&seen] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                // Top-level widgets can include other windows and hidden boxes; reading one of
                // those would overwrite what was seen.
                if (box == nullptr || !box->isVisible())
                    continue;
                // Everything is read while the box is still open, since after done() it would no
                // longer be the active modal widget.
                seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                        box == QApplication::activeModalWidget()};
                // Ends the modal loop, which lets the blocked show() return and Examine hand back
                // the values.
                box->done(QMessageBox::Ok);
            }
        });
        show();
        return seen;
    }

private slots:
    // As the program names itself; it sets no display name, which Qt would add to every caption.
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("dinsetup")); }

    void cleanup() {
        // The recorders capture local variables of the test by reference, so none may stay
        // installed for the next test. Tests that examine a real box also need the recorder gone.
        ui::MessageBox::SetRecorder(nullptr);
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName() + " left visible"));
    }

    void fullStop_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");

        // The rows fit one rule: a full stop is added when the last character sorts above '.'
        // (0x2E). Letters, digits, '/' (0x2F) and '?' (0x3F) do, so "a/" becomes "a/."; a blank
        // (0x20), ')' (0x29), '-' (0x2D) and '.' itself do not, so those messages stay unchanged.
        QTest::newRow("ends in a letter") << "File access denied"
                                          << "File access denied.";
        QTest::newRow("ends in a digit") << "I/O error 32"
                                         << "I/O error 32.";
        QTest::newRow("ends in a blank") << "Read error (Error: 5) "
                                         << "Read error (Error: 5) ";
        QTest::newRow("ends in a full stop") << "Done."
                                             << "Done.";
        QTest::newRow("ends in a bracket") << "(Error: 5)"
                                           << "(Error: 5)";
        QTest::newRow("ends in a hyphen") << "x-"
                                          << "x-";
        QTest::newRow("slash sorts above") << "a/"
                                           << "a/.";
        QTest::newRow("question mark sorts above") << "Hvad?"
                                                   << "Hvad?.";
        // A letter outside ASCII counts as sorting above the full stop too.
        QTest::newRow("Danish letter") << "Fejl i fil\u00e6"
                                       << "Fejl i fil\u00e6.";
        // With no last character to look at, the text stays empty and gets no lone full stop.
        QTest::newRow("empty") << ""
                               << "";
    }

    void fullStop() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ui::MessageBox::WithFullStop(message), shown);

        QList<QPair<ui::MessageBox::Kind, QString>> recorded;
        // No timer is queued here to close a box, so the test depends on the recorder taking the
        // place of the modal box; an open one would block the run.
        ui::MessageBox::SetRecorder([&recorded](ui::MessageBox::Kind kind, const QString& text) {
            recorded.append({kind, text});
        });
        ui::MessageBox::Error(nullptr, message);
        // Error() has to report once, with the full stop already applied, so the row checks the
        // rule both by itself and on the way through Error().
        QCOMPARE(recorded.size(), 1);
        QCOMPARE(recorded[0].first, ui::MessageBox::Kind::Error);
        QCOMPARE(recorded[0].second, shown);
    }

    // A detail goes below the message after an empty line; the full stop rule looks at the
    // message only, so the link's message stays exactly as it is.
    void errorWithDetail() {
        QStringList recorded;
        ui::MessageBox::SetRecorder(
            [&recorded](ui::MessageBox::Kind, const QString& text) { recorded.append(text); });
        ui::MessageBox::Error(nullptr,
                              QStringLiteral("Error accessing specified device (Error: 2) "),
                              QStringLiteral("Enhed: /dev/ttyUSB0\nEnheden findes ikke."));
        ui::MessageBox::Error(nullptr, QStringLiteral("File access denied"), QStringLiteral("x"));
        // A null detail adds nothing: no empty line is left hanging below the message.
        ui::MessageBox::Error(nullptr, QStringLiteral("File access denied"), QString());
        QCOMPARE(recorded,
                 (QStringList{QStringLiteral("Error accessing specified device (Error: 2) \n\n"
                                             "Enhed: /dev/ttyUSB0\nEnheden findes ikke."),
                              QStringLiteral("File access denied.\n\nx"),
                              QStringLiteral("File access denied.")}));
    }

    void errorBoxWithDetail() {
        // The same joining of message and detail as in errorWithDetail(), this time read from the
        // real box.
        const Seen seen = Examine([] {
            ui::MessageBox::Error(nullptr, QStringLiteral("Read error (Error: 5) "),
                                  QStringLiteral("Enhed: /dev/ttyUSB0"));
        });
        QCOMPARE(seen.text, QStringLiteral("Read error (Error: 5) \n\nEnhed: /dev/ttyUSB0"));
        QCOMPARE(seen.icon, QMessageBox::Critical);
    }

    void longDetailScrolls_data() {
        QTest::addColumn<int>("count");
        // 15 is the largest count that still fits, so this row guards the boundary.
        QTest::newRow("fits") << 15;
        QTest::newRow("more than fit") << 40;
    }

    // Every fault of a plan: a detail of more lines than a box has room for shows its first
    // lines, and the whole of it below "Vis detaljer", where it scrolls and can be copied.
    void longDetailScrolls() {
        QFETCH(int, count);
        QStringList lines;
        for (int i = 1; i <= count; ++i)
            lines << QStringLiteral("Linje %1, kolonne 3: MASTER ID mangler.").arg(i);
        const QString detail = lines.join(QLatin1Char('\n'));
        QString text;
        QString detailed;
        Qt::TextInteractionFlags flags;
        // Does the same as Examine(), but reads the detailed text and the interaction flags, which
        // Seen does not hold.
        QTimer::singleShot(0, this, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box == nullptr || !box->isVisible())
                    continue;
                text = box->text();
                detailed = box->detailedText();
                flags = box->textInteractionFlags();
                box->done(QMessageBox::Ok);
            }
        });
        ui::MessageBox::Error(nullptr, QStringLiteral("Planen har fejl"), detail);

        QVERIFY(flags.testFlag(Qt::TextSelectableByMouse));
        // Up to 15 lines the whole detail stands in the text and the detailed text stays empty.
        if (count <= 15) {
            QCOMPARE(text, QStringLiteral("Planen har fejl.\n\n") + detail);
            QCOMPARE(detailed, QString());
            return;
        }
        // Beyond the limit the text keeps the first 15 lines and counts the rest: for 40 lines it
        // ends in "… og 25 mere: se detaljerne.", while the detailed text holds all 40.
        QCOMPARE(text, QStringLiteral("Planen har fejl.\n\n") +
                           QStringList(lines.mid(0, 15)).join(QLatin1Char('\n')) +
                           QStringLiteral("\n… og %1 mere: se detaljerne.").arg(count - 15));
        QCOMPARE(detailed, detail);
    }

    void plainMessageIsShownAsItIs() {
        QStringList recorded;
        ui::MessageBox::SetRecorder([&recorded](ui::MessageBox::Kind kind, const QString& text) {
            // On a mismatch QCOMPARE returns from the lambda only, so the text is not appended and
            // the comparison after the call fails as well.
            QCOMPARE(kind, ui::MessageBox::Kind::Plain);
            recorded.append(text);
        });
        ui::MessageBox::Plain(nullptr, QStringLiteral("Ikke plads til flere enheder"));
        QCOMPARE(recorded, QStringList{QStringLiteral("Ikke plads til flere enheder")});
    }

    void errorBox() {
        const Seen seen =
            Examine([] { ui::MessageBox::Error(nullptr, QStringLiteral("File access denied")); });
        QCOMPARE(seen.title, QStringLiteral("dinsetup"));
        QCOMPARE(seen.text, QStringLiteral("File access denied."));
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // The box has to be modal even though it is given no parent.
        QVERIFY(seen.modal);
    }

    void questionKeys_data() {
        QTest::addColumn<bool>("yesByDefault");
        // The key travels as an int and is cast back to Qt::Key when it is sent.
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("answer");

        QTest::newRow("going on by default, Return") << true << int(Qt::Key_Return) << true;
        QTest::newRow("going on by default, Escape") << true << int(Qt::Key_Escape) << false;
        QTest::newRow("going back by default, Return") << false << int(Qt::Key_Return) << false;
        QTest::newRow("going back by default, Escape") << false << int(Qt::Key_Escape) << false;
    }

    // Return presses the button the question is given as its default, Escape always goes back;
    // the question's text can be selected and copied.
    void questionKeys() {
        QFETCH(bool, yesByDefault);
        QFETCH(int, key);
        QFETCH(bool, answer);

        const QString message = QStringLiteral("Række 2 sendes ikke: SLAVE ID er tom.\n\nVidere?");
        QString copied;
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            // qt_msgbox_label is the object name Qt gives the label with the box's text. If it is
            // not found, copied stays empty and the last comparison fails.
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                label->setSelection(0, int(label->text().size()));
                QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
                copied = QApplication::clipboard()->text();
            }
            // Sent last, because the key closes the box and the label has to be used before that.
            // It also ends the wait in Question(), whose result is then compared with the row's
            // answer.
            QTest::keyClick(box, Qt::Key(key));
        });
        const bool given = ui::MessageBox::Question(
            nullptr, message, QStringLiteral("Fortsæt"), QStringLiteral("Tilbage"),
            yesByDefault ? ui::MessageBox::Default::Yes : ui::MessageBox::Default::No);
        QCOMPARE(given, answer);
        QCOMPARE(copied, message);
    }

    void plainBox() {
        const Seen seen = Examine(
            [] { ui::MessageBox::Plain(nullptr, QStringLiteral("Ikke plads til flere enheder")); });
        // Designed empty; a single blank, as Qt would show the program's name for an empty one.
        QCOMPARE(seen.title, QStringLiteral(" "));
        QCOMPARE(seen.text, QStringLiteral("Ikke plads til flere enheder"));
        QCOMPARE(seen.icon, QMessageBox::NoIcon);
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(seen.modal);
    }
};

// Creates the QApplication that widgets need and runs the slots. The moc file is included below
// because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestMessageBox)
#include "tst_messagebox.moc"
