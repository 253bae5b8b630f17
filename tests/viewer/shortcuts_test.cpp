// What each editor shortcut does in each mode; the arrows run the real screenshot change.

#include <gtest/gtest.h>

#include "viewer/ViewerModeFixture.h"

namespace velra::testing {

namespace {

using S = VelraEditorShortcut;

// A viewer of three screenshots with one stroke drawn and undone once, in the given mode.
struct ShortcutViewer : ViewerModeFixture {
    // The base fixture opens the viewer in the given mode and page. The body then builds a history
    // on page 0 and puts back everything it changed on the way, so a test sees only the strokes
    // and the two depths.
    explicit ShortcutViewer(bool editor, int start) : ViewerModeFixture({{1600, 1000}, {1600, 1000}, {1600, 1000}}, editor, start) {
        auto& v = view();
        const bool mode = v.editor().isEditorMode.get();
        // The strokes are drawn with the marker in editor mode even for a Quick Look case, so the
        // wanted mode is kept in `mode` and restored below.
        v.editor().isEditorMode = true;
        v.editor().selectedEditorTool = VelraEditorTool::marker;
        f.drag(0, {10, 10}, {{80, 60}});
        f.drag(0, {20, 20}, {{90, 70}});
        // Two strokes and one undo leave one step on each side: undo then gives depths 0 and 2,
        // redo gives 2 and 0, and a shortcut that does nothing leaves 1 and 1.
        v.editor().undoEditorAction();
        v.editor().selectedEditorTool = VelraEditorTool::move;
        v.editor().isEditorMode = mode;
        v.editor().selectedIndex = start;  // drawing selected the page drawn on
        // Reports made during the setup are dropped, so the list holds just what the shortcut
        // under test causes.
        f.reportedIndexes.clear();
    }
};

}  // namespace

TEST(ShortcutsTest, EachShortcutActsOnlyInItsMode) {
    // Each row gives the whole outcome, the unchanged parts included, so a shortcut that also
    // touches the history, the tool or the page fails its row.
    struct Case {
        const char* name;
        bool editor;
        int start;
        S shortcut;
        std::vector<int> reported;  // the screenshots the change reported
        int undoDepth, redoDepth;
        VelraEditorTool tool;
    };
    const Case cases[] = {
        {"next in Quick Look", false, 1, S::nextScreenshot, {2}, 1, 1, VelraEditorTool::move},
        {"previous in Quick Look", false, 1, S::previousScreenshot, {0}, 1, 1, VelraEditorTool::move},
        {"no wrap past the last", false, 2, S::nextScreenshot, {}, 1, 1, VelraEditorTool::move},
        {"no wrap before the first", false, 0, S::previousScreenshot, {}, 1, 1, VelraEditorTool::move},
        {"arrows never move between pages in the editor", true, 1, S::nextScreenshot, {}, 1, 1, VelraEditorTool::move},
        {"undo in the editor", true, 0, S::undo, {}, 0, 2, VelraEditorTool::move},
        {"redo in the editor", true, 0, S::redo, {}, 2, 0, VelraEditorTool::move},
        {"undo swallowed in Quick Look", false, 0, S::undo, {}, 1, 1, VelraEditorTool::move},
        {"redo swallowed in Quick Look", false, 0, S::redo, {}, 1, 1, VelraEditorTool::move},
        {"marker", true, 0, S::marker, {}, 1, 1, VelraEditorTool::marker},
        {"highlighter", true, 0, S::highlighter, {}, 1, 1, VelraEditorTool::highlighter},
        {"blur", true, 0, S::blur, {}, 1, 1, VelraEditorTool::blur},
        {"comment", true, 0, S::comment, {}, 1, 1, VelraEditorTool::comment},
        {"arrow", true, 0, S::arrow, {}, 1, 1, VelraEditorTool::arrow},
        {"tools not in Quick Look", false, 0, S::marker, {}, 1, 1, VelraEditorTool::move},
    };
    for (const auto& c : cases) {
        // A new viewer for each row keeps one shortcut's effect on the history or tool out of the
        // next.
        ShortcutViewer viewer(c.editor, c.start);
        auto& v = viewer.view();
        v.handleEditorShortcut(c.shortcut);
        // The screenshot change runs on the fixture's clock; the index is reported only once time
        // has been moved on far enough.
        viewer.clock.advance(1);
        EXPECT_EQ(viewer.f.reportedIndexes, c.reported) << c.name;
        EXPECT_EQ(v.editor().editorUndoDepth.get(), c.undoDepth) << c.name;
        EXPECT_EQ(v.editor().editorRedoDepth.get(), c.redoDepth) << c.name;
        EXPECT_EQ(v.editor().selectedEditorTool.get(), c.tool) << c.name;
    }
}

TEST(ShortcutsTest, ArrowsWaitForTheRunningScreenshotChange) {
    // A second press while the change runs, and one in the same turn before it begins.
    for (const bool sameTurn : {false, true}) {
        ShortcutViewer viewer(false, 0);
        auto& v = viewer.view();
        v.handleEditorShortcut(S::nextScreenshot);
        // After 0.1 the first change is still under way. When sameTurn is true the clock stands
        // still between the two presses.
        if (!sameTurn) viewer.clock.advance(0.1);
        v.handleEditorShortcut(S::nextScreenshot);
        viewer.clock.advance(1);
        // Starting at page 0 of three, a second press that was obeyed or queued would end on 2.
        // Index 1 with a single report shows that it was dropped.
        EXPECT_EQ(v.editor().selectedIndex.get(), 1) << sameTurn;
        EXPECT_EQ(viewer.f.reportedIndexes, std::vector<int>{1}) << sameTurn;
    }
}

TEST(ShortcutsTest, PickingAToolClosesTheMenusAndClearsTheCommentFocus) {
    ShortcutViewer viewer(true, 0);
    auto& v = viewer.view();
    // Only the ID is made, with no comment behind it: the test follows the selection and focus
    // fields alone.
    const Uuid comment = Uuid::generate();
    v.editor().editorScreenshotMenu = VelraEditorScreenshotMenuSelection{v.editor().editorItems[0].id, VelraEditorScreenshotMenuKind::exportMenu};
    v.editor().isEditorStrokeMenuVisible = true;
    v.editor().selectedEditorCommentID = comment;
    v.editor().focusedEditorCommentID = comment;
    v.handleEditorShortcut(S::move);  // already the tool: only the menus close
    EXPECT_FALSE(v.editor().editorScreenshotMenu.get());
    EXPECT_FALSE(v.editor().isEditorStrokeMenuVisible.get());
    EXPECT_EQ(v.editor().selectedEditorCommentID.get(), comment);
    // This is a real change of tool, from move to comment, so both IDs are cleared, although the
    // new tool is the comment tool itself.
    v.handleEditorShortcut(S::comment);
    EXPECT_FALSE(v.editor().selectedEditorCommentID.get());
    EXPECT_FALSE(v.editor().focusedEditorCommentID.get());
}

TEST(ShortcutsTest, TheMonitorListensOnlyWhileNoExportPanelIsShownOrLeaving) {
    ShortcutViewer viewer(true, 0);
    auto& v = viewer.view();
    EXPECT_TRUE(v.isEditorShortcutMonitorEnabled());
    // The panel's state is held in two fields, the visible flag and the kind. Either one being set
    // is enough to keep the monitor off, so the test clears them one at a time.
    v.editorExport().isEditorExportChoiceVisible = true;
    v.editorExport().editorExportKind = VelraEditorExportKind::groupedPDF;
    EXPECT_FALSE(v.isEditorShortcutMonitorEnabled());
    v.editorExport().isEditorExportChoiceVisible = false;  // sliding away, kind not reset yet
    EXPECT_FALSE(v.isEditorShortcutMonitorEnabled());
    v.editorExport().editorExportKind = std::nullopt;
    EXPECT_TRUE(v.isEditorShortcutMonitorEnabled());
}

}  // namespace velra::testing
