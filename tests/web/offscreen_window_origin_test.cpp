/*
 * Runs offscreenWindowOrigin over a table of monitor layouts and compares each answer with one
 * worked out by hand. Away from the limit, the origin is the farthest right and bottom edges of
 * the monitors plus the window's size plus 2048. After the exact comparison, each case is checked
 * again for what the table stands for: a position X can express and a frame clear of the monitors.
 */
#include <gtest/gtest.h>

#include <vector>

#include "web/OffscreenRenderWindow.h"

namespace velra {
namespace {

TEST(OffscreenWindowOrigin, LiesPastEveryMonitorAndWithinTheRangeOfXCoordinates) {
    struct Case {
        const char* name;
        std::vector<Rect> monitors;
        Size window;
        double scale;
        Point origin;
    } cases[] = {
        {"no monitor", {}, {1450, 900}, 1, {1450 + 2048, 900 + 2048}},
        {"two side by side, the second taller", {{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}}, {1450, 900}, 1,
         {4480 + 1450 + 2048, 1440 + 900 + 2048}},
        {"two stacked", {{0, 0, 1920, 1080}, {0, 1080, 1280, 1024}}, {1200, 675}, 1,
         {1920 + 1200 + 2048, 2104 + 675 + 2048}},
        {"an empty monitor counts for nothing", {{0, 0, 1920, 1080}, {5000, 5000, 0, 0}}, {800, 600}, 1,
         {1920 + 800 + 2048, 1080 + 600 + 2048}},
        // Past 32767 the position cannot be said: the window waits at the limit, still past the monitors.
        {"monitors near the limit", {{0, 0, 30000, 1080}, {0, 1080, 1920, 29000}}, {2900, 1800}, 1, {32767, 32767}},
        {"a screen as wide as X allows", {{0, 0, 32767, 1080}}, {1450, 900}, 1, {32767, 1080 + 900 + 2048}},
        // At two device pixels a point the limit is 16383 points.
        {"scaled display", {{0, 0, 1920, 1080}}, {1450, 900}, 2, {1920 + 1450 + 2048, 1080 + 900 + 2048}},
        {"scaled display near the limit", {{0, 0, 15000, 1080}}, {1450, 900}, 2, {16383, 1080 + 900 + 2048}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Point origin = offscreenWindowOrigin(c.monitors, c.window, c.scale);
        EXPECT_EQ(origin, c.origin);
        // The origin is in points while X counts device pixels, hence the multiplication: at scale
        // 2, 16383 gives 32766, and 16384 would already be past the limit.
        EXPECT_LE(origin.x * c.scale, 32767);
        EXPECT_LE(origin.y * c.scale, 32767);
        const Rect frame{origin.x, origin.y, c.window.width, c.window.height};
        for (const Rect& monitor : c.monitors) EXPECT_FALSE(frame.intersects(monitor));
    }
}

}  // namespace
}  // namespace velra
