#pragma once

#include "ui/DINpr.h"

#include <QStringList>

// What the main window shows of a setup: mode, the rows' IDs and the interval selectors.
struct ShownSetup {
    int rows = 0;
    QStringList ids; // MASTER ID, SLAVE ID of row 1, then of row 2, ...
    bool master = false;
    int hour = 0, min = 0, sek = 0;
    bool operator==(const ShownSetup&) const = default;
};

inline ShownSetup ShownSetupOf(const ui::TDinCrtl& w) {
    ShownSetup s{w.RowCount, {}, w.MasterChecked(), w.HourIndex(), w.MinIndex(), w.SekIndex()};
    for (int r = 1; r <= w.RowCount; ++r)
        s.ids << w.MasterIdText(r) << w.SlaveIdText(r);
    return s;
}
