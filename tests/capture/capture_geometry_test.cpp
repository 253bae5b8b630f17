// The arithmetic of the captures: selection crops, where the pointer is drawn, and which window
// counts as "the window under the point".
#include <gtest/gtest.h>

#include "platform/ScreenCapture.h"
#include "capture_fakes.h"

namespace velra::capture {

// Checks the capture geometry with plain numbers and small in-memory images, so no display is
// needed. Most tests walk a table of cases, call one function per row and put the row's name or
// its values in the failure message. Rectangles and points are in desktop points with y growing
// downwards, while crops and drawn images are in pixels; the ratio of image size to display size
// links the two. The window tests feed hand-made lists, in front-to-back order, to the two
// lookups.
TEST(SelectionCrop, Table) {
    struct Case {
        const char* name;
        Point start, end;
        Rect bounds;
        int imageW, imageH;
        // In image pixels, relative to the display's corner: with a display at x 100 and twice the
        // pixels, a drag from x 110 gives (110 - 100) * 2 = 20. Empty means that there is nothing
        // to crop.
        std::optional<PixelRect> crop;
        // The clipped selection in desktop points, left unrounded: a start of 10.25 stays 10.25
        // here, while the crop's origin becomes floor(20.5) = 20 and its size ceil(20.5) = 21.
        Rect shows;
    };
    const Rect display{0, 0, 100, 50};
    const Case cases[] = {
        {"plain drag", {10, 5}, {30, 25}, display, 100, 50, PixelRect{10, 5, 20, 20}, {10, 5, 20, 20}},
        {"dragged up and left", {30, 25}, {10, 5}, display, 100, 50, PixelRect{10, 5, 20, 20}, {10, 5, 20, 20}},
        {"twice the pixels: floor the origin, ceil the size",
         {10.25, 10.25},
         {20.5, 20.5},
         display,
         200,
         100,
         PixelRect{20, 20, 21, 21},
         {10.25, 10.25, 10.25, 10.25}},
        {"clipped to the display it started on",
         {90, 40},
         {150, 80},
         display,
         100,
         50,
         PixelRect{90, 40, 10, 10},
         {90, 40, 10, 10}},
        {"a display that is not at the origin",
         {110, 10},
         {120, 20},
         {100, 0, 50, 50},
         100,
         100,
         PixelRect{20, 20, 20, 20},
         {110, 10, 10, 10}},
        {"a click without a drag", {10, 10}, {10, 10}, display, 100, 50, std::nullopt, {}},
        {"under a point high", {10, 10}, {40, 10.5}, display, 100, 50, std::nullopt, {}},
        {"outside the display", {150, 10}, {160, 20}, display, 100, 50, std::nullopt, {}},
        {"a display without area", {1, 1}, {5, 5}, {0, 0, 0, 50}, 100, 50, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        auto got = selectionCrop(c.start, c.end, c.bounds, c.imageW, c.imageH);
        // Ends the test on a mismatch, so past the next line both optionals hold a value and can
        // be dereferenced.
        ASSERT_EQ(got.has_value(), c.crop.has_value()) << c.name;
        if (!got) continue;
        EXPECT_EQ(got->crop, *c.crop) << c.name;
        EXPECT_EQ(got->shows, c.shows) << c.name;
    }
}

TEST(SelectionCrop, CropNeverLeavesTheImage) {
    // An image a pixel narrower than its bounds promise: the crop is clipped to the image.
    auto got = selectionCrop({0, 0}, {100, 50}, {0, 0, 100, 50}, 99, 50);
    ASSERT_TRUE(got);
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(got->crop, (PixelRect{0, 0, 99, 50}));
}

TEST(PointerRect, MatchesTheBottomUpFormula) {
    struct Case {
        int w, h;
        Rect q;
        Point p;
        Size cursor;
        Point hot;
    };
    const Case cases[] = {
        {100, 50, {0, 0, 100, 50}, {40, 20}, {16, 16}, {0, 0}},
        {200, 100, {0, 0, 100, 50}, {40, 20}, {16, 24}, {4, 6}},
        {300, 80, {500, 300, 150, 40}, {510.5, 330.25}, {12, 20}, {2, 3}},
        {10, 10, {0, 0, 0.5, 0.5}, {0.25, 0.25}, {8, 8}, {1, 1}},  // rectangles under a point count as 1
    };
    for (const auto& c : cases) {
        // For the second row both scales are 2, so x is 2 * (40 - 4) = 72 and y is 2 * (20 - 6) =
        // 28. The last row gives 10 * (0.25 - 1) = -7.5: the rectangle may start outside the
        // image.
        const Rect r = pointerRectInImage(c.w, c.h, c.q, c.p, c.cursor, c.hot);
        const double sx = c.w / (c.q.width > 1 ? c.q.width : 1.0);
        const double sy = c.h / (c.q.height > 1 ? c.q.height : 1.0);
        // The drawing context's origin is its bottom-left corner there.
        const double bottomUpY = c.h - sy * ((c.p.y - c.q.minY()) + c.cursor.height - c.hot.y);
        EXPECT_DOUBLE_EQ(r.x, sx * (c.p.x - c.q.minX() - c.hot.x));
        // Flips the bottom-up position to a top-left one. The cursor's height cancels out, leaving
        // sy * (p.y - minY - hot.y).
        EXPECT_DOUBLE_EQ(r.y, c.h - bottomUpY - r.height);
        EXPECT_DOUBLE_EQ(r.width, sx * c.cursor.width);
        EXPECT_DOUBLE_EQ(r.height, sy * c.cursor.height);
    }
}

TEST(DrawPointer, DrawsTheCursorAtItsHotSpotAndOnlyInside) {
    auto image = Image::filled(40, 20, 0xFF000000u);
    CursorImage cursor{Image::filled(4, 4, 0xFFFF0000u), {4, 4}, {1, 1}};
    // The point is taken relative to the rectangle's corner, (110, 105) - (100, 100) = (10, 5),
    // before the hot spot is subtracted.
    auto drawn = drawPointer(image, {100, 100, 40, 20}, {110, 105}, cursor);
    ASSERT_NE(drawn, image);
    // Hot spot (1, 1) at (10, 5): the cursor covers x 9..12, y 4..7.
    EXPECT_EQ(drawn->pixelAt(9, 4), 0xFFFF0000u);
    EXPECT_EQ(drawn->pixelAt(12, 7), 0xFFFF0000u);
    EXPECT_EQ(drawn->pixelAt(8, 4), 0xFF000000u);
    EXPECT_EQ(drawn->pixelAt(13, 7), 0xFF000000u);
    EXPECT_EQ(image->pixelAt(9, 4), 0xFF000000u) << "the original stays untouched";

    // Scaled: an image with twice the pixels of its rectangle draws the cursor twice as large.
    auto retina = Image::filled(80, 40, 0xFF000000u, 2);
    auto big = drawPointer(retina, {0, 0, 40, 20}, {10, 5}, cursor);
    // Hot spot (2, 2) in pixels at (20, 10): the cursor covers x 18..25, y 8..15 (edges blended).
    EXPECT_EQ(big->pixelAt(20, 10), 0xFFFF0000u);
    // The samples sit two pixels inside or outside the cursor's edges, clear of the blended ones.
    EXPECT_EQ(big->pixelAt(23, 13), 0xFFFF0000u);
    EXPECT_EQ(big->pixelAt(27, 17), 0xFF000000u);
    EXPECT_EQ(big->pixelAt(16, 6), 0xFF000000u);
    EXPECT_EQ(big->scale(), 2);

    // The point decides, not the cursor's area: at 140 the cursor would still cover column 39, and
    // at 99 columns 0 and 1, yet the very same image comes back.
    EXPECT_EQ(drawPointer(image, {100, 100, 40, 20}, {140, 105}, cursor), image) << "right edge is outside";
    EXPECT_EQ(drawPointer(image, {100, 100, 40, 20}, {99, 105}, cursor), image);
}

namespace {
// The defaults make a window that qualifies: layer 0, and a missing alpha counts as visible.
WindowListEntry window(std::uint32_t n, Rect b, std::string owner = "App", int layer = 0,
                       std::optional<double> alpha = std::nullopt) {
    return WindowListEntry{n, b, layer, alpha, std::move(owner)};
}
}  // namespace

TEST(WindowUnderPoint, FirstQualifyingWindowFrontToBack) {
    const Point p{50, 50};
    struct Case {
        const char* name;
        std::vector<WindowListEntry> list;
        std::optional<std::uint32_t> expected;
    };
    // Rows about passed windows put the unfit ones in front of window 2, so an answer of 2 shows
    // that the search goes on behind them. The sliver spans x 49 to 50.5 and does contain the
    // point; only its width rules it out.
    const Case cases[] = {
        {"front window wins", {window(1, {0, 0, 100, 100}), window(2, {0, 0, 100, 100})}, 1},
        {"windows not under the point are passed", {window(1, {60, 60, 10, 10}), window(2, {0, 0, 100, 100})}, 2},
        {"other layers are passed", {window(1, {0, 0, 100, 100}, "Panel", 20), window(2, {0, 0, 100, 100})}, 2},
        {"transparent windows are passed",
         {window(1, {0, 0, 100, 100}, "App", 0, 0.0), window(2, {0, 0, 100, 100})},
         2},
        {"a translucent window counts", {window(1, {0, 0, 100, 100}, "App", 0, 0.5)}, 1},
        {"screenshot tools in any case are passed",
         {window(1, {0, 0, 100, 100}, "Gnome-SCREENSHOT"), window(3, {0, 0, 100, 100}, "xfce4-screencapture"),
          window(2, {0, 0, 100, 100})},
         2},
        {"slivers are passed", {window(1, {49, 0, 1.5, 100}), window(2, {0, 0, 100, 100})}, 2},
        {"entries without a number or a layer are passed",
         {WindowListEntry{std::nullopt, Rect{0, 0, 100, 100}, 0, {}, "A"},
          WindowListEntry{4, Rect{0, 0, 100, 100}, std::nullopt, {}, "A"}, window(2, {0, 0, 100, 100})},
         2},
        {"nothing qualifies", {window(1, {0, 0, 100, 100}, "Dock", 20)}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = windowUnderPoint(c.list, p);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(got->number, *c.expected) << c.name;
        }
    }
}

TEST(ScreenshotToolbar, SizeAndOwnerDecide) {
    const Point p{100, 100};
    struct Case {
        Rect bounds;
        const char* owner;
        bool expected;
    };
    // The limits are inclusive: 1200 wide, 40 and 220 high still count, while 1201, 39 and 221 do
    // not. Those rejected rows contain the point, so size alone decides them.
    const Case cases[] = {
        {{0, 50, 1200, 220}, "org.gnome.Screenshot", true},
        {{0, 50, 1201, 220}, "org.gnome.Screenshot", false},
        {{0, 80, 800, 40}, "screencapture", true},
        {{0, 80, 800, 39}, "screencapture", false},
        {{0, 50, 800, 221}, "screencapture", false},
        {{0, 50, 800, 100}, "Firefox", false},
        {{0, 50, 800, 100}, "screenshot", true},
        {{200, 0, 800, 100}, "screenshot", false},  // not under the point
    };
    // Layer 25 shows that a toolbar is recognised off layer 0, where windowUnderPoint would pass
    // it over.
    for (const auto& c : cases)
        EXPECT_EQ(isPointOnScreenshotToolbar({window(1, c.bounds, c.owner, 25)}, p), c.expected)
            << c.owner << " " << c.bounds.width << "x" << c.bounds.height;
}

}  // namespace velra::capture
