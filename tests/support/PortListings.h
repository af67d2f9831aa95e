#pragma once

#include "link/SerialPorts.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

// Listings of serial devices as the port menu's seam gives them, and ways to look at the menu.
namespace portlistings {

const QString kFtdiById =
    QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0");
const QString kArduinoById =
    QStringLiteral("/dev/serial/by-id/usb-Arduino__www.arduino.cc__0043_7563331303735171D0C1-if00");
const QString kCh340ById = QStringLiteral("/dev/serial/by-id/usb-1a86_USB2.0-Serial-if00-port0");

inline comlink::SerialPortEntry Ftdi(const QString& device = QStringLiteral("/dev/ttyUSB0")) {
    return {device,
            kFtdiById,
            QStringLiteral("FT232R USB UART"),
            QStringLiteral("FTDI"),
            QStringLiteral("A10K3XYZ"),
            0x0403,
            0x6001};
}

inline comlink::SerialPortEntry Arduino() {
    return {QStringLiteral("/dev/ttyACM0"),
            kArduinoById,
            QStringLiteral("Arduino Uno"),
            QStringLiteral("Arduino SA"),
            QStringLiteral("7563331303735171D0C1"),
            0x2341,
            0x0043};
}

// An adapter without a serial number, whose maker's name holds an ampersand.
inline comlink::SerialPortEntry Ch340() {
    return {QStringLiteral("/dev/ttyUSB1"),
            kCh340ById,
            QStringLiteral("USB2.0-Serial"),
            QStringLiteral("QinHeng & Co"),
            QString(),
            0x1a86,
            0x7523};
}

inline comlink::SerialPortEntry OnBoard() {
    return {QStringLiteral("/dev/ttyS0"),
            QString(),
            QString(),
            QString(),
            QString(),
            std::nullopt,
            std::nullopt};
}

// Two USB adapters and the board's own port, in the order the system might give them.
inline QList<comlink::SerialPortEntry> TwoAdaptersAndTtyS() {
    return {OnBoard(), Ftdi(), Arduino()};
}

// Opens the menu as a click on it would (which lists the devices afresh) and closes it again.
inline void OpenAndClose(QMenu* menu) {
    menu->popup(QPoint(0, 0));
    menu->hide();
}

inline QAction* Action(QWidget* window, const QString& name) {
    return window->findChild<QAction*>(name);
}

} // namespace portlistings
