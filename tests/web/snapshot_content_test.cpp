// The visible-content test on bitmaps made to sit on each side of its thresholds.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "web/WebsitePreviewPageScripts.h"

namespace velra {
namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFF, kBlack = 0xFF000000, kClear = 0;

// A bitmap whose premultiplied ARGB pixel at (x, y) is `pixel(x, y)`.
ImageRef bitmap(int width, int height, const std::function<std::uint32_t(int, int)>& pixel) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[static_cast<std::size_t>(y) * width + x] = pixel(x, y);
    return Image::fromPixels(width, height, std::move(pixels));
}

std::uint32_t grey(int v, int alpha = 255) {
    const auto c = static_cast<std::uint32_t>(v * alpha / 255);
    return static_cast<std::uint32_t>(alpha) << 24 | c << 16 | c << 8 | c;
}

// Black and white columns: an edge between every two neighbours.
std::uint32_t stripes(int x, int) { return x % 2 ? kBlack : kWhite; }

TEST(SnapshotHasVisibleContent, JudgesTheSampleByOpacityEdgesAndColourRange) {
    struct Case {
        const char* name;
        ImageRef image;
        bool content;
    } cases[] = {
        {"no image", nullptr, false},
        {"fully transparent", Image::filled(48, 30, kClear), false},
        {"one flat colour", Image::filled(48, 30, 0xFF3366CC), false},
        {"striped", bitmap(48, 30, stripes), true},
        // Exactly half the sample opaque is not enough; one row more is.
        {"15 of 30 rows opaque", bitmap(48, 30, [](int x, int y) { return y < 15 ? stripes(x, y) : kClear; }), false},
        {"16 of 30 rows opaque", bitmap(48, 30, [](int x, int y) { return y < 16 ? stripes(x, y) : kClear; }), true},
        // Steps of 5 between neighbours span 235 but make no edge.
        {"gentle ramp", bitmap(48, 30, [](int x, int) { return grey(x * 5); }), false},
        // A black dot makes two edges, one at the right border only one.
        {"three edges", bitmap(48, 30, [](int x, int y) { return y == 5 && (x == 10 || x == 47) ? kBlack : kWhite; }),
         false},
        {"four edges", bitmap(48, 30, [](int x, int y) { return y == 5 && (x == 10 || x == 20) ? kBlack : kWhite; }),
         true},
        // Opaque means alpha above 32.
        {"stripes at alpha 32", bitmap(48, 30, [](int x, int) { return grey(x % 2 ? 0 : 255, 32); }), false},
        {"stripes at alpha 33", bitmap(48, 30, [](int x, int) { return grey(x % 2 ? 0 : 255, 33); }), true},
    };
    for (const auto& c : cases) EXPECT_EQ(snapshotHasVisibleContent(c.image), c.content) << c.name;
}

TEST(SnapshotHasVisibleContent, ASnapshotIsJudgedOnItsAverageOverEachSamplePixel) {
    // 2900 × 1800 with blocks of a page's size: the sample sees them.
    auto page = bitmap(2900, 1800, [](int x, int y) {
        if (y < 240) return 0xFF1F4FD8u;                                  // header
        if (y > 400 && y < 1000 && (x / 300) % 2) return 0xFFE62828u;     // cards
        return kWhite;
    });
    EXPECT_TRUE(snapshotHasVisibleContent(page));
    // A white page with hairlines: each sample pixel averages 60 × 60, and a 2-pixel line moves it
    // by less than 25.
    auto hairlines = bitmap(2900, 1800, [](int x, int) { return x % 300 < 2 ? kBlack : kWhite; });
    EXPECT_FALSE(snapshotHasVisibleContent(hairlines));
    EXPECT_FALSE(snapshotHasVisibleContent(Image::filled(2900, 1800, kWhite)));
}

}  // namespace
}  // namespace velra
