#pragma once

// The DTR changes the preloaded DTR library reports with DINSETUP_DTR_LOG_PORTS, one line each
// naming its terminal ("+/dev/pts/4"), read from a FIFO as they come and handed to the unit on
// that terminal; the order they came in is kept. A FIFO, not a file: each line arrives whole
// and at once, with no polling.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Unit: anything with Dtr(bool raised).
template <class Unit> class DtrLines : public QObject {
public:
    QList<QByteArray> changes;
    std::map<QByteArray, Unit*> units;

    explicit DtrLines(const QString& path) {
        const QByteArray name = QFile::encodeName(path);
        if (::mkfifo(name.constData(), 0600) != 0)
            return;
        read_ = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // Held open here too, so that the reading side never sees the end of the FIFO.
        write_ = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
        if (read_ < 0 || write_ < 0)
            return;
        auto* notifier = new QSocketNotifier(read_, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            char bytes[512];
            for (ssize_t n; (n = ::read(read_, bytes, sizeof bytes)) > 0;)
                pending_.append(bytes, n);
            for (qsizetype end; (end = pending_.indexOf('\n')) >= 0;) {
                const QByteArray line = pending_.left(end);
                pending_.remove(0, end + 1);
                changes << line;
                const auto unit = units.find(line.mid(1));
                if (unit != units.end())
                    unit->second->Dtr(line.startsWith('+'));
            }
        });
    }
    ~DtrLines() override {
        if (read_ >= 0)
            ::close(read_);
        if (write_ >= 0)
            ::close(write_);
    }
    DtrLines(const DtrLines&) = delete;
    DtrLines& operator=(const DtrLines&) = delete;

    bool Ok() const { return read_ >= 0 && write_ >= 0; }

private:
    QByteArray pending_;
    int read_ = -1;
    int write_ = -1;
};
