#include "ui/IdEdit.h"

#include <QApplication>
#include <QTest>

namespace {

// Types each character as one key press carrying that character, as a keyboard layout or an
// input method would deliver it.
void Type(QWidget* w, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        QString ch(text.at(i));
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
        QTest::newRow("sharp s stays one character") << "\u00dfab"
                                                     << "\u00dfAB";
        QTest::newRow("y with diaeresis has a Windows-1252 capital") << "\u00ff"
                                                                     << "\u0178";
        QTest::newRow("s with caron") << "\u0161"
                                      << "\u0160";
        QTest::newRow("micro sign's capital is Greek: stays") << "\u00b5x"
                                                              << "\u00b5X";
        QTest::newRow("euro sign is a Windows-1252 character") << "\u20ac1"
                                                               << "\u20ac1";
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

    void pastedTextIsCheckedAsAWhole_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("result");

        QTest::newRow("lower case") << "ab\u00df" << int(QValidator::Acceptable) << "AB\u00df";
        QTest::newRow("one foreign character") << "a\u0436" << int(QValidator::Invalid) << "";
        QTest::newRow("empty") << "" << int(QValidator::Acceptable) << "";
    }

    void pastedTextIsCheckedAsAWhole() {
        QFETCH(QString, input);
        QFETCH(int, state);
        QFETCH(QString, result);
        ui::IdValidator validator;
        int pos = 0;
        QCOMPARE(int(validator.validate(input, pos)), state);
        if (state == QValidator::Acceptable)
            QCOMPARE(input, result);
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
