// A page flattened at its screenshot's pixel size: the picture, the strokes at the width they had
// against it, and the comments' outlines, connectors and cards.

#include <gtest/gtest.h>

#include <cmath>

#include "core/Image.h"
#include "editor/CommentGeometry.h"
#include "export/VelraEditorExportCanvas.h"
#include "support/TestEnvironment.h"
#include "ui/ImageResampling.h"

namespace velra {

namespace {

int red(std::uint32_t p) { return int((p >> 16) & 0xFF); }
int green(std::uint32_t p) { return int((p >> 8) & 0xFF); }
int blue(std::uint32_t p) { return int(p & 0xFF); }

// Black and white squares of `cell` pixels.
ImageRef checkerboard(int w, int h, int cell) {
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[std::size_t(y) * w + x] = ((x / cell + y / cell) % 2) ? 0xFFFFFFFF : 0xFF000000;
    return Image::fromPixels(w, h, std::move(px));
}

VelraEditorStrokeRef stroke(VelraEditorStrokeKind kind, std::vector<Point> points, double width, double fittedWidth,
                            VelraEditorColour colour = {0, 1, 1, 1}) {
    VelraEditorStroke s;
    s.id = Uuid::generate();
    s.kind = kind;
    s.normalisedPoints = std::move(points);
    s.lineWidth = width;
    s.fittedPageWidth = fittedWidth;
    s.colour = colour;
    return std::make_shared<const VelraEditorStroke>(std::move(s));
}

VelraEditorComment comment(Rect area, std::string text = "", VelraEditorCommentTheme theme = VelraEditorCommentTheme::blue) {
    VelraEditorComment c;
    c.id = Uuid::generate();
    c.normalisedRect = area;
    c.text = std::move(text);
    c.theme = theme;
    return c;
}

// The length of the run of pixels at column `x` that differ from white, around row `y`.
int darkRunHeight(const Image& image, int x, int y) {
    auto dark = [&](int yy) { return red(image.pixelAt(x, yy)) < 128; };
    if (!dark(y)) return 0;
    int top = y, bottom = y;
    while (top > 0 && dark(top - 1)) --top;
    while (bottom + 1 < image.pixelHeight() && dark(bottom + 1)) ++bottom;
    return bottom - top + 1;
}

}  // namespace

TEST(ExportRenderTest, APageWithoutAnnotationsIsItsPictureAtItsPixelSize) {
    auto picture = checkerboard(301, 157, 10);
    const ImageRef out = renderAnnotatedImage({ImageSource::bitmap(picture), {}, {}, 0.5});
    ASSERT_TRUE(out);
    ASSERT_EQ(out->pixelWidth(), 301);
    ASSERT_EQ(out->pixelHeight(), 157);
    int differing = 0;
    for (int y = 0; y < 157; ++y)
        for (int x = 0; x < 301; ++x) differing += out->pixelAt(x, y) != picture->pixelAt(x, y);
    EXPECT_EQ(differing, 0);
}

TEST(ExportRenderTest, StrokesKeepTheWidthTheyHadAgainstThePicture) {
    // A picture 1000 pixels wide; strokes drawn 10 points wide on pages fitted 500 and 250 points
    // wide are 20 and 40 pixels wide on it, whatever the scale of the fitted page now.
    auto white = Image::filled(1000, 400, 0xFFFFFFFF);
    const VelraEditorColour black{0, 0, 0, 1};
    VelraEditorExportCanvas canvas{ImageSource::bitmap(white),
                                   {stroke(VelraEditorStrokeKind::marker, {{0.2, 0.1}, {0.2, 0.9}}, 10, 500, black),
                                    stroke(VelraEditorStrokeKind::marker, {{0.6, 0.1}, {0.6, 0.9}}, 10, 250, black)},
                                   {},
                                   1000.0 / 800};
    const ImageRef out = renderAnnotatedImage(canvas);
    ASSERT_TRUE(out);
    auto widthAt = [&](int cx) {
        int w = 0;
        for (int x = cx - 40; x <= cx + 40; ++x) w += red(out->pixelAt(x, 200)) < 128;
        return w;
    };
    EXPECT_NEAR(widthAt(200), 20, 1);
    EXPECT_NEAR(widthAt(600), 40, 1);
}

TEST(ExportRenderTest, AHighlighterShowsAtItsShareOfTheMarkersOpacity) {
    auto white = Image::filled(400, 200, 0xFFFFFFFF);
    const VelraEditorColour red1{0, 1, 1, 1};
    VelraEditorExportCanvas canvas{ImageSource::bitmap(white),
                                   {stroke(VelraEditorStrokeKind::marker, {{0.25, 0.1}, {0.25, 0.9}}, 20, 400, red1),
                                    stroke(VelraEditorStrokeKind::highlighter, {{0.75, 0.1}, {0.75, 0.9}}, 20, 400, red1)},
                                   {},
                                   1};
    const ImageRef out = renderAnnotatedImage(canvas);
    ASSERT_TRUE(out);
    const std::uint32_t marker = out->pixelAt(100, 100), highlighter = out->pixelAt(300, 100);
    EXPECT_EQ(red(marker), 255);
    EXPECT_LE(green(marker), 2);
    EXPECT_EQ(red(highlighter), 255);
    EXPECT_NEAR(green(highlighter), 255 * (1 - 0.28), 3);  // white under 28 % red
    EXPECT_EQ(out->pixelAt(200, 100), 0xFFFFFFFFu);
}

TEST(ExportRenderTest, ABlurStrokeBlursThePictureOnlyUnderItsPath) {
    auto picture = checkerboard(600, 300, 4);
    VelraEditorExportCanvas canvas{ImageSource::bitmap(picture),
                                   {stroke(VelraEditorStrokeKind::blur, {{0.1, 0.5}, {0.5, 0.5}}, 40, 600)},
                                   {},
                                   1};
    const ImageRef out = renderAnnotatedImage(canvas);
    ASSERT_TRUE(out);
    // Under the stroke the squares melt into grey; far from it they stay black and white.
    for (int x = 120; x < 280; x += 7) {
        EXPECT_GT(red(out->pixelAt(x, 150)), 60) << x;
        EXPECT_LT(red(out->pixelAt(x, 150)), 195) << x;
    }
    for (int x = 400; x < 590; x += 7) EXPECT_EQ(out->pixelAt(x, 150), picture->pixelAt(x, 150)) << x;
    for (int x = 120; x < 280; x += 7) EXPECT_EQ(out->pixelAt(x, 40), picture->pixelAt(x, 40)) << x;
}

TEST(ExportRenderTest, TheAnnotationScaleFollowsTheFittedWidthWithinItsFloor) {
    EXPECT_DOUBLE_EQ(exportAnnotationScale(2000, 1000), 2);
    EXPECT_DOUBLE_EQ(exportAnnotationScale(2000, 100), 20);
    EXPECT_DOUBLE_EQ(exportAnnotationScale(2000, 9000), 0.25);  // never below a quarter
    EXPECT_DOUBLE_EQ(exportAnnotationScale(2000, 0), 2000);     // not fitted yet: the divisor is 1
}

TEST(ExportRenderTest, TheCardSitsBesideItsAreaAndStaysInsideTheMargins) {
    const Size canvas{2000, 1000};
    const double s = 2, h = 16;  // U = max(16 + 14, 34) + 34 = 68
    {
        SCOPED_TRACE("room on the right");
        const auto l = exportCommentPlacement(comment({0.1, 0.4, 0.1, 0.2}), canvas, s, h);
        EXPECT_DOUBLE_EQ(l.card.height / l.cardScale, 68);
        EXPECT_DOUBLE_EQ(l.cardScale, 0.94 * s);
        EXPECT_DOUBLE_EQ(l.card.x, 400 + 8 * s);
        EXPECT_DOUBLE_EQ(l.card.midY(), 500);  // centred on the area
        EXPECT_DOUBLE_EQ(l.connector.u, 400);
        EXPECT_DOUBLE_EQ(l.connector.v, l.card.x);
        EXPECT_DOUBLE_EQ(l.connector.y, 500);
    }
    {
        SCOPED_TRACE("an area at the right edge puts the card on its left");
        const auto l = exportCommentPlacement(comment({0.9, 0.4, 0.1, 0.2}), canvas, s, h);
        EXPECT_DOUBLE_EQ(l.card.maxX(), 1800 - 8 * s);
        EXPECT_DOUBLE_EQ(l.connector.u, 1800);
        EXPECT_DOUBLE_EQ(l.connector.v, l.card.maxX());
    }
    {
        SCOPED_TRACE("the card's offset moves it, never beyond the margins");
        auto c = comment({0.1, 0.4, 0.1, 0.2});
        c.normalisedCardYOffset = -5;
        const auto l = exportCommentPlacement(c, canvas, s, h);
        const double m = 12 * s;
        EXPECT_GE(l.card.y, m);
        // The tight range keeps the card level with part of its area.
        EXPECT_DOUBLE_EQ(l.card.y, 400 + 11 * s - l.card.height + 8 * s);
    }
    {
        SCOPED_TRACE("a long text shrinks the card to the picture's height");
        const auto l = exportCommentPlacement(comment({0.1, 0.4, 0.1, 0.2}), canvas, s, 5000);
        const double m = 12 * s, U = 5000 + 14 + 34;
        EXPECT_DOUBLE_EQ(l.cardScale, (1000 - 2 * m) / U);
        EXPECT_DOUBLE_EQ(l.card.height, 1000 - 2 * m);
        EXPECT_DOUBLE_EQ(l.card.y, m);
    }
    {
        SCOPED_TRACE("no shared band: the connector runs at the area's middle");
        // A thin area at the very top and a card kept inside the margins below it.
        const auto l = exportCommentPlacement(comment({0.1, 0.0, 0.1, 0.004}), {2000, 1000}, 20, h);
        EXPECT_DOUBLE_EQ(l.connector.y, l.marker.midY());
    }
}

TEST(ExportRenderTest, EmptyCommentsMeasureThePlaceholder) {
    EXPECT_GT(commentTextHeight(""), 0);
    EXPECT_DOUBLE_EQ(commentTextHeight(""), commentTextHeight(kCommentPlaceholder));
    EXPECT_GT(commentTextHeight(std::string(600, 'w') + " end"), 4 * commentTextHeight("w"));
}

TEST(ExportRenderTest, ACommentDrawsItsOutlineConnectorAndCardInItsTheme) {
    auto white = Image::filled(1200, 800, 0xFFFFFFFF);
    VelraEditorExportCanvas canvas{ImageSource::bitmap(white),
                                   {},
                                   {comment({0.1, 0.3, 0.2, 0.2}, "Looks good", VelraEditorCommentTheme::green)},
                                   1.5};
    const ImageRef out = renderAnnotatedImage(canvas);
    ASSERT_TRUE(out);
    std::filesystem::create_directories(velra::testing::artifactsDir() / "export");
    codec::writePNG(*out, velra::testing::artifactsDir() / "export" / "comment-card.png");
    const auto l = exportCommentPlacement(canvas.comments[0], {1200, 800}, 1.5,
                                       commentTextHeight(canvas.comments[0].text));
    // The outline's left edge, in the theme's green (18C916).
    const std::uint32_t edge = out->pixelAt(int(l.marker.x), int(l.marker.midY()));
    EXPECT_NEAR(red(edge), 0x18, 12);
    EXPECT_NEAR(green(edge), 0xC9, 12);
    // Inside the area the picture shows.
    EXPECT_EQ(out->pixelAt(int(l.marker.midX()), int(l.marker.midY())), 0xFFFFFFFFu);
    // The connector between area and card.
    const std::uint32_t link = out->pixelAt(int((l.connector.u + l.connector.v) / 2), int(l.connector.y));
    EXPECT_NEAR(green(link), 0xC9, 12);
    // The card's green face beside its header, and its white text box below.
    const std::uint32_t face = out->pixelAt(int(l.card.maxX() - 4 * l.cardScale), int(l.card.y + 20 * l.cardScale));
    EXPECT_NEAR(green(face), 0xC9, 12);
    EXPECT_NEAR(red(face), 0x18, 12);
    const std::uint32_t box = out->pixelAt(int(l.card.maxX() - 20 * l.cardScale), int(l.card.maxY() - 8 * l.cardScale));
    EXPECT_EQ(box, 0xFFFFFFFFu);
    // Its text, dark on the box.
    int dark = 0;
    for (int y = int(l.card.y + 40 * l.cardScale); y < int(l.card.maxY() - 8 * l.cardScale); ++y)
        for (int x = int(l.card.x + 13 * l.cardScale); x < int(l.card.x + 100 * l.cardScale); ++x)
            dark += red(out->pixelAt(x, y)) < 160;
    EXPECT_GT(dark, 20);
    EXPECT_EQ(darkRunHeight(*out, 5, 5), 0);
}

TEST(ExportRenderTest, APictureFromAFileIsDecodedAndAMissingOneGivesNothing) {
    const auto path = velra::testing::testHome() / "page.png";
    ASSERT_TRUE(codec::writePNG(*checkerboard(64, 48, 8), path));
    const ImageRef out = renderAnnotatedImage({ImageSource::file(path, 64, 48), {}, {}, 1});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixelWidth(), 64);
    EXPECT_EQ(out->pixelAt(9, 1), 0xFFFFFFFFu);
    EXPECT_FALSE(renderAnnotatedImage({ImageSource::file(velra::testing::testHome() / "gone.png", 64, 48), {}, {}, 1}));
    EXPECT_FALSE(renderAnnotatedImage({}));
}

TEST(ExportRenderTest, AnEmptyCommentShowsThePlaceholderFaintlyAndACardCastsASoftShadow) {
    auto white = Image::filled(1200, 800, 0xFFFFFFFF);
    // The darkest pixel of the text in a card's text box: the text at 0.72, the placeholder at 0.2.
    auto darkestText = [&](const std::string& text) {
        const VelraEditorExportCanvas canvas{ImageSource::bitmap(white), {}, {comment({0.1, 0.3, 0.2, 0.2}, text)}, 1.5};
        const ImageRef out = renderAnnotatedImage(canvas);
        EXPECT_TRUE(out);
        if (!out) return 0;
        const auto l = exportCommentPlacement(canvas.comments[0], {1200, 800}, 1.5, commentTextHeight(text));
        const double c = l.cardScale;
        int darkest = 255;
        for (int y = int(l.card.y + 36 * c); y < int(l.card.maxY() - 6 * c); ++y)
            for (int x = int(l.card.x + 10 * c); x < int(l.card.maxX() - 10 * c); ++x)
                darkest = std::min(darkest, red(out->pixelAt(x, y)));
        return darkest;
    };
    EXPECT_LT(darkestText("Add comments"), 110);      // typed: the text colour
    EXPECT_NEAR(darkestText(""), 255 * (1 - 0.2), 12);  // empty: the same words, faint

    const VelraEditorExportCanvas canvas{ImageSource::bitmap(white), {}, {comment({0.1, 0.3, 0.2, 0.2}, "Shadow")}, 2};
    const ImageRef out = renderAnnotatedImage(canvas);
    ASSERT_TRUE(out);
    const auto l = exportCommentPlacement(canvas.comments[0], {1200, 800}, 2, commentTextHeight("Shadow"));
    // Below the card the shadow fades smoothly: darker near the card, a trace further out, none far away.
    const int x = int(l.card.midX()), bottom = int(std::ceil(l.card.maxY()));
    std::vector<int> column;
    for (int y = bottom + 1; y < bottom + int(20 * l.cardScale); ++y) column.push_back(red(out->pixelAt(x, y)));
    EXPECT_LT(column.front(), 250);
    for (std::size_t i = 1; i < column.size(); ++i) EXPECT_GE(column[i], column[i - 1]) << i;
    EXPECT_EQ(red(out->pixelAt(x, bottom + int(40 * l.cardScale))), 255);
}

TEST(ExportRenderTest, APreviewIsDrawnAtItsBoxAndShowsWhatTheFullPageShows) {
    auto picture = checkerboard(1600, 1000, 40);
    const VelraEditorExportCanvas canvas{
        ImageSource::bitmap(picture),
        {stroke(VelraEditorStrokeKind::marker, {{0.1, 0.8}, {0.9, 0.8}}, 8, 800),
         stroke(VelraEditorStrokeKind::blur, {{0.1, 0.2}, {0.4, 0.2}}, 30, 800)},
        {comment({0.5, 0.3, 0.1, 0.2}, "A preview shows the card too", VelraEditorCommentTheme::amber)},
        2};
    const ImageRef full = renderAnnotatedImage(canvas);
    const ImageRef preview = renderAnnotatedImage(canvas, {304, 378});
    ASSERT_TRUE(full && preview);
    EXPECT_EQ(preview->pixelWidth(), 304);
    EXPECT_EQ(preview->pixelHeight(), 190);
    // The full page shrunk to the same size differs from the preview only by the edges of its
    // drawing: strokes, blur and card are where they are on the full page.
    const ImageRef shrunk = resampleImage(*full, {0, 0, 1600, 1000}, 304, 190);
    ASSERT_TRUE(shrunk);
    double difference = 0;
    for (int y = 0; y < 190; ++y)
        for (int x = 0; x < 304; ++x) {
            const std::uint32_t a = preview->pixelAt(x, y), b = shrunk->pixelAt(x, y);
            difference += std::abs(red(a) - red(b)) + std::abs(green(a) - green(b)) + std::abs(blue(a) - blue(b));
        }
    EXPECT_LT(difference / (304 * 190 * 3), 4.0);
    // A box larger than the page gives the full render; an empty one nothing.
    const ImageRef whole = renderAnnotatedImage(canvas, {4000, 4000});
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->pixelWidth(), 1600);
    EXPECT_FALSE(renderAnnotatedImage(canvas, {0, 0}));
}

}  // namespace velra
