#include "ui/PortChooser.h"

#include <QAbstractItemView>

#include <algorithm>

namespace ui {

namespace {

// The item that stands for no port of the line's own.
const QString kNone = QStringLiteral("\u2013");

} // namespace

PortChooser::PortChooser(const QMap<QString, QString>& names,
                         const QList<comlink::SerialPortEntry>& found,
                         comlink::SerialPortLister lister, QWidget* parent)
    : QComboBox(parent), names_(names), lister_(std::move(lister)) {
    // The box shows the start of the choice; the list, opened, shows it whole.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(12);
    list(found);
}

QString PortChooser::port() const {
    return currentData().toString();
}

void PortChooser::setPort(const QString& port) {
    int index = findData(port);
    if (index < 0) {
        addItem(port, port);
        index = count() - 1;
    }
    setCurrentIndex(index);
}

void PortChooser::showPopup() {
    if (lister_)
        list(lister_());
    view()->setMinimumWidth(view()->sizeHintForColumn(0) + view()->frameWidth() * 2);
    QComboBox::showPopup();
}

void PortChooser::list(QList<comlink::SerialPortEntry> found) {
    const QString chosen = port();
    comlink::SortForMenu(found);
    const QSignalBlocker quiet(this);
    clear();
    addItem(kNone, QString());
    setItemData(0, QStringLiteral("ingen egen port"), Qt::AccessibleTextRole);
    // The window's names first, each with the device it stands for and what that device is.
    QStringList named;
    for (auto it = names_.cbegin(); it != names_.cend(); ++it) {
        const auto present =
            std::find_if(found.cbegin(), found.cend(),
                         [&it](const comlink::SerialPortEntry& p) { return p.Names(it.value()); });
        QString text = QStringLiteral("%1 \u2013 %2").arg(it.key(), it.value());
        if (present != found.cend()) {
            if (const QString details = comlink::PortDetails(*present); !details.isEmpty())
                text += QStringLiteral(" (%1)").arg(details);
            named << present->devicePath;
        }
        addItem(text, it.key());
    }
    for (const comlink::SerialPortEntry& entry : found) {
        if (!named.contains(entry.devicePath))
            addItem(comlink::PortEntryText(entry), entry.PreferredPath());
    }
    if (!chosen.isEmpty())
        setPort(chosen);
    else
        setCurrentIndex(0);
}

} // namespace ui
