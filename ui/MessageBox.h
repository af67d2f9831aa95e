#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace ui {

// The program's message boxes. Tests install a recorder, which takes the message instead of a
// modal box.
class MessageBox {
public:
    enum class Kind { Error, Plain, Warning, Question };

    // The program's error box: application title, error icon, OK. A full stop is added when the
    // message's last character sorts above ".".
    static void Error(QWidget* parent, const QString& message);
    // The same box with detail in lines of its own below the message; the full stop rule applies
    // to the message only. A detail of many lines shows its first ones, and the whole of it
    // below the box's "Vis detaljer", where it scrolls. The recorder gets the whole text.
    static void Error(QWidget* parent, const QString& message, const QString& detail);
    // The program's warning: application title, warning icon, OK; for what went wrong beside the
    // operator's task (the journal), not with it.
    static void Warning(QWidget* parent, const QString& message);
    // A box with an empty title, no icon and one OK button.
    static void Plain(QWidget* parent, const QString& message);

    // Which of a question's two buttons Return presses; Escape always presses no.
    enum class Default { Yes, No };
    // A question with a warning icon and two buttons, yes and no; true for yes. Its text can be
    // selected and copied. With a recorder installed the question is recorded and answered by the
    // answerer, or with yes when there is none.
    static bool Question(QWidget* parent, const QString& message, const QString& yes,
                         const QString& no, Default byDefault = Default::Yes);

    static QString WithFullStop(const QString& message);
    // The text of an error box: the message by the full stop rule, then, after an empty line, the
    // detail where there is one.
    static QString ErrorText(const QString& message, const QString& detail);

    using Recorder = std::function<void(Kind kind, const QString& shownText)>;
    static void SetRecorder(Recorder recorder);
    using Answerer = std::function<bool(const QString& question)>;
    static void SetAnswerer(Answerer answerer);

private:
    static Recorder recorder_;
    static Answerer answerer_;
};

} // namespace ui
