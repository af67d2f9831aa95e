#include "ui/MessageBox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

namespace ui {

namespace {

// The most lines of an error's detail a box shows in its text.
constexpr int kDetailLinesShown = 15;

} // namespace

MessageBox::Recorder MessageBox::recorder_;
MessageBox::Answerer MessageBox::answerer_;

void MessageBox::Error(QWidget* parent, const QString& message) {
    Error(parent, message, QString());
}

QString MessageBox::ErrorText(const QString& message, const QString& detail) {
    const QString first = WithFullStop(message);
    if (detail.isEmpty())
        return first;
    return first + QStringLiteral("\n\n") + detail;
}

void MessageBox::Error(QWidget* parent, const QString& message, const QString& detail) {
    const QString text = ErrorText(message, detail);
    if (recorder_) {
        recorder_(Kind::Error, text);
        return;
    }
    // A detail longer than a box has room for (every fault of a plan) shows its first lines, and
    // the whole of it below "Vis detaljer", where it scrolls.
    const QStringList lines = detail.split(QLatin1Char('\n'));
    const bool long_ = lines.size() > kDetailLinesShown;
    const QString shown =
        long_ ? ErrorText(message,
                          QStringList(lines.mid(0, kDetailLinesShown)).join(QLatin1Char('\n')) +
                              QStringLiteral("\n… og %1 mere: se detaljerne.")
                                  .arg(lines.size() - kDetailLinesShown))
              : text;
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), shown,
                    QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("ErrorBox"));
    if (long_)
        box.setDetailedText(detail);
    // What went wrong is worth pasting into a message to whoever can put it right.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

void MessageBox::Warning(QWidget* parent, const QString& message) {
    if (recorder_) {
        recorder_(Kind::Warning, message);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QGuiApplication::applicationDisplayName(), message,
                    QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("WarningBox"));
    box.exec();
}

void MessageBox::Plain(QWidget* parent, const QString& message) {
    if (recorder_) {
        recorder_(Kind::Plain, message);
        return;
    }
    // The designed caption is empty. Qt hands the window system the application's name instead of
    // an empty title, so the caption is a single blank: it reads as empty.
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral(" "), message, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("PlainBox"));
    box.exec();
}

bool MessageBox::Question(QWidget* parent, const QString& message, const QString& yes,
                          const QString& no, Default byDefault) {
    if (recorder_) {
        recorder_(Kind::Question, message);
        return answerer_ ? answerer_(message) : true;
    }
    QMessageBox box(QMessageBox::Warning, QGuiApplication::applicationDisplayName(), message,
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("QuestionBox"));
    QPushButton* goOn = box.addButton(yes, QMessageBox::AcceptRole);
    goOn->setObjectName(QStringLiteral("QuestionYes"));
    QPushButton* back = box.addButton(no, QMessageBox::RejectRole);
    back->setObjectName(QStringLiteral("QuestionNo"));
    box.setDefaultButton(byDefault == Default::Yes ? goOn : back);
    box.setEscapeButton(back);
    // A question that lists what is wrong is worth pasting into a message to a colleague.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
    return box.clickedButton() == goOn;
}

QString MessageBox::WithFullStop(const QString& message) {
    // The serial component's messages end in a blank and stay as they are; a message that ends
    // in a letter or digit reads as a sentence and gets its full stop.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void MessageBox::SetRecorder(Recorder recorder) {
    recorder_ = std::move(recorder);
}

void MessageBox::SetAnswerer(Answerer answerer) {
    answerer_ = std::move(answerer);
}

} // namespace ui
