// A stream's frame as Velra's image: the byte orders compositors offer, rows with padding at
// their ends, the compositor's crop, and frames that do not fit their buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/PipeWireStream.h"
#include "platform/WaylandScreenCapture.h"

namespace velra::pipewire {
namespace {

using Order = FrameLayout::Order;

// A 3 x 2 frame with 8 bytes of padding per row; pixel (x, y) has red 10x+y, green 100+x, blue
// 200+y and alpha `alpha`, in `order`.
std::vector<std::uint8_t> frame(Order order, std::uint8_t alpha, int stride = 20) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stride) * 2, 0xEE);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            std::uint8_t* p = bytes.data() + y * stride + x * 4;
            const std::uint8_t r = std::uint8_t(10 * x + y), g = std::uint8_t(100 + x), b = std::uint8_t(200 + y);
            switch (order) {
                case Order::bgra: p[0] = b, p[1] = g, p[2] = r, p[3] = alpha; break;
                case Order::rgba: p[0] = r, p[1] = g, p[2] = b, p[3] = alpha; break;
                case Order::argb: p[0] = alpha, p[1] = r, p[2] = g, p[3] = b; break;
                case Order::abgr: p[0] = alpha, p[1] = b, p[2] = g, p[3] = r; break;
            }
        }
    return bytes;
}

std::uint32_t expected(int x, int y) {
    return 0xFF000000u | std::uint32_t(10 * x + y) << 16 | std::uint32_t(100 + x) << 8 | std::uint32_t(200 + y);
}

TEST(PipeWireFrame, EveryByteOrderReadsAsOpaquePixelsWithThePaddingLeftOut) {
    for (Order order : {Order::bgra, Order::rgba, Order::argb, Order::abgr}) {
        // Padding formats (BGRx and the like) may carry anything in the fourth byte.
        const auto bytes = frame(order, 0x00);
        FrameLayout layout{order, true, 3, 2, 20};
        auto image = imageFromFrame(bytes.data(), bytes.size(), layout);
        ASSERT_TRUE(image) << int(order);
        ASSERT_EQ(image->pixelWidth(), 3);
        ASSERT_EQ(image->pixelHeight(), 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(image->pixelAt(x, y), expected(x, y)) << int(order) << " " << x << "," << y;
    }
}

TEST(PipeWireFrame, AlphaIsPremultipliedAsVelrasImagesAre) {
    const auto bytes = frame(Order::bgra, 0x80);
    auto image = imageFromFrame(bytes.data(), bytes.size(), FrameLayout{Order::bgra, false, 3, 2, 20});
    ASSERT_TRUE(image);
    const std::uint32_t p = image->pixelAt(2, 1);  // red 21, green 102, blue 201
    EXPECT_EQ(p >> 24, 0x80u);
    EXPECT_EQ((p >> 16) & 0xFF, (21u * 128 + 127) / 255);
    EXPECT_EQ(p & 0xFF, (201u * 128 + 127) / 255);
}

TEST(PipeWireFrame, TheCompositorsCropIsTakenAndClipped) {
    const auto bytes = frame(Order::bgra, 0xFF);
    FrameLayout layout{Order::bgra, true, 3, 2, 20, 1, 1, 2, 1};
    auto image = imageFromFrame(bytes.data(), bytes.size(), layout);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 2);
    EXPECT_EQ(image->pixelHeight(), 1);
    EXPECT_EQ(image->pixelAt(0, 0), expected(1, 1));
    EXPECT_EQ(image->pixelAt(1, 0), expected(2, 1));
    // A crop that reaches past the frame keeps what lies inside.
    layout = {Order::bgra, true, 3, 2, 20, 2, 0, 50, 50};
    image = imageFromFrame(bytes.data(), bytes.size(), layout);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 1);
    EXPECT_EQ(image->pixelHeight(), 2);
    EXPECT_EQ(image->pixelAt(0, 1), expected(2, 1));
    // One wholly outside gives nothing.
    layout = {Order::bgra, true, 3, 2, 20, 3, 0, 2, 2};
    EXPECT_FALSE(imageFromFrame(bytes.data(), bytes.size(), layout));
}

TEST(PipeWireFrame, AFrameThatDoesNotFitItsBufferIsRefused) {
    const auto bytes = frame(Order::bgra, 0xFF);
    struct Case {
        const char* what;
        FrameLayout layout;
        std::size_t size;
    } cases[] = {
        {"rows longer than the buffer", {Order::bgra, true, 3, 3, 20}, bytes.size()},
        {"a stride under a row", {Order::bgra, true, 3, 2, 8}, bytes.size()},
        {"no size", {Order::bgra, true, 0, 2, 20}, bytes.size()},
        {"a buffer cut short", {Order::bgra, true, 3, 2, 20}, bytes.size() - 9},
    };
    for (const auto& c : cases) EXPECT_FALSE(imageFromFrame(bytes.data(), c.size, c.layout)) << c.what;
    // The last row needs only its pixels, not its padding.
    EXPECT_TRUE(imageFromFrame(bytes.data(), bytes.size() - 8, FrameLayout{Order::bgra, true, 3, 2, 20}));
    EXPECT_FALSE(imageFromFrame(nullptr, 0, FrameLayout{Order::bgra, true, 3, 2, 20}));
}

// Which monitor a stream's frame is the image of: the one the desktop names, or the only one.
TEST(PipeWireFrame, AFrameIsUsedOnlyForTheMonitorItShows) {
    const Rect left{0, 0, 1920, 1080}, right{1920, 0, 1280, 1024};
    struct Case {
        const char* what;
        std::optional<Rect> shows;
        Rect monitor;
        std::size_t monitors;
        bool used;
    } cases[] = {
        {"the monitor named", left, left, 2, true},
        {"another monitor", left, right, 2, false},
        {"the second monitor named", right, right, 2, true},
        {"a scaled layout's rounding", Rect{0, 0, 1920.4, 1080.4}, left, 2, true},
        {"unnamed, the only monitor", std::nullopt, left, 1, true},
        {"unnamed, one of two", std::nullopt, left, 2, false},
        {"an empty rectangle", Rect{}, left, 1, false},
    };
    for (const auto& c : cases) EXPECT_EQ(wayland::frameShowsMonitor(c.shows, c.monitor, c.monitors), c.used) << c.what;
}

}  // namespace
}  // namespace velra::pipewire
