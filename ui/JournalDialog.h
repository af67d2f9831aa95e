#pragma once

#include "setup/Journal.h"

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace ui {

// The journal's records for the operator: a list, newest first, the selected record decoded
// below it, and "Indlæs i vinduet", which closes the dialog with that record's image chosen.
class JournalDialog : public QDialog {
    Q_OBJECT
public:
    // runStart: when this run of the program began, for "Vælg denne kørsel"; invalid for none.
    JournalDialog(QWidget* parent, const QString& folder, setup::JournalContent content,
                  const QDateTime& runStart = QDateTime());

    // The records selected for a commissioning record, in the list's order (newest first).
    std::vector<setup::JournalRecord> selectedRecords() const;
    // Selects the records of the current record's local day, or of this run.
    void selectDayClick();
    void selectRunClick();
    // Asks for a CSV file and writes the selected records to it and, beside it, the PDF.
    void exportClick();

    // The image of the record chosen with "Indlæs i vinduet"; nothing until one is.
    const std::optional<setup::SetupImageBytes>& chosenImage() const { return chosen_; }

    // Shows the dialog modally; the image the operator chose to load, if any.
    static std::optional<setup::SetupImageBytes> Choose(QWidget* parent, const QString& folder,
                                                        setup::JournalContent content,
                                                        const QDateTime& runStart = QDateTime());

    // Tests get the dialog instead of its modal run, as the operator would see it; what the hook
    // chooses in it (a click on "Indlæs i vinduet") is the answer.
    using Hook = std::function<void(JournalDialog& dialog)>;
    static void SetTestHook(Hook hook);

    // A record's line in the list, as setup::JournalListLine makes it for every list.
    static QString RecordLine(const setup::JournalRecord& record);
    // A record in full: its details, then its image decoded, or "Intet billede".
    static QString RecordText(const setup::JournalRecord& record, const QString& folder);
    // How many damaged lines were skipped, or an empty text for none.
    static QString SkippedText(int skipped);

private:
    void showRecord(int row);
    void loadClick();

    QString folder_;
    setup::JournalContent content_;
    std::optional<setup::SetupImageBytes> chosen_;
    QLabel* note_ = nullptr;
    QListWidget* list_ = nullptr;
    QPlainTextEdit* details_ = nullptr;
    QPushButton* load_ = nullptr;
    QPushButton* export_ = nullptr;
    QDateTime runStart_;

    static Hook hook_;
};

} // namespace ui
