#pragma once

#include <QLineEdit>
#include <QValidator>

namespace ui {

// Turns each typed letter into its upper case, one character for one, where that upper case is a
// Windows-1252 character; refuses characters that have no Windows-1252 byte.
class IdValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// One ID field: bold, upper case as typed, at most three characters.
class IdEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit IdEdit(QWidget* parent = nullptr);

    // Sets the text as given, without the upper-casing that typing gets.
    void SetTextAsIs(const QString& text);
};

} // namespace ui
