#pragma once

#include <QLineEdit>
#include <QValidator>

#include <optional>

namespace ui {

// Refuses a text that holds a character without a Windows-1252 byte. The characters that the
// operator has just put in (from SetTypedFrom's position up to the cursor) turn into their upper
// case, one character for one, where that upper case is a Windows-1252 character; the rest of the
// text stays as it is.
class IdValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;

    // Where the operator's input begins in the next texts validated; unset, nothing is typed.
    void SetTypedFrom(std::optional<int> start) { typedFrom_ = start; }

    // text with each letter in its upper case, as typing gives it.
    static QString UpperCased(QString text);

private:
    std::optional<int> typedFrom_;
};

// One ID field: bold, at most three characters, and what the operator types, pastes or drops in
// turns into upper case. Text that the program puts in (from a file or the unit) stays as it came,
// also when the operator later edits another part of it.
class IdEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit IdEdit(QWidget* parent = nullptr);

    // Sets the text as given, without the upper-casing that typing gets.
    void SetTextAsIs(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Where text that the operator puts in now lands: in place of the selection, or at the cursor.
    int InsertPosition() const;
    // Runs change with the operator's input taken to begin at start.
    template <typename Change> void AsTyped(int start, Change&& change);

    IdValidator* validator_;
};

} // namespace ui
