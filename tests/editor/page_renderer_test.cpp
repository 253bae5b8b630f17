#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <string>

#include "editor/CommentGeometry.h"
#include "editor/EditorPageRenderer.h"

namespace velra {

namespace {

// A drawing target of width × height pixels, read back as ARGB.
struct Canvas {
    int width, height;
    cairo_surface_t* surface;
    cairo_t* cr;
    Canvas(int w, int h, double scale = 1) : width(w), height(h) {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cr = cairo_create(surface);
        cairo_scale(cr, scale, scale);
    }
    ~Canvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    std::uint32_t at(int x, int y) {
        cairo_surface_flush(surface);
        auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        return reinterpret_cast<const std::uint32_t*>(row)[x];
    }
    int alpha(int x, int y) { return int(at(x, y) >> 24); }
    int red(int x, int y) { return int((at(x, y) >> 16) & 0xFF); }
    int green(int x, int y) { return int((at(x, y) >> 8) & 0xFF); }
};

VelraEditorStroke stroke(VelraEditorStrokeKind kind, std::vector<Point> points, double width,
                         VelraEditorColour colour = {0, 1, 1, 1}) {
    VelraEditorStroke s;
    s.id = Uuid::generate();
    s.kind = kind;
    s.normalisedPoints = std::move(points);
    s.lineWidth = width;
    s.colour = colour;
    return s;
}

// Squares of 4 pixels, black and white.
ImageRef checkerboard(int w, int h) {
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[std::size_t(y) * w + x] = ((x / 4 + y / 4) % 2) ? 0xFFFFFFFF : 0xFF000000;
    return Image::fromPixels(w, h, std::move(px));
}

}  // namespace

TEST(PageRendererTest, OnePointIsARoundDotAsWideAsTheLine) {
    Canvas c(100, 100);
    const auto dot = stroke(VelraEditorStrokeKind::marker, {{0.5, 0.5}}, 20);
    drawPageStrokes(c.cr, {{100, 100}, 1, nullptr, {&dot}});
    EXPECT_EQ(c.alpha(50, 50), 255);
    EXPECT_EQ(c.red(50, 50), 255);
    EXPECT_GT(c.alpha(58, 50), 200);  // inside the radius of 10
    EXPECT_GT(c.alpha(50, 41), 200);
    EXPECT_EQ(c.alpha(62, 50), 0);    // outside it
    EXPECT_EQ(c.alpha(50, 38), 0);
    EXPECT_EQ(c.alpha(58, 58), 0);    // round: a square cap would cover the corner
}

TEST(PageRendererTest, HighlighterDrawsAtItsShareOfTheOpacityAndItsOwnCrossingsDoNotDarken) {
    Canvas c(100, 100);
    // Out, back and across its own path: one stroke covers each pixel once.
    const auto h = stroke(VelraEditorStrokeKind::highlighter, {{0.1, 0.5}, {0.9, 0.5}, {0.5, 0.1}, {0.5, 0.9}}, 10);
    drawPageStrokes(c.cr, {{100, 100}, 1, nullptr, {&h}});
    EXPECT_NEAR(c.alpha(20, 50), 0.28 * 255, 1.5);
    EXPECT_NEAR(c.alpha(50, 50), 0.28 * 255, 1.5);  // the crossing
    const auto half = stroke(VelraEditorStrokeKind::highlighter, {{0.2, 0.2}}, 10, {0, 1, 1, 0.5});
    Canvas d(100, 100);
    drawPageStrokes(d.cr, {{100, 100}, 1, nullptr, {&half}});
    EXPECT_NEAR(d.alpha(20, 20), 0.14 * 255, 1.5);
}

// A stroke drawn on a page 200 points wide and shown on a page 100 wide keeps its share of the
// screenshot: half the width.
TEST(PageRendererTest, WidthFollowsThePageWidthTheStrokeWasDrawnAt) {
    Canvas c(100, 100);
    auto s = stroke(VelraEditorStrokeKind::marker, {{0.1, 0.5}, {0.9, 0.5}}, 40);
    s.fittedPageWidth = 200;
    drawPageStrokes(c.cr, {{100, 100}, 1, nullptr, {&s}});
    EXPECT_EQ(c.alpha(50, 41), 255);
    EXPECT_EQ(c.alpha(50, 38), 0);  // 20 wide, not 40
}

// The band shows the picture blurred only under the blur stroke, with soft edges, and a marker
// drawn earlier stays sharp above it.
TEST(PageRendererTest, BlurBandIsSoftEdgedUnderTheStrokeOnlyAndBeneathMarkers) {
    const ImageRef board = checkerboard(200, 100);
    const auto marker = stroke(VelraEditorStrokeKind::marker, {{0.5, 0.2}, {0.5, 0.8}}, 6);
    const auto blur = stroke(VelraEditorStrokeKind::blur, {{0.1, 0.5}, {0.9, 0.5}}, 30);
    Canvas c(200, 100);
    drawEditorPage(c.cr, {{200, 100}, 1, board, {&marker, &blur}});

    // Far from the band: the sharp picture.
    EXPECT_EQ(c.at(2, 2), board->pixelAt(2, 2));
    EXPECT_EQ(c.at(6, 2), board->pixelAt(6, 2));
    EXPECT_EQ(c.at(40, 10), board->pixelAt(40, 10));
    // In the band's middle: greys around the mean, no black or white left.
    for (int x = 40; x < 60; ++x) {
        EXPECT_GT(c.green(x, 50), 70) << x;
        EXPECT_LT(c.green(x, 50), 190) << x;
    }
    // The marker above the band, full colour.
    EXPECT_EQ(c.red(100, 50), 255);
    EXPECT_EQ(c.green(100, 50), 0);
    // The edge (y = 35) is soft: a share of blurred picture that rises over several rows.
    auto contrast = [&](int y) {
        int lo = 255, hi = 0;
        for (int x = 40; x < 60; ++x) {
            lo = std::min(lo, c.green(x, y));
            hi = std::max(hi, c.green(x, y));
        }
        return hi - lo;
    };
    EXPECT_GT(contrast(28), 200);                 // outside: sharp squares
    EXPECT_LT(contrast(50), 120);                 // inside: blurred
    const int edge = contrast(35);
    EXPECT_LT(edge, contrast(29));
    EXPECT_GT(edge, contrast(45));
}

TEST(PageRendererTest, BlurredCopyAndBandFollowTheScale) {
    const ImageRef board = checkerboard(400, 200);
    const ImageRef blurred = blurredPageImage(*board, {200, 100}, 2);
    ASSERT_TRUE(blurred);
    EXPECT_EQ(blurred->pixelWidth(), 400);
    EXPECT_EQ(blurred->pixelHeight(), 200);
    const auto blur = stroke(VelraEditorStrokeKind::blur, {{0.1, 0.5}, {0.9, 0.5}}, 30);
    Canvas c(400, 200, 2);
    drawEditorPage(c.cr, {{200, 100}, 2, board, {&blur}, blurred});
    EXPECT_EQ(c.at(4, 4), board->pixelAt(4, 4));
    EXPECT_GT(c.green(200, 100), 70);
    EXPECT_LT(c.green(200, 100), 190);
    EXPECT_FALSE(blurredPageImage(*board, {0, 100}, 2));
}

TEST(PageRendererTest, DrawsIntoAPDFSurface) {
    std::string bytes;
    cairo_surface_t* pdf = cairo_pdf_surface_create_for_stream(
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes, 200, 100);
    cairo_t* cr = cairo_create(pdf);
    {
        const ImageRef board = checkerboard(200, 100);
        const auto marker = stroke(VelraEditorStrokeKind::marker, {{0.5, 0.2}, {0.5, 0.8}}, 6);
        const auto blur = stroke(VelraEditorStrokeKind::blur, {{0.1, 0.5}, {0.9, 0.5}}, 30);
        drawEditorPage(cr, {{200, 100}, 1, board, {&blur, &marker}});
    }  // the page's pictures are released before the page is written
    cairo_show_page(cr);
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
    cairo_surface_finish(pdf);
    EXPECT_EQ(cairo_surface_status(pdf), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(pdf);
    ASSERT_GT(bytes.size(), 1000u);
    EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
    EXPECT_NE(bytes.find("/SMask"), std::string::npos);  // the band's soft coverage
}

// A stroke grown a point at a time covers what it covers drawn at once, and a highlighter that
// crosses itself stays at its one share of opacity.
TEST(PageRendererTest, IncrementalCoverageMatchesTheWholeStroke) {
    auto h = stroke(VelraEditorStrokeKind::highlighter, {}, 10);
    const std::vector<Point> path{{0.1, 0.5}, {0.5, 0.5}, {0.9, 0.5}, {0.7, 0.2}, {0.5, 0.1}, {0.5, 0.5}, {0.5, 0.9}};
    IncrementalStrokeMask mask;
    for (const Point& p : path) {
        h.normalisedPoints.push_back(p);
        mask.update(h, {100, 100}, 1);
    }
    Canvas grown(100, 100), whole(100, 100);
    mask.draw(grown.cr, h);
    strokeShape(whole.cr, h, {100, 100});
    // Only antialiased edge pixels where segments meet differ, a little (their coverage adds).
    int covered = 0, differing = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            covered += whole.alpha(x, y) > 0;
            const int d = std::abs(grown.alpha(x, y) - whole.alpha(x, y));
            EXPECT_LE(d, 24) << x << "," << y;
            differing += d > 3;
        }
    EXPECT_LT(differing * 50, covered);  // under 2 %
    EXPECT_NEAR(grown.alpha(50, 50), 0.28 * 255, 1.5);  // crossed twice, drawn once
    EXPECT_NEAR(grown.alpha(30, 50), 0.28 * 255, 1.5);

    auto dot = stroke(VelraEditorStrokeKind::marker, {{0.5, 0.5}}, 20);
    IncrementalStrokeMask dotMask;
    dotMask.update(dot, {100, 100}, 1);
    Canvas d(100, 100);
    dotMask.draw(d.cr, dot);
    EXPECT_EQ(d.alpha(50, 50), 255);
    EXPECT_EQ(d.alpha(58, 58), 0);
}

// Drawing a part of the page (the canvas draws only what is on screen) gives, inside that part, the
// pixels of the whole page's drawing, the band's soft edge included, at 1 and 2 pixels a point.
TEST(PageRendererTest, APartOfThePageDrawsAsTheWholePageDoesThere) {
    const ImageRef board = checkerboard(400, 200);
    const auto blur = stroke(VelraEditorStrokeKind::blur, {{0.1, 0.5}, {0.6, 0.4}, {0.9, 0.6}}, 30);
    const auto marker = stroke(VelraEditorStrokeKind::marker, {{0.5, 0.2}, {0.5, 0.8}}, 6);
    for (const double scale : {1.0, 2.0}) {
        Canvas whole(int(200 * scale), int(100 * scale), scale);
        drawPageStrokes(whole.cr, {{200, 100}, scale, board, {&blur, &marker}});
        for (const Rect area : {Rect{30, 20, 50, 40}, Rect{95, 0, 40, 100}, Rect{150, 60, 50, 40}}) {
            Canvas part(int(200 * scale), int(100 * scale), scale);
            cairo_rectangle(part.cr, area.x, area.y, area.width, area.height);
            cairo_clip(part.cr);
            drawPageStrokes(part.cr, {{200, 100}, scale, board, {&blur, &marker}, nullptr, area});
            int differing = 0;
            for (int y = int(area.y * scale); y < int(area.maxY() * scale); ++y)
                for (int x = int(area.x * scale); x < int(area.maxX() * scale); ++x)
                    // cairo rounds a clipped composite a step or two differently
                    if (std::abs(part.green(x, y) - whole.green(x, y)) > 3 || std::abs(part.alpha(x, y) - whole.alpha(x, y)) > 3)
                        ++differing;
            EXPECT_EQ(differing, 0) << "scale " << scale << " area x " << area.x << " y " << area.y;
        }
    }
}

// The band of a blur stroke drawn a few points at a time is, wherever it reaches, the band of the
// whole stroke drawn at once: the parts made again around each addition meet without seams.
TEST(PageRendererTest, ABlurBandGrownPieceByPieceIsTheBandOfTheWholeStroke) {
    const ImageRef board = checkerboard(400, 200);
    for (const double scale : {1.0, 2.0}) {
        const ImageRef blurred = blurredPageImage(*board, {200, 100}, scale);
        auto growing = stroke(VelraEditorStrokeKind::blur, {}, 24);
        IncrementalBlurBand band;
        const std::vector<Point> path = {{0.1, 0.5}, {0.2, 0.45}, {0.35, 0.3}, {0.5, 0.35}, {0.55, 0.6},
                                         {0.7, 0.7}, {0.8, 0.5}, {0.85, 0.3}, {0.6, 0.25}};
        for (const Point& p : path) {
            growing.normalisedPoints.push_back(p);
            band.update(growing, {200, 100}, scale, blurred);
        }
        Canvas grown(int(200 * scale), int(100 * scale), scale);
        band.draw(grown.cr);
        Canvas whole(int(200 * scale), int(100 * scale), scale);
        drawPageStrokes(whole.cr, {{200, 100}, scale, nullptr, {&growing}, blurred});
        int differing = 0, covered = 0;
        for (int y = 0; y < grown.height; ++y)
            for (int x = 0; x < grown.width; ++x) {
                if (whole.alpha(x, y) > 0) ++covered;
                if (std::abs(grown.green(x, y) - whole.green(x, y)) > 3 || std::abs(grown.alpha(x, y) - whole.alpha(x, y)) > 3)
                    ++differing;
            }
        EXPECT_GT(covered, grown.width * grown.height / 10) << "scale " << scale;
        EXPECT_EQ(differing, 0) << "scale " << scale;
    }
}

// Comments over the page: the outline and the card in the theme's accent (3086FF for blue, FFB01F
// family for amber), the text area white, the text dark on it; with the zoom's scale at 2 the card
// is half as large in page points.
TEST(PageRendererTest, CommentsAreDrawnWithTheirCards) {
    VelraEditorComment comment;
    comment.id = Uuid::generate();
    comment.normalisedRect = {0.1, 0.2, 0.1, 0.2};  // 40,60 .. 80,120 on 400 × 300
    comment.text = "Wrong total";
    Canvas canvas(400, 300);
    cairo_set_source_rgb(canvas.cr, 0.5, 0.5, 0.5);
    cairo_paint(canvas.cr);
    EditorPageDrawing page;
    page.fittedSize = {400, 300};
    page.comments = {&comment};
    drawEditorPage(canvas.cr, page);
    // The outline's left edge, the accent's blue.
    EXPECT_EQ(canvas.at(40, 90) & 0xFFFFFF, 0x3086FFu);
    // The card: 8 points right of the marker, 247 wide; its header accent, its text area white.
    const Rect card = commentCardFrame(comment, {400, 300}, 1);
    EXPECT_EQ(card.x, 88);
    EXPECT_EQ(canvas.at(int(card.x + 100), int(card.y + 4)) & 0xFFFFFF, 0x3086FFu);
    EXPECT_EQ(canvas.at(int(card.x + 200), int(card.y + 40)) & 0xFFFFFF, 0xFFFFFFu);
    // Some text is drawn dark at the text's start.
    int dark = 0;
    for (int y = int(card.y + 40); y < int(card.y + 56); ++y)
        for (int x = int(card.x + 13); x < int(card.x + 60); ++x)
            if (canvas.red(x, y) < 128) ++dark;
    EXPECT_GT(dark, 10);

    comment.theme = VelraEditorCommentTheme::red;
    Canvas small(400, 300);
    page.commentScale = 0.5;
    drawEditorPage(small.cr, page);
    const Rect half = commentCardFrame(comment, {400, 300}, 0.5);
    EXPECT_EQ(half.width, 123.5);
    EXPECT_EQ(small.at(int(half.x + 60), int(half.y + 2)) >> 24, 0xFFu);
    EXPECT_EQ(small.at(int(half.maxX() + 4), int(half.y + 2)) >> 24, 0u);  // nothing past its edge
}

}  // namespace velra
