/*
 * Fills the port menu with the serial devices found and ties the current port name to the one
 * clicked. Each listing replaces the found devices and their menu items together, then refreshes
 * the tips of the four port names, which look their devices up in that list. A click updates the
 * port map in com_.Comm1, refreshes the tips and only then hands the choice to the keeper, if one
 * is set.
 */
#include "TDinCrtl.h"

#include "link/TComUnit.h"
#include "link/TComm.h"
#include "ui/MessageBox.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

namespace ui {

namespace {

QString EntryText(const comlink::SerialPortEntry& port) {
    // A maker's "&" is shown, not taken for a shortcut mark.
    return comlink::PortEntryText(port).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString EntryTip(const comlink::SerialPortEntry& port) {
    QString tip = port.PreferredPath();
    // The ids are added only when both are present, as hex padded to four digits: 0x403 shows as
    // 0403.
    if (port.vendorId && port.productId)
        tip += QStringLiteral(" (USB %1:%2)")
                   .arg(*port.vendorId, 4, 16, QLatin1Char('0'))
                   .arg(*port.productId, 4, 16, QLatin1Char('0'));
    return tip;
}

} // namespace

void TDinCrtl::setPortLister(comlink::SerialPortLister lister) {
    portLister_ = std::move(lister);
}

void TDinCrtl::listPortDevices() {
    // Without a lister the list is empty, and the menu shows the disabled item below.
    portsFound_ = portLister_ ? portLister_() : QList<comlink::SerialPortEntry>{};
    comlink::SortForMenu(portsFound_);
    // Set even when nothing was found: from now on a device absent from the list is reported as
    // missing in the tips.
    portsListed_ = true;

    // Deleting an action also takes it out of the menu. The separator is in this list too, so
    // repeated openings do not pile up separators.
    qDeleteAll(portDeviceItems_);
    portDeviceItems_.clear();
    QAction* separator = COMport1->addSeparator();
    separator->setObjectName(QStringLiteral("PortDeviceSeparator"));
    portDeviceItems_.append(separator);

    if (portsFound_.isEmpty()) {
        QAction* none = COMport1->addAction(QStringLiteral("Ingen serielle porte fundet"));
        none->setObjectName(QStringLiteral("NoPortDevice"));
        none->setEnabled(false);
        portDeviceItems_.append(none);
    }
    const QString inUse = com_.Comm1.DevicePath(portName_);
    for (qsizetype i = 0; i < portsFound_.size(); ++i) {
        const comlink::SerialPortEntry& port = portsFound_[i];
        QAction* item = COMport1->addAction(EntryText(port));
        item->setObjectName(QStringLiteral("PortDevice%1").arg(i + 1));
        item->setToolTip(EntryTip(port));
        item->setStatusTip(EntryTip(port));
        // The tick shows the device the ticked port name stands for now.
        item->setCheckable(true);
        item->setChecked(port.Names(inUse));
        // Copied for the lambda, since port refers into portsFound_, which the next listing
        // replaces.
        const QString device = port.PreferredPath();
        connect(item, &QAction::triggered, this, [this, device] { portDeviceClick(device); });
        portDeviceItems_.append(item);
    }
    showPortDevices();
}

void TDinCrtl::portDeviceClick(const QString& device) {
    // Like a port name chosen from the menu, the device is used when the port is next opened: an
    // open port goes on with the device it has.
    QMap<QString, QString> map = com_.Comm1.PortMap();
    // Replaces this port name's entry in the local copy; the other names keep theirs.
    map.insert(portName_, device);
    com_.Comm1.SetPortMap(map);
    showPortDevices();
    if (portDeviceKeeper_) {
        const QString error = portDeviceKeeper_(portName_, device);
        if (!error.isEmpty())
            MessageBox::Error(this, error);
    }
}

void TDinCrtl::showPortDevices() {
    for (QAction* item : {COM1, COM2, COM3, COM4}) {
        const QString device = com_.Comm1.DevicePath(item->text());
        QString tip = QStringLiteral("%1: %2").arg(item->text(), device);
        if (portsListed_) {
            const auto found = std::find_if(
                portsFound_.cbegin(), portsFound_.cend(),
                [&device](const comlink::SerialPortEntry& p) { return p.Names(device); });
            if (found == portsFound_.cend())
                tip += QStringLiteral(" \u2013 ikke fundet");
            else if (const QString details = comlink::PortDetails(*found); !details.isEmpty())
                tip += QStringLiteral(" \u2013 ") + details;
        }
        item->setToolTip(tip);
        item->setStatusTip(tip);
    }
}

} // namespace ui
