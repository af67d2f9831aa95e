#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

namespace ui {

// How far one unit of an installation got in this run of the program.
struct SystemStatus {
    enum class State { NotYet, Programmed, Checked, Differs, Aborted, Failed };
    State state = State::NotYet;
    QDateTime at; // when it got there

    // "ikke endnu", "programmeret kl. 14:05", "kontrolleret ✓ kl. 14:06", "forskel ✗ kl. 14:06",
    // "afbrudt kl. 14:07", "fejlet kl. 14:07".
    QString Text() const;
};

// Statuses by the image a unit is to hold: a slave's follows its pair, the master's its setup,
// so that a changed row starts again from "ikke endnu".
using SystemStatusBook = QHash<QByteArray, SystemStatus>;

} // namespace ui
