/*
 * Checks how a three-character ID field treats text, depending on where it comes from. Characters
 * the operator enters are turned into capitals one for one and refused when Windows-1252 has no
 * place for them, while text the program sets keeps its case. The tests drive the field through
 * key, clipboard, context menu and input method events, and call its validator directly to pin
 * down which part of the text counts as typed. Every test builds its own field or validator, so
 * only the clipboard outlives a test.
 */
#include "ui/IdEdit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QTest>

namespace {

// Types each character as one key press carrying that character, as a keyboard layout or an
// input method would deliver it.
void Type(QWidget* w, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        QString ch(text.at(i));
        // A character outside the BMP is two QChars: U+1F600 is D83D DE00. Both halves go out in
        // one key press, and the inner increment keeps the loop from sending the second half
        // again.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size())
            ch += text.at(++i);
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, ch, Qt::NoModifier);
    }
}

} // namespace

class TestIdEdit : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        // Runs after each data row too, so a popup left open is reported against the row that
        // opened it.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName() + " left visible"));
    }

    void lettersBecomeUpperCase() {
        ui::IdEdit edit;
        QTest::keyClicks(&edit, QStringLiteral("abc"));
        QCOMPARE(edit.text(), QStringLiteral("ABC"));
        // A fourth character is not taken.
        QTest::keyClicks(&edit, QStringLiteral("d"));
        QCOMPARE(edit.text(), QStringLiteral("ABC"));
        QCOMPARE(edit.maxLength(), 3);
        QVERIFY(edit.font().bold());
    }

    void typing_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");

        QTest::newRow("mixed case and digits") << "a1B"
                                               << "A1B";
        QTest::newRow("Danish letters") << "\u00e6\u00f8\u00e5"
                                        << "\u00c6\u00d8\u00c5";
        // QString::toUpper() turns U+00DF into "SS", which would make these three characters four
        // and push the last one out of the field.
        QTest::newRow("sharp s stays one character") << "\u00dfab"
                                                     << "\u00dfAB";
        QTest::newRow("y with diaeresis has a Windows-1252 capital") << "\u00ff"
                                                                     << "\u0178";
        QTest::newRow("s with caron") << "\u0161"
                                      << "\u0160";
        // The capital of U+00B5 is U+039C, which Windows-1252 lacks, so the character stays as
        // typed instead of being refused.
        QTest::newRow("micro sign's capital is Greek: stays") << "\u00b5x"
                                                              << "\u00b5X";
        QTest::newRow("euro sign is a Windows-1252 character") << "\u20ac1"
                                                               << "\u20ac1";
        // A refused key leaves the text as it was, and the next key is still taken.
        QTest::newRow("Cyrillic refused") << "\u0436x"
                                          << "X";
        QTest::newRow("CJK refused") << "a\u4e2db"
                                     << "AB";
        QTest::newRow("outside the BMP refused") << "\U0001F600z"
                                                 << "Z";
        QTest::newRow("four characters") << "wxyz"
                                         << "WXY";
    }

    void typing() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        ui::IdEdit edit;
        Type(&edit, typed);
        QCOMPARE(edit.text(), shown);
    }

    void validator_data() {
        QTest::addColumn<QString>("input");
        // The typed part runs from typedFrom up to but not including pos: with "abc", 1 and 2,
        // only the "b" is raised.
        QTest::addColumn<int>("typedFrom"); // where the operator's input begins, -1 for none
        QTest::addColumn<int>("pos");       // the cursor: where it ends
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("result");

        const int ok = QValidator::Acceptable;
        const int invalid = QValidator::Invalid;
        QTest::newRow("nothing typed keeps the case") << "ab\u00df" << -1 << 2 << ok << "ab\u00df";
        QTest::newRow("all typed") << "ab\u00df" << 0 << 3 << ok << "AB\u00df";
        QTest::newRow("typed in the middle") << "abc" << 1 << 2 << ok << "aBc";
        QTest::newRow("typed at the end") << "abc" << 2 << 3 << ok << "abC";
        // Windows-1252 lacks U+0131 but has its capital "I", so a typed character has to be judged
        // by its capital.
        QTest::newRow("dotless i typed becomes I") << "a\u0131" << 1 << 2 << ok << "aI";
        // The result column is not compared for a refused text, so it stays empty.
        QTest::newRow("a foreign character refuses the text")
            << "a\u0436c" << -1 << 3 << invalid << "";
        QTest::newRow("typed or not") << "\u0436bc" << 1 << 3 << invalid << "";
        QTest::newRow("empty") << "" << -1 << 0 << ok << "";
    }

    // The validator sees the whole text at every change and upper-cases only the part typed.
    void validator() {
        QFETCH(QString, input);
        QFETCH(int, typedFrom);
        QFETCH(int, pos);
        QFETCH(int, state);
        QFETCH(QString, result);
        ui::IdValidator validator;
        if (typedFrom >= 0)
            validator.SetTypedFrom(typedFrom);
        // validate() takes the text by reference and rewrites it in place, so input holds the
        // outcome afterwards.
        QCOMPARE(int(validator.validate(input, pos)), state);
        if (state == QValidator::Acceptable)
            QCOMPARE(input, result);
    }

    void operatorInputOnLoadedText_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("typed") << "typed";
        QTest::newRow("paste keys") << "paste keys";
        QTest::newRow("context menu's Paste") << "menu";
        QTest::newRow("input method") << "input method";
    }

    // However the operator puts a letter into a field that holds loaded text, only that letter
    // turns into upper case.
    void operatorInputOnLoadedText() {
        QFETCH(QString, how);
        ui::IdEdit edit;
        edit.SetTextAsIs(QStringLiteral("ab"));
        // The cursor stands between the two loaded letters, so the new one must land there and
        // both neighbours must stay lower case.
        edit.setCursorPosition(1);
        // Only the two paste ways read the clipboard; the others bring the letter themselves.
        QGuiApplication::clipboard()->setText(QStringLiteral("\u00e6"));
        if (how == QLatin1String("typed")) {
            Type(&edit, QStringLiteral("\u00e6"));
        } else if (how == QLatin1String("paste keys")) {
            QTest::keySequence(&edit, QKeySequence::Paste);
        } else if (how == QLatin1String("menu")) {
            QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(1, 1),
                                        edit.mapToGlobal(QPoint(1, 1)));
            QApplication::sendEvent(&edit, &menuEvent);
            // The menu is still open when sendEvent() returns, and is found as the active popup.
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu != nullptr);
            QAction* paste = nullptr;
            for (QAction* action : menu->actions()) {
                // Qt's own translation is used for the label, and only its beginning is compared
                // because a shortcut may follow it.
                if (action->text().startsWith(QLineEdit::tr("&Paste")))
                    paste = action;
            }
            QVERIFY(paste != nullptr);
            paste->trigger();
            // Triggering the action from code does not close the menu, and cleanup() fails on a
            // visible window.
            menu->close();
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral("\u00e6"));
            QApplication::sendEvent(&edit, &commit);
        }
        QCOMPARE(edit.text(), QStringLiteral("a\u00c6b"));
    }

    void textSetByTheProgramIsKept() {
        ui::IdEdit edit;
        edit.SetTextAsIs(QStringLiteral("ab\u00ff"));
        QCOMPARE(edit.text(), QStringLiteral("ab\u00ff"));
        // Typing still goes through the upper-casing.
        edit.clear();
        QTest::keyClicks(&edit, QStringLiteral("q"));
        QCOMPARE(edit.text(), QStringLiteral("Q"));
    }
};

QTEST_MAIN(TestIdEdit)
#include "tst_idedit.moc"
