/*
 * Pins down the small value rules that the rest of the editor builds on: how a comment is titled,
 * how tools and themes convert to and from text, which colours and handles exist, and how a stroke
 * scales. The values are made by hand and passed straight to the function under test, so no viewer
 * is opened. Conversions that can fail return an empty optional, and the tests cover both
 * outcomes.
 */
#include <gtest/gtest.h>

#include "editor/EditorFixtures.h"
#include "editor/VelraCommentResizeHandle.h"
#include "editor/VelraEditorComment.h"
#include "editor/VelraEditorCommentTheme.h"
#include "editor/VelraEditorScreenshotMenuSelection.h"
#include "editor/VelraEditorStroke.h"
#include "editor/VelraEditorTool.h"
#include "editor/VelraQuickViewerItem.h"

namespace velra {

TEST(EditorModelTest, DisplayTitleTrimsOrFallsBackToTheNumber) {
    struct Case {
        const char* title;
        // Trimming comes before the emptiness check, so a title of spaces, tabs and line breaks
        // falls back to the number just as an empty one does. Spaces inside a title stay.
        const char* shown;
    } cases[] = {{"", "Comment 3"}, {"  \n\t ", "Comment 3"}, {"  Header  \n", "Header"}, {"A b", "A b"}};
    for (const auto& c : cases) {
        VelraEditorComment comment;
        comment.number = 3;
        comment.title = c.title;
        EXPECT_EQ(comment.displayTitle(), c.shown) << '"' << c.title << '"';
    }
}

TEST(EditorModelTest, RawValuesAreExactBothWays) {
    // Going to text and back must give the same value, so two tools that shared a raw value would
    // fail here.
    for (auto tool : kAllEditorTools) EXPECT_EQ(editorTool(rawValue(tool)), tool);
    for (auto theme : kAllCommentThemes) EXPECT_EQ(commentTheme(rawValue(theme)), theme);
    // Matching is exact: a capital letter, a trailing space or an empty string gives no tool
    // rather than the nearest one.
    for (const char* raw : {"Marker", "MARKER", "", "marker "}) EXPECT_FALSE(editorTool(raw)) << raw;
    EXPECT_EQ(editorTool("marker"), VelraEditorTool::marker);
    EXPECT_FALSE(commentTheme("Blue"));
    EXPECT_EQ(commentTheme("amber"), VelraEditorCommentTheme::amber);
}

TEST(EditorModelTest, ToolsMapToStrokeKindsByPosition) {
    EXPECT_EQ(strokeKind(VelraEditorTool::marker), VelraEditorStrokeKind::marker);
    EXPECT_EQ(strokeKind(VelraEditorTool::highlighter), VelraEditorStrokeKind::highlighter);
    EXPECT_EQ(strokeKind(VelraEditorTool::blur), VelraEditorStrokeKind::blur);
    // These tools have no stroke kind, so callers must be ready for an empty result.
    for (auto tool : {VelraEditorTool::move, VelraEditorTool::comment, VelraEditorTool::arrow})
        EXPECT_FALSE(strokeKind(tool)) << rawValue(tool);
}

TEST(EditorModelTest, ThemeColours) {
    EXPECT_EQ(accentColour(VelraEditorCommentTheme::blue), "3086FF");
    EXPECT_EQ(deepColour(VelraEditorCommentTheme::blue), "1C4D94");
    EXPECT_EQ(accentColour(VelraEditorCommentTheme::red), "F1262D");
    EXPECT_EQ(deepColour(VelraEditorCommentTheme::amber), "805A00");
    EXPECT_EQ(deepColour(VelraEditorCommentTheme::green), "176B20");
}

TEST(EditorModelTest, ResizeHandlesFromIntegers) {
    EXPECT_EQ(commentResizeHandle(0), VelraCommentResizeHandle::topLeft);
    EXPECT_EQ(commentResizeHandle(7), VelraCommentResizeHandle::left);
    // Valid numbers run from 0 to 7. Both sides are tried, because an upper bound alone would let
    // -1 through.
    EXPECT_FALSE(commentResizeHandle(8));
    EXPECT_FALSE(commentResizeHandle(-1));
}

TEST(EditorModelTest, MenuSelectionsDifferByKind) {
    const Uuid page = Uuid::generate();
    // The page is the same on both sides, so only the kind can make the selections differ.
    EXPECT_NE((VelraEditorScreenshotMenuSelection{page, VelraEditorScreenshotMenuKind::exportMenu}),
              (VelraEditorScreenshotMenuSelection{page, VelraEditorScreenshotMenuKind::duplicate}));
    EXPECT_EQ((VelraEditorScreenshotMenuSelection{page, VelraEditorScreenshotMenuKind::duplicate}),
              (VelraEditorScreenshotMenuSelection{page, VelraEditorScreenshotMenuKind::duplicate}));
}

TEST(EditorModelTest, ADuplicateHasItsOwnIdAndTheSamePicture) {
    VelraQuickViewerItem a = velra::testing::page(1200, 800, "Session");
    a.fileURL = "/tmp/shot.png";
    const VelraQuickViewerItem d = a.duplicated();
    // Strokes and comments find their page by its id, so a shared id would show the annotations of
    // one page on the other.
    EXPECT_NE(d.id, a.id);
    EXPECT_EQ(d.image, a.image);
    EXPECT_EQ(d.fileURL, a.fileURL);
    EXPECT_EQ(d.sessionTitle, a.sessionTitle);
}

// The fitted size follows the canvas at each editor entry; a stroke keeps its width against the
// screenshot, so an editor opened in a window half as wide draws it half as wide.
TEST(EditorModelTest, StrokeWidthFollowsThePageWidthItWasDrawnAt) {
    VelraEditorStroke s;
    s.lineWidth = 16;
    s.fittedPageWidth = 1000;
    struct Case {
        // The stored width is scaled by the page width over the fitted width: 16 × 500 / 1000 = 8,
        // and 16 × 2000 / 1000 = 32. A page width of 0 gives the stored 16 instead of a stroke of
        // no width.
        double pageWidth, width;
    } cases[] = {{1000, 16}, {500, 8}, {2000, 32}, {0, 16}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(s.lineWidthOnPage(c.pageWidth), c.width) << c.pageWidth;
    s.fittedPageWidth = 0;  // unknown: drawn as stored
    EXPECT_DOUBLE_EQ(s.lineWidthOnPage(500), 16);
}

}  // namespace velra
