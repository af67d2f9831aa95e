#pragma once

#include "link/SerialPorts.h"

#include <QComboBox>
#include <QList>
#include <QMap>
#include <QString>

namespace ui {

// The port one unit of an installation is on, for several units at once: none (the unit is on
// the window's port, one at a time), one of the window's port names with the device it stands
// for, or a device present on the machine, as the "COMport" menu lists them. The devices are
// listed afresh each time the list opens, so that an adapter plugged in after the dialog opened
// is there; a port chosen stays chosen when its device goes.
class PortChooser : public QComboBox {
    Q_OBJECT
public:
    // names: the window's port names and the devices they stand for; found: the devices present
    // now; lister: how to list them again.
    PortChooser(const QMap<QString, QString>& names, const QList<comlink::SerialPortEntry>& found,
                comlink::SerialPortLister lister, QWidget* parent = nullptr);

    // The port chosen: a port name of the window's or a device; empty: none.
    QString port() const;
    // Chooses port, listed as it is where it is not among the ports now; empty: none.
    void setPort(const QString& port);

    void showPopup() override;

private:
    void list(QList<comlink::SerialPortEntry> found);

    QMap<QString, QString> names_;
    comlink::SerialPortLister lister_;
};

} // namespace ui
