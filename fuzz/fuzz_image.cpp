// Any 128 bytes shown in the real main window and collected from it again, as a read from the
// unit or a loaded file and a later save or programming do.

#include "FuzzWindow.h"
#include "support/Controls.h"

#include "app/Program.h"
#include "setup/SetupImage.h"
#include "ui/IdEdit.h"
#include "ui/TDinCrtl.h"

#include "support/FakeDevice.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

using Image = setup::SetupImageBytes;

using fuzz::SlaveIdsKept;
using fuzz::Stable;

void CheckRows(ui::TDinCrtl& w, const Image& shown) {
    const auto detail = [&] {
        return QStringLiteral("image %1\nwindow %2").arg(fuzz::Hex(shown), fuzz::WindowState(w));
    };
    FUZZ_CHECK(w.RowCount() >= 0 && w.RowCount() <= setup::kSlotCount, detail());
    for (int r = 1; r <= w.RowCount(); ++r)
        FUZZ_CHECK(support::MasterId(w, r) != nullptr && support::SlaveId(w, r) != nullptr,
                   detail());
    // No field of an earlier row is left on the window.
    FUZZ_CHECK(w.findChildren<ui::IdEdit*>().size() == 2 * w.RowCount(), detail());
}

// Shows image as a read or a loaded file does, then collects the window into the image.
Image RoundTrip(ui::TDinCrtl& w, const Image& image, QString& shownState) {
    const setup::Setup before = w.shownSetup();
    w.clearAndShowImage(image);
    CheckRows(w, image);
    shownState = fuzz::WindowState(w);
    // The real window shows just what the setup's own rules say it shows, and every row created
    // below the seventh has made it taller, even those that slave mode removed again.
    FUZZ_CHECK(w.shownSetup() == setup::ShowImage(image, before),
               QStringLiteral("image %1\nwindow %2").arg(fuzz::Hex(image), shownState));
    FUZZ_CHECK(w.outerHeight() == 310 + 30 * std::max(0, setup::RowsCreated(image) - 7),
               QStringLiteral("image %1\nwindow %2").arg(fuzz::Hex(image), shownState));
    w.CollectImage();
    return w.image();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A shorter input stands for an image whose remaining bytes are erased (0xFF), so that
    // mutations that change the length are not lost.
    if (size > std::size_t(setup::kImageSize))
        return -1;
    app::Program program(app::Options{}, std::make_unique<FakeDevice>());
    ui::TDinCrtl& w = program.DinCrtl();
    fuzz::BoxRecorder boxes;

    // c[0] is the input; c[i] is collected from the window shown from c[i - 1].
    Image c[5];
    QString state[5];
    c[0].fill(0xFF);
    std::copy_n(data, size, c[0].begin());
    for (int i = 1; i < 5; ++i)
        c[i] = RoundTrip(w, c[i - 1], state[i - 1]);

    const auto chain = [&c] {
        QString text;
        for (const Image& image : c)
            text += fuzz::Hex(image) + QLatin1Char('\n');
        return text;
    };
    for (int i = 1; i < 4; ++i)
        FUZZ_CHECK((c[i + 1] == c[i]) == Stable(c[i]),
                   QStringLiteral("collected image %1 of\n%2").arg(i).arg(chain()));
    FUZZ_CHECK(SlaveIdsKept(c[0], c[1]), chain());
    // An unstable interval settles within two more round trips.
    FUZZ_CHECK(c[4] == c[3], chain());
    // The window shown from an image depends on nothing but the image.
    for (int i = 1; i < 4; ++i)
        FUZZ_CHECK(c[i] != c[i - 1] || state[i] == state[i - 1],
                   QStringLiteral("%1\n%2\n%3").arg(chain(), state[i - 1], state[i]));
    FUZZ_CHECK(boxes.errors.isEmpty() && boxes.plain.isEmpty(),
               (boxes.errors + boxes.plain).join(QLatin1Char('\n')));
    return 0;
}
