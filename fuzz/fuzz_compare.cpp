// Any two images compared as a check of the unit and as a comparison of two files.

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHalf = setup::kImageSize;
    if (size > 2 * kHalf)
        return -1;
    const Image a = Take(data, std::min(size, kHalf));
    const Image b = Take(data + std::min(size, kHalf), size > kHalf ? size - kHalf : 0);
    Check(a, b, setup::kProgrammedBytes);
    Check(a, b, setup::kAllBytes);
    return 0;
}
