// Any 128 bytes through the setup's own rules alone, as a read or a loaded file and a later save
// or programming take them, without building a window: the same properties as fuzz_image, at
// thousands of inputs a second where the window-building target manages a few dozen.

#include "FuzzSupport.h"

#include "setup/SetupImage.h"

#include <algorithm>
#include <cstdint>

namespace {

using Image = setup::SetupImageBytes;

QString Chain(const Image* c, int n) {
    QString text;
    for (int i = 0; i < n; ++i)
        text += fuzz::Hex(c[i]) + QLatin1Char('\n');
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A shorter input stands for an image whose remaining bytes are erased (0xFF), so that
    // mutations that change the length are not lost.
    if (size > std::size_t(setup::kImageSize))
        return -1;
    Image input{};
    input.fill(0xFF);
    std::copy_n(data, size, input.begin());

    // c[0] is the input; c[i] is collected from the setup shown from c[i - 1].
    Image c[5];
    setup::Setup shown[5];
    c[0] = input;
    shown[0] = setup::WindowStartSetup();
    for (int i = 1; i < 5; ++i) {
        shown[i] = setup::ShowImage(c[i - 1], shown[i - 1]);
        FUZZ_CHECK(shown[i].rows.size() <= std::size_t(setup::kSlotCount), Chain(c, i));
        FUZZ_CHECK(int(shown[i].rows.size()) <= setup::RowsCreated(c[i - 1]) ||
                       setup::RowsCreated(c[i - 1]) == 0,
                   Chain(c, i));
        c[i] = setup::CollectImage(shown[i]);
    }
    for (int i = 1; i < 4; ++i)
        FUZZ_CHECK((c[i + 1] == c[i]) == fuzz::Stable(c[i]),
                   QStringLiteral("collected image %1 of\n%2").arg(i).arg(Chain(c, 5)));
    FUZZ_CHECK(fuzz::SlaveIdsKept(c[0], c[1]), Chain(c, 5));
    // An unstable interval settles within two more round trips, and so does what is shown.
    FUZZ_CHECK(c[4] == c[3], Chain(c, 5));
    FUZZ_CHECK(setup::ShowImage(c[4], shown[4]) == shown[4], Chain(c, 5));

    return 0;
}
