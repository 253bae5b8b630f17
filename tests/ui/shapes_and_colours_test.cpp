/*
 * Checks the colour and outline calculations behind the drawn marks, panels and borders, without
 * opening a window. Colours and geometry are compared as plain numbers, and small in-memory cairo
 * surfaces serve where a path's extents or painted pixels are needed. The border checks build on
 * one another: progress becomes trim fractions, fractions become lengths along a flattened
 * outline, and the result is painted.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include "ui/ColorFromHex.h"
#include "ui/FigmaMark.h"
#include "ui/VelraGradientMaskedCircle.h"
#include "ui/VelraMarkShape.h"
#include "ui/VelraSweepingBorder.h"

namespace velra {

namespace {

// The label goes into each message because a failure is reported at these shared lines, not at the
// caller. Alpha must be exactly 1, so this suits opaque colours only.
void expectColour(const Gdk::RGBA& c, double r, double g, double b, const std::string& label) {
    EXPECT_NEAR(c.get_red(), r, 1e-6) << label;
    EXPECT_NEAR(c.get_green(), g, 1e-6) << label;
    EXPECT_NEAR(c.get_blue(), b, 1e-6) << label;
    EXPECT_EQ(c.get_alpha(), 1.0) << label;
}

}  // namespace

TEST(ColorFromHexTest, ReadsLikeThePlatformHexScanner) {
    struct Case {
        const char* text;
        double r, g, b;
    };
    // The text is read as one number whose low 24 bits give red, green and blue. So 1FF0000 keeps
    // FF0000 and is red, while 12Z reads as 0x12 and fills only the blue channel. Text with no
    // leading digits gives black.
    const Case cases[] = {
        {"2B396D", 43 / 255.0, 57 / 255.0, 109 / 255.0},
        {"0D0D0D", 13 / 255.0, 13 / 255.0, 13 / 255.0},
        {"", 0, 0, 0},
        {"GHIJKL", 0, 0, 0},          // letters beyond F
        {"#2B396D", 0, 0, 0},         // the scan stops at the number sign
        {"1FF0000", 1, 0, 0},         // bits above 23 are dropped
        {"FFFFFFFF", 1, 1, 1},
        {"  0x8CB9FF", 0x8C / 255.0, 0xB9 / 255.0, 1},  // leading space and 0x prefix
        {"ff7262", 1, 0x72 / 255.0, 0x62 / 255.0},      // lower case
        {"12Z", 0, 0, 0x12 / 255.0},                    // digits up to the first non-digit
        {"0x", 0, 0, 0},                                // a lone prefix reads as 0
        {"FFFFFFFFFFFFFFFFFF", 1, 1, 1},                // beyond 64 bits saturates
    };
    for (const auto& c : cases) expectColour(colorFromHex(c.text), c.r, c.g, c.b, c.text);
}

// The position is y divided by 1.3 times the height and held between 0 and 1, and each channel c
// then becomes 0.01 + 0.99 × c. In the small canvas 0.25 lies half-way between the black stop at 0
// and the blue stop at 0.5, which is why its red is 21.5, half of 43.
TEST(PanelGradientColourTest, FollowsTheSurfaceStopsOverOnePointThreeHeights) {
    const double lifted0 = 0.01;  // 0.01 + 0.99 × 0
    expectColour(panelGradientColour(0, 100), lifted0, lifted0, lifted0, "top");
    EXPECT_NEAR(panelGradientColour(0, 100).get_red() * 255, 2.55, 1e-4);
    // The last stop is the grey 204, or 0.8, which the lift turns into 0.01 + 0.792 = 0.802.
    const double grey = 0.01 + 0.99 * 204 / 255.0;
    expectColour(panelGradientColour(130, 100), grey, grey, grey, "at 1.3 × height");
    expectColour(panelGradientColour(500, 100), grey, grey, grey, "below");
    expectColour(panelGradientColour(-5, 100), lifted0, lifted0, lifted0, "above");
    // Half-way down the spread: the blue stop.
    expectColour(panelGradientColour(65, 100), 0.01 + 0.99 * 43 / 255.0, 0.01 + 0.99 * 57 / 255.0,
                 0.01 + 0.99 * 109 / 255.0, "middle");
    // A canvas of 0.5 (H = 0.65 <= 1) uses y unscaled: y = 0.25 is a quarter of the way.
    expectColour(panelGradientColour(0.25, 0.5), 0.01 + 0.99 * 21.5 / 255.0, 0.01 + 0.99 * 28.5 / 255.0,
                 0.01 + 0.99 * 54.5 / 255.0, "small canvas");
}

TEST(VelraMarkShapeTest, ScalesTheDesignGridFromTheShapesOwnOrigin) {
    auto t = VelraMarkShape::triangles({0, 0, 40, 20});
    for (const auto& tri : t) {
        // Every triangle starts at the centre of the 40 × 20 rectangle.
        EXPECT_DOUBLE_EQ(tri[0].x, 20);
        EXPECT_DOUBLE_EQ(tri[0].y, 10);
    }
    // The y axis points down, so the lowest point is the one with the greatest y.
    double lowest = 0;
    Point lowestPoint;
    for (const auto& tri : t)
        for (const auto& p : tri)
            if (p.y > lowest) {
                lowest = p.y;
                lowestPoint = p;
            }
    EXPECT_NEAR(lowestPoint.x, 15.578, 1e-9);
    EXPECT_NEAR(lowestPoint.y, 18, 1e-9);

    // The rectangle's origin is not added.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    // A single pixel is enough, because cairo measures a path without regard to the surface's size
    // or clip.
    cairo_t* cr = cairo_create(surface);
    VelraMarkShape::addPath(cr, {100, 100, 20, 20});
    double x1, y1, x2, y2;
    cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    // Had the origin been added, the extents would start near 100. A caller that wants the mark
    // elsewhere has to translate the context first.
    EXPECT_GE(x1, 0);
    EXPECT_GE(y1, 0);
    EXPECT_LE(x2, 20);
    EXPECT_LE(y2, 20);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST(FigmaMarkTest, LaysFivePiecesOnATwoByThreeGrid) {
    const auto pieces = FigmaMark::pieces({30, 45});
    // A size of 30 × 45 gives two columns and three rows of 15 × 15 cells. The fifth piece takes
    // the left cell of the bottom row, and the right one stays empty.
    EXPECT_EQ(pieces[0].cell, (Rect{0, 0, 15, 15}));
    EXPECT_EQ(pieces[1].cell, (Rect{15, 0, 15, 15}));
    EXPECT_EQ(pieces[2].cell, (Rect{0, 15, 15, 15}));
    EXPECT_EQ(pieces[3].cell, (Rect{15, 15, 15, 15}));
    EXPECT_EQ(pieces[4].cell, (Rect{0, 30, 15, 15}));
    EXPECT_STREQ(pieces[4].hex, "0ACF83");
    EXPECT_EQ(pieces[4].shape, FigmaMark::Piece::Shape::Circle);
    EXPECT_EQ(pieces[2].shape, FigmaMark::Piece::Shape::Rectangle);
}

TEST(SweepingBorderTest, TrimsTailAndHeadBehindTheProgress) {
    auto zero = SweepTrims::at(0);
    EXPECT_EQ(zero.tailFrom, zero.tailTo);  // nothing to draw
    EXPECT_EQ(zero.headFrom, zero.headTo);
    // The tail reaches back 0.105 and the head 0.026. At 0.05 the tail would begin at -0.055 and
    // is held at 0, while the head begins at 0.05 - 0.026 = 0.024.
    auto early = SweepTrims::at(0.05);
    EXPECT_DOUBLE_EQ(early.tailFrom, 0);
    EXPECT_DOUBLE_EQ(early.tailTo, 0.05);
    EXPECT_NEAR(early.headFrom, 0.024, 1e-12);
    auto mid = SweepTrims::at(0.5);
    EXPECT_NEAR(mid.tailFrom, 0.395, 1e-12);
    EXPECT_NEAR(mid.headFrom, 0.474, 1e-12);
    // Past the end both limits are held at 1: 1.2 - 0.105 = 1.095 is cut to 1 as well, so the tail
    // becomes empty and the sweep runs out of the outline.
    auto past = SweepTrims::at(1.2);
    EXPECT_DOUBLE_EQ(past.tailTo, 1);
    EXPECT_DOUBLE_EQ(past.tailFrom, 1);
}

TEST(SweepingBorderTest, TrimmingWalksTheOutlineByLength) {
    // A 10 × 10 square starts at its top-left corner and runs clockwise: 40 points in all.
    const auto square = VelraShape::rectangle().flattened({0, 0, 10, 10});
    EXPECT_NEAR(polylinesLength(square), 40, 1e-9);
    // Trims are fractions of the total length, so 0.25 of 40 is 10, exactly the top edge.
    const auto firstEdge = trimPolylines(square, 0, 0.25);
    ASSERT_EQ(firstEdge.size(), 1u);
    EXPECT_EQ(firstEdge[0].front(), (Point{0, 0}));
    EXPECT_EQ(firstEdge[0].back(), (Point{10, 0}));
    const auto corner = trimPolylines(square, 0.2, 0.3);  // 8 -> 12: turns the top-right corner
    ASSERT_EQ(corner.size(), 1u);
    EXPECT_EQ(corner[0].front(), (Point{8, 0}));
    EXPECT_EQ(corner[0].back(), (Point{10, 2}));
    // Equal limits give no lines at all, which is the case that progress 0 produces.
    EXPECT_TRUE(trimPolylines(square, 0.3, 0.3).empty());

    // Progress 0 paints nothing; inactive borders are skipped by the widget.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 20);
    cairo_t* cr = cairo_create(surface);
    VelraSweepingBorder::draw(cr, VelraShape::roundedRectangle(6), {0, 0, 20, 20}, 0);
    // Cairo must finish any pending drawing before the pixels are read directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    bool any = false;
    // A new image surface starts out as zeros, so any byte other than zero would be paint.
    for (int i = 0; i < 20 * cairo_image_surface_get_stride(surface); ++i) any = any || data[i];
    EXPECT_FALSE(any);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST(VelraShapeTest, ContinuousCornersStayInsideTheirRectangle) {
    // The rectangle is 60 high, so a corner radius can be at most 30. The radii 38 and 500 check
    // that larger requests do not push the outline past its edges.
    for (double radius : {0.0, 6.0, 14.0, 38.0, 500.0}) {
        const auto lines = VelraShape::roundedRectangle(radius, true).flattened({5, 5, 100, 60});
        for (const auto& line : lines)
            for (const auto& p : line) {
                EXPECT_GE(p.x, 5 - 1e-6) << radius;
                EXPECT_LE(p.x, 105 + 1e-6) << radius;
                EXPECT_GE(p.y, 5 - 1e-6) << radius;
                EXPECT_LE(p.y, 65 + 1e-6) << radius;
            }
        ASSERT_EQ(lines.size(), 1u);
        // The first point is repeated at the end, so a walk along the points by length covers the
        // closing stretch too.
        EXPECT_EQ(lines[0].front(), lines[0].back()) << radius;  // closed
    }
}

}  // namespace velra
