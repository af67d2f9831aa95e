#include "ui/SystemStatus.h"

namespace ui {

namespace {

QByteArray Key(const setup::SetupImageBytes& image) {
    return QByteArray(reinterpret_cast<const char*>(image.data()), int(image.size()));
}

} // namespace

QString SystemStatus::Text() const {
    const QString at = this->at.toString(QStringLiteral("HH:mm"));
    switch (state) {
    case State::NotYet:
        return QStringLiteral("ikke endnu");
    case State::Programmed:
        return QStringLiteral("programmeret kl. %1").arg(at);
    case State::Checked:
        return QStringLiteral("kontrolleret ✓ kl. %1").arg(at);
    case State::Differs:
        return QStringLiteral("forskel ✗ kl. %1").arg(at);
    case State::Aborted:
        return QStringLiteral("afbrudt kl. %1").arg(at);
    case State::Failed:
        return QStringLiteral("fejlet kl. %1").arg(at);
    }
    return QString();
}

SystemStatus SystemStatusBook::Of(const setup::SetupImageBytes& image) const {
    return byImage_.value(Key(image));
}

void SystemStatusBook::Set(const setup::SetupImageBytes& image, SystemStatus::State state) {
    byImage_[Key(image)] = SystemStatus{state, clock_ ? clock_() : QDateTime::currentDateTime()};
}

} // namespace ui
