// Any two images compared as a check of the unit and as a comparison of two files, and the window
// shown from the first compared with the second, as "Kontrollér enhed" and "Sammenlign med fil…"
// compare them.

#include "FuzzSupport.h"

#include "setup/SetupCompare.h"
#include "setup/SetupImage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

using Image = setup::SetupImageBytes;

// A shorter input stands for images whose remaining bytes are erased (0xFF).
Image Take(const std::uint8_t* data, std::size_t size) {
    Image image;
    image.fill(0xFF);
    std::memcpy(image.data(), data, std::min(size, image.size()));
    return image;
}

void Check(const Image& a, const Image& b, setup::ByteRange range) {
    const auto detail = [&] {
        return QStringLiteral("range %1..%2\na %3\nb %4")
            .arg(range.first)
            .arg(range.last)
            .arg(fuzz::Hex(a), fuzz::Hex(b));
    };
    FUZZ_CHECK(setup::CompareImages(a, a, range).empty(), detail());

    bool equal = true;
    for (int i = range.first; i <= range.last; ++i)
        equal = equal && a[std::size_t(i)] == b[std::size_t(i)];
    const auto differences = setup::CompareImages(a, b, range);
    FUZZ_CHECK(differences.empty() == equal, detail());
    FUZZ_CHECK(setup::CompareImages(b, a, range).size() == differences.size(), detail());

    const QString text = setup::ComparisonText(differences, QStringLiteral("vinduet"),
                                               QStringLiteral("enheden"), range);
    FUZZ_CHECK(!text.isEmpty(), detail());
    for (const setup::Difference& d : differences) {
        // Each difference rests on bytes of the range that do differ, taken from where it says.
        FUZZ_CHECK(range.Contains(d.offset) && d.bytesA != d.bytesB, detail());
        FUZZ_CHECK(Bytes(a).mid(d.offset, d.bytesA.size()) == d.bytesA, detail());
        const QString line =
            setup::DifferenceText(d, QStringLiteral("vinduet"), QStringLiteral("enheden"));
        FUZZ_CHECK(!line.isEmpty() && text.contains(line), detail() + QLatin1Char('\n') + line);
    }
}

// What the window shows is never called equal to an image it would not program byte for byte: no
// comparison says "equal" over a difference.
void CheckShown(const Image& shownFrom, const Image& other, setup::ByteRange range) {
    const setup::Setup shown = setup::ShowImage(shownFrom, setup::WindowStartSetup());
    const setup::ComparisonTable table = setup::CompareShown(shown, other, range);
    const auto detail = [&] {
        return QStringLiteral("range %1..%2\nshown from %3\nother %4\n%5")
            .arg(range.first)
            .arg(range.last)
            .arg(fuzz::Hex(shownFrom), fuzz::Hex(other), table.Text());
    };
    const Image sent = setup::CollectImage(shown);
    if (table.Equal())
        FUZZ_CHECK(std::equal(sent.begin() + range.first, sent.begin() + range.last + 1,
                              other.begin() + range.first),
                   detail());
    FUZZ_CHECK(table.Equal() == (table.DifferenceCount() == 0), detail());
    FUZZ_CHECK(!table.Text().isEmpty(), detail());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHalf = setup::kImageSize;
    if (size > 2 * kHalf)
        return -1;
    const Image a = Take(data, std::min(size, kHalf));
    const Image b = Take(data + std::min(size, kHalf), size > kHalf ? size - kHalf : 0);
    Check(a, b, setup::kProgrammedBytes);
    Check(a, b, setup::kAllBytes);
    CheckShown(a, b, setup::kProgrammedBytes);
    CheckShown(a, b, setup::kAllBytes);
    return 0;
}
