// Any file of 0 to 300 bytes loaded with "Læs fil" through the real main window.

#include "FuzzWindow.h"
#include "support/Controls.h"

#include "app/Program.h"
#include "setup/SetupImage.h"
#include "ui/FileDialog.h"
#include "ui/IdEdit.h"
#include "ui/TDinCrtl.h"

#include "support/FakeDevice.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

using Image = setup::SetupImageBytes;

// More than twice the 128 bytes of an image, so that files with surplus bytes are tried too.
constexpr std::size_t kLongestFile = 300;

// The folder is static: every input of a run overwrites the same file in it.
QString Path() {
    static QTemporaryDir dir;
    return dir.path() + QStringLiteral("/setup.eep");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Returning -1 makes libFuzzer keep the input out of its corpus.
    if (size > kLongestFile)
        return -1;
    const QByteArray content(reinterpret_cast<const char*>(data), int(size));
    {
        // The block closes the file, and so flushes it, before the window reads it.
        QFile file(Path());
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate), file.errorString());
        FUZZ_CHECK(file.write(content) == content.size(), file.errorString());
    }

    app::Program program(app::Options{}, std::make_unique<FakeDevice>());
    ui::TDinCrtl& w = program.DinCrtl();
    const Image before = fuzz::SampleImage();
    w.clearAndShowImage(before);
    const QString windowBefore = fuzz::WindowState(w);

    fuzz::BoxRecorder boxes;
    // The name must be set before the click, which runs the whole load before it returns.
    ui::FileDialog::SetNextFileName(Path());
    support::Child<QPushButton>(w, "ReadFile")->click();
    // FUZZ_CHECK evaluates this only on failure, so it reports the window as it is then.
    const auto detail = [&] {
        return QStringLiteral("file %1\nimage %2\nwindow %3\nerrors %4")
            .arg(fuzz::Hex(content), fuzz::Hex(w.image()), fuzz::WindowState(w),
                 boxes.errors.join(QLatin1Char('|')));
    };
    FUZZ_CHECK(boxes.plain.isEmpty(), detail());

    if (size < setup::SetupImageBytes().size()) {
        // The bytes the file held, then the rest of the earlier image; the window as it was.
        Image expected = before;
        // A file of 3 bytes replaces bytes 0 to 2 and leaves 3 to 127 from the sample.
        std::copy_n(data, size, expected.begin());
        FUZZ_CHECK(boxes.errors == QStringList{QStringLiteral("Read beyond end of file.")},
                   detail());
        FUZZ_CHECK(w.image() == expected, detail());
        FUZZ_CHECK(fuzz::WindowState(w) == windowBefore, detail());
        return 0;
    }

    FUZZ_CHECK(boxes.errors.isEmpty(), detail());
    // Of a 300-byte file only the first 128 bytes count, and the rest raises no error.
    FUZZ_CHECK(Bytes(w.image()) == content.left(setup::kImageSize), detail());
    FUZZ_CHECK(w.RowCount() >= 0 && w.RowCount() <= setup::kSlotCount, detail());
    // Each row has a master and a slave field, so a field left from the sample's rows breaks the
    // count.
    FUZZ_CHECK(w.findChildren<ui::IdEdit*>().size() == 2 * w.RowCount(), detail());
    // The window shows the loaded image and nothing left from the one before.
    const QString loaded = fuzz::WindowState(w);
    // Showing the same image a second time must change nothing.
    w.clearAndShowImage(w.image());
    FUZZ_CHECK(fuzz::WindowState(w) == loaded, detail());
    return 0;
}
