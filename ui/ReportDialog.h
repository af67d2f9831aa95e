#pragma once

#include <QDate>
#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QCheckBox;
class QDateEdit;
class QLineEdit;

namespace ui {

// What the report of an installation is made with, besides the installation and its journal.
struct ReportRequest {
    QString technician;
    QDate since; // the first day whose records count; invalid: every record
};

// Asks for the technician who signs the report and, where the operator wants it, the first day
// whose records count, before the report is saved.
class ReportDialog : public QDialog {
    Q_OBJECT
public:
    // technician: the name typed last, proposed again; today: the date the day field starts at.
    ReportDialog(QWidget* parent, const QString& technician, const QDate& today);

    ReportRequest request() const;

    // Shows the dialog modally, or hands it to the test hook; what the operator asked for, or
    // nothing when the dialog was cancelled.
    static std::optional<ReportRequest> Ask(QWidget* parent, const QString& technician,
                                            const QDate& today);

    // Tests get the dialog instead of its modal run, fill it in and press its buttons.
    using Hook = std::function<void(ReportDialog& dialog)>;
    static void SetTestHook(Hook hook);

private:
    QLineEdit* technician_ = nullptr;
    QCheckBox* sinceOn_ = nullptr;
    QDateEdit* since_ = nullptr;

    static Hook hook_;
};

} // namespace ui
