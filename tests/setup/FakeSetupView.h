#pragma once

#include "setup/SetupImage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// A main window without widgets that keeps the window's rules: the radio pair (selecting a button
// that was not selected runs MasterClick, deselecting runs nothing), MasterClick's removal of rows
// 2.. in slave mode, the lists' "an index without an item clears the selection" and the edits'
// three-character limit. Whatever the real window could not do (touch a row that does not exist,
// create a row twice) is noted in Faults instead of crashing.
class FakeSetupView : public setup::SetupView {
public:
    // The window as start-up leaves it: master mode, one empty row, 0 h 5 min 0 s.
    FakeSetupView() {
        rowCount_ = 1;
        AddIdRow(1);
        MasterClick();
    }

    // The getters are const and note their faults all the same.
    mutable QStringList Faults;
    int MasterClickRuns = 0;

    bool SlaveChecked() const { return slave_; }
    bool MasterOnlyShown() const { return masterOnlyShown_; }

    // The operator's click on a radio button.
    void ClickMaster() { SetMasterChecked(true); }
    void ClickSlave() { SelectSlave(); }

    void ClearIdRows() {
        for (int r = 1; r <= rowCount_; ++r) {
            FreeRow(r);
        }
        rowCount_ = 0;
    }

    // Rows as "MASTER/SLAVE" texts, 1..RowCount.
    QStringList Rows() const {
        QStringList rows;
        for (int r = 1; r <= rowCount_; ++r) {
            rows << MasterIdText(r) + QLatin1Char('/') + SlaveIdText(r);
        }
        return rows;
    }

    // Puts the window into a mode with the given rows ("MASTER/SLAVE") and interval, the way an
    // operator would: the mode first, then the rows, then the lists.
    void Arrange(bool master, const QStringList& rows, int hour, int min, int sek) {
        if (master) {
            ClickMaster();
        } else {
            ClickSlave();
        }
        ClearIdRows();
        for (const QString& row : rows) {
            const auto parts = row.split(QLatin1Char('/'));
            ++rowCount_;
            AddIdRow(rowCount_);
            SetMasterIdText(rowCount_, parts.value(0));
            SetSlaveIdText(rowCount_, parts.value(1));
        }
        SetHourIndex(hour);
        SetMinIndex(min);
        SetSekIndex(sek);
    }

    // setup::SetupView
    bool MasterChecked() const override { return master_; }
    void SetMasterChecked(bool checked) override {
        if (!checked) {
            master_ = false;
        } else if (!master_) {
            master_ = true;
            slave_ = false;
            MasterClick();
        }
    }
    int GetRowCount() const override { return rowCount_; }
    void SetRowCount(int count) override { rowCount_ = count; }
    void AddIdRow(int r) override {
        if (r < 1) {
            Faults << QStringLiteral("AddIdRow(%1)").arg(r);
            return;
        }
        if (rows_.size() <= static_cast<std::size_t>(r)) {
            rows_.resize(r + 1);
        }
        if (rows_[r]) {
            Faults << QStringLiteral("row %1 created twice").arg(r);
        }
        rows_[r] = std::pair<QString, QString>();
    }
    void MasterClick() override {
        ++MasterClickRuns;
        const bool m = master_;
        masterOnlyShown_ = m;
        if (m) {
            slave_ = false;
        } else {
            SelectSlave();
        }
        if (!m && rowCount_ >= 2) {
            for (int r = 2; r <= rowCount_; ++r) {
                FreeRow(r);
            }
            rowCount_ = 1;
        }
    }
    QString MasterIdText(int r) const override {
        const auto* row = Row(r);
        return row ? row->first : QString();
    }
    QString SlaveIdText(int r) const override {
        const auto* row = Row(r);
        return row ? row->second : QString();
    }
    void SetMasterIdText(int r, const QString& text) override {
        if (auto* row = Row(r)) {
            row->first = text.left(3);
        }
    }
    void SetSlaveIdText(int r, const QString& text) override {
        if (auto* row = Row(r)) {
            row->second = text.left(3);
        }
    }
    int HourIndex() const override { return hour_; }
    int MinIndex() const override { return min_; }
    int SekIndex() const override { return sek_; }
    void SetHourIndex(int index) override { hour_ = Item(index, 3); }
    void SetMinIndex(int index) override { min_ = Item(index, 60); }
    void SetSekIndex(int index) override { sek_ = Item(index, 60); }

private:
    static int Item(int index, int items) { return index >= 0 && index < items ? index : -1; }

    void SelectSlave() {
        if (!slave_) {
            slave_ = true;
            master_ = false;
            MasterClick();
        }
    }

    void FreeRow(int r) {
        if (r >= 1 && static_cast<std::size_t>(r) < rows_.size() && rows_[r]) {
            rows_[r].reset();
        } else {
            Faults << QStringLiteral("freeing missing row %1").arg(r);
        }
    }

    std::pair<QString, QString>* Row(int r) const {
        if (r < 1 || r > rowCount_ || static_cast<std::size_t>(r) >= rows_.size() || !rows_[r]) {
            Faults << QStringLiteral("row %1 does not exist").arg(r);
            return nullptr;
        }
        return const_cast<std::pair<QString, QString>*>(&*rows_[r]);
    }

    bool master_ = true;
    bool slave_ = false;
    bool masterOnlyShown_ = false;
    int rowCount_ = 0;
    std::vector<std::optional<std::pair<QString, QString>>> rows_;
    int hour_ = 0;
    int min_ = 5;
    int sek_ = 0;
};
