// The editor toolbar's decisions on the virtual clock: choosing and hovering tools, the cursor
// refresh a new tool asks for, folding to the round button and back, the pens' rise, the colour
// band's shading, and the colour and stroke section's toggles.

#include <gtest/gtest.h>

#include <numeric>

#include "app/FakeShellWindow.h"
#include "ui/ViewAnimation.h"
#include "viewer/VelraEditorToolbarLayout.h"
#include "viewer/ViewerModeFixture.h"

namespace velra::testing {

namespace {

// An editor at rest with its toolbar fully shown, whose cursor refreshes go to `window`.
struct ToolbarFixture : ViewerModeFixture {
    // The frame starts at 100, 100, so the pointer placed at 600, 400 is inside it and the 20, 20
    // of a later test is outside.
    FakeShellWindow window{{100, 100, 1200, 800}};
    ToolbarFixture() : ViewerModeFixture({{1600, 1000}, {1600, 1000}}, true) {
        auto& v = view();
        // The shown state is written directly, so no entry animation has to run on the clock
        // first. Ten is the count the expansion reaches with its last reveal step.
        v.isEditorToolbarVisible = true;
        v.isEditorToolbarExpanded = true;
        v.editorToolbarOffsetX = 0.0;
        v.editorToolbarRevealCount = 10;
        // The callback captures `this`, so the fixture has to stay where it was built: a copy
        // would still hand out the first one's window.
        v.cursorRefreshWindow = [this] { return &window; };
        window.pointAt({600, 400});
    }
};

}  // namespace

TEST(ToolbarTest, ANewToolDropsTheCommentStateAndRefreshesTheCursorOnceAfterwards) {
    ToolbarFixture t;
    auto& v = t.view();
    const Uuid comment = Uuid::generate();
    auto openEverything = [&] {
        v.editor().editorScreenshotMenu = VelraEditorScreenshotMenuSelection{v.editor().editorItems[0].id, VelraEditorScreenshotMenuKind::exportMenu};
        v.editor().isEditorScreenshotMenuHovered = true;
        v.editor().isEditorStrokeMenuVisible = true;
        v.editor().selectedEditorCommentID = comment;
        v.editor().focusedEditorCommentID = comment;
        v.editor().editorCommentMenuID = comment;
        v.editor().isEditorCommentMenuHovered = true;
    };

    openEverything();
    v.selectEditorTool(VelraEditorTool::highlighter);
    EXPECT_EQ(v.editor().selectedEditorTool.get(), VelraEditorTool::highlighter);
    EXPECT_FALSE(v.editor().editorScreenshotMenu.get());
    EXPECT_FALSE(v.editor().isEditorScreenshotMenuHovered.get());
    EXPECT_FALSE(v.editor().isEditorStrokeMenuVisible.get());
    EXPECT_FALSE(v.editor().selectedEditorCommentID.get());
    EXPECT_FALSE(v.editor().focusedEditorCommentID.get());
    EXPECT_FALSE(v.editor().editorCommentMenuID.get());
    EXPECT_FALSE(v.editor().isEditorCommentMenuHovered.get());
    // Posted: the canvas takes the tool's cursor region before the pointer is looked at.
    EXPECT_EQ(t.window.syntheticMotions, 0);
    // The count moves from 0 to 1 only when the due work runs, which shows that the selection
    // itself sends nothing.
    t.clock.runDue();
    EXPECT_EQ(t.window.syntheticMotions, 1);

    // The same tool again closes the menus only.
    openEverything();
    v.selectEditorTool(VelraEditorTool::highlighter);
    EXPECT_FALSE(v.editor().editorScreenshotMenu.get());
    EXPECT_FALSE(v.editor().isEditorStrokeMenuVisible.get());
    EXPECT_EQ(v.editor().selectedEditorCommentID.get(), comment);
    EXPECT_EQ(v.editor().focusedEditorCommentID.get(), comment);
    EXPECT_EQ(v.editor().editorCommentMenuID.get(), comment);
    EXPECT_TRUE(v.editor().isEditorCommentMenuHovered.get());
    // A whole second is run here, not only the work already due, so a delayed refresh would show
    // as well. The count stays at the 1 left by the first selection.
    t.clock.advance(1);
    EXPECT_EQ(t.window.syntheticMotions, 1);
}

TEST(ToolbarTest, TheCursorRefreshStopsOutsideTheWindowAndWithoutOne) {
    ToolbarFixture t;
    auto& v = t.view();
    t.window.pointer = Point{20, 20};  // off the window
    v.selectEditorTool(VelraEditorTool::marker);
    t.clock.runDue();
    EXPECT_EQ(t.window.syntheticMotions, 0);
    // The flag is expected on even though no motion went out: a pointer outside holds back the
    // motion, not the flag.
    EXPECT_TRUE(t.window.acceptsMouseMovedEvents());

    v.cursorRefreshWindow = [] { return nullptr; };
    v.selectEditorTool(VelraEditorTool::blur);
    t.clock.runDue();  // nothing to refresh, nothing fails
    EXPECT_EQ(v.editor().selectedEditorTool.get(), VelraEditorTool::blur);
}

TEST(ToolbarTest, HoverFollowsTheLastEnterAndRaisesPensByTheRule) {
    ToolbarFixture t;
    auto& v = t.view();
    v.selectEditorTool(VelraEditorTool::marker);

    // A leave can arrive after the enter of the next tool. It clears the hover only when it names
    // the tool hovered now, so marker's late leave keeps highlighter, and highlighter's own leave
    // at the end clears it.
    v.setHoveredEditorTool(VelraEditorTool::marker, true);
    v.setHoveredEditorTool(VelraEditorTool::highlighter, true);
    v.setHoveredEditorTool(VelraEditorTool::marker, false);  // left after the pointer entered another
    EXPECT_EQ(v.hoveredEditorTool.get(), VelraEditorTool::highlighter);

    const struct {
        VelraEditorTool pen;
        double offset;
    } pens[] = {
        {VelraEditorTool::marker, 18},       // selected, hovered or not
        {VelraEditorTool::highlighter, 30},  // hovered
        {VelraEditorTool::blur, 38},
        {VelraEditorTool::comment, 38},
    };
    for (const auto& row : pens)
        EXPECT_DOUBLE_EQ(editorPenOffset(row.pen, v.editor().selectedEditorTool.get(), v.hoveredEditorTool.get()), row.offset)
            << rawValue(row.pen);
    // Selected and hovered at once, marker stays at 18 rather than taking the hover's 30, so
    // selection wins.
    EXPECT_DOUBLE_EQ(editorPenOffset(VelraEditorTool::marker, VelraEditorTool::marker, VelraEditorTool::marker), 18);

    v.setHoveredEditorTool(VelraEditorTool::highlighter, false);
    EXPECT_FALSE(v.hoveredEditorTool.get());
}

TEST(ToolbarTest, CollapseFoldsTheSectionsThenNarrowsAndExpandRevealsThemOneByOne) {
    ToolbarFixture t;
    auto& v = t.view();
    v.hoveredEditorTool = VelraEditorTool::blur;
    std::vector<double> expandedAnimations;
    // The observer runs inside the change, while the animation around it is still current, so the
    // log holds that change's duration, or 0 when it is not animated.
    v.isEditorToolbarExpanded.observe([&](bool) {
        expandedAnimations.push_back(currentViewAnimation() ? currentViewAnimation()->duration : 0);
    });

    const double t0 = t.clock.now();
    v.toggleEditorToolbarExpansion();
    v.toggleEditorToolbarExpansion();  // a second press while it runs does nothing
    t.clock.runDue();
    // The sections fold and the hover clears with the first due work, yet the flag stays true
    // until about 0.28 s; the checks at 0.27 and 0.29 enclose that step.
    EXPECT_EQ(v.editorToolbarRevealCount.get(), 0);
    EXPECT_FALSE(v.hoveredEditorTool.get());
    EXPECT_TRUE(v.isEditorToolbarExpanded.get());
    t.at(t0, 0.27);
    EXPECT_TRUE(v.isEditorToolbarExpanded.get());
    t.at(t0, 0.29);
    EXPECT_FALSE(v.isEditorToolbarExpanded.get());
    EXPECT_FALSE(v.editorTransitionTask);
    ASSERT_EQ(expandedAnimations.size(), 1u);
    EXPECT_DOUBLE_EQ(expandedAnimations[0], 0.76);

    const double t1 = t.clock.now();
    // Expanding runs in the opposite order: the flag turns true with the first due work, and the
    // reveal starts only after 0.22 s.
    v.toggleEditorToolbarExpansion();
    t.clock.runDue();
    EXPECT_TRUE(v.isEditorToolbarExpanded.get());
    EXPECT_DOUBLE_EQ(expandedAnimations.back(), 0.82);
    t.at(t1, 0.21);
    EXPECT_EQ(v.editorToolbarRevealCount.get(), 0);
    for (int k = 1; k <= 10; ++k) {
        // Step k is due at 0.22 + (k - 1) * 0.088 s: 0.22 for the first, 0.308 for the second,
        // 1.012 for the tenth. The extra millisecond puts the clock just past the step, clear of
        // rounding.
        t.at(t1, 0.22 + (k - 1) * 0.088 + 0.001);
        EXPECT_EQ(v.editorToolbarRevealCount.get(), k) << k;
    }
    EXPECT_TRUE(v.editorTransitionTask);  // until the pause after the tenth step
    // The tenth step is followed by one more pause of 0.088 s, so the task ends at 1.1 s and not
    // at 1.012 s.
    t.at(t1, 0.22 + 10 * 0.088 + 0.001);
    EXPECT_FALSE(v.editorTransitionTask);
}

TEST(ToolbarTest, TheRoundButtonIsInertInQuickLookAndWhileAnotherSequenceRuns) {
    ViewerModeFixture m;  // Quick Look
    auto& v = m.view();
    v.toggleEditorToolbarExpansion();
    // Two seconds outlast a whole expansion, which takes 1.1 s, so one started by this press would
    // have left the flag true.
    m.clock.advance(2);
    EXPECT_FALSE(v.isEditorToolbarExpanded.get());
    EXPECT_FALSE(v.editorTransitionTask);

    v.enterEditorMode();
    m.clock.advance(1.0);  // widening
    // Required rather than expected: with no sequence running, the next press would be a valid
    // collapse and the checks after it would prove nothing.
    ASSERT_TRUE(v.editorTransitionTask);
    v.toggleEditorToolbarExpansion();
    // A collapse would have zeroed the reveal count at once and cleared the flag at about 0.28 s,
    // so 0.3 s is long enough for an accepted press to show.
    m.clock.advance(0.3);
    EXPECT_TRUE(v.isEditorToolbarExpanded.get());
    EXPECT_GT(v.editorToolbarRevealCount.get(), 0);
}

TEST(ToolbarTest, TheRowAddsUpAndTheLabelsSitOverTheirControls) {
    // The start value is 0.0 because std::accumulate sums in the type of its start value; an
    // integer 0 would cut off the fraction after each addition.
    const double widths = std::accumulate(kEditorToolbarSections.begin(), kEditorToolbarSections.end(), 0.0,
                                          [](double sum, const auto& s) { return sum + s.width; });
    // Spacers: 4, 10, five of 14 around the dividers, 4.
    EXPECT_DOUBLE_EQ(widths + 4 + 10 + 14 * 5 + 4, kEditorToolbarWidth);
    const auto& history = editorToolbarSection(VelraEditorToolbarSection::history);
    EXPECT_DOUBLE_EQ(history.x + history.width + 4, kEditorToolbarWidth);

    for (VelraEditorTool pen : kEditorPenTools) {
        const Rect f = editorPenFrame(pen);
        EXPECT_DOUBLE_EQ(f.midX(), editorToolInfo(pen).labelCentre.x) << rawValue(pen);
        EXPECT_LT(editorToolInfo(pen).labelCentre.y + 12, 0) << "above the toolbar's frame";
    }
    const auto& move = editorToolbarSection(VelraEditorToolbarSection::move);
    EXPECT_DOUBLE_EQ(move.x + move.width / 2, editorToolInfo(VelraEditorTool::move).labelCentre.x);
    // The pens' labels clear the whole frame, while move's label only has to clear the bar, which
    // takes up the lowest part of the frame.
    EXPECT_LT(editorToolInfo(VelraEditorTool::move).labelCentre.y + 12, kEditorToolbarHeight - kEditorToolbarBarHeight);
}

TEST(ToolbarTest, TheBandShadingLightensForDarkColours) {
    // Darkness is 0 at brightness 0.55 as well as at 1.0, so both rows share their opacities. At
    // 0.0 it is 1: the outer stops weaken (0.48 to 0.33, 0.52 to 0.37) while the two white ones
    // strengthen (0.09 to 0.26, 0 to 0.04).
    const struct {
        double brightness;
        double darkness;
        double opacities[6];
    } table[] = {
        {1.0, 0, {0.48, 0.21, 0.09, 0, 0.2, 0.52}},
        {0.55, 0, {0.48, 0.21, 0.09, 0, 0.2, 0.52}},
        {0.0, 1, {0.33, 0.12, 0.26, 0.04, 0.13, 0.37}},
    };
    const double locations[] = {0, 0.18, 0.43, 0.57, 0.82, 1};
    const bool whites[] = {false, false, true, true, false, false};
    for (const auto& row : table) {
        EXPECT_DOUBLE_EQ(editorPenBandDarkness(row.brightness), row.darkness);
        const auto stops = editorPenBandShadingStops(row.brightness);
        // The stop's number indexes locations, whites and the row's opacities alike, so a change
        // in the count or order of stops has to be made in all three.
        for (std::size_t i = 0; i < stops.size(); ++i) {
            EXPECT_DOUBLE_EQ(stops[i].location, locations[i]);
            EXPECT_EQ(stops[i].white, whites[i]);
            EXPECT_NEAR(stops[i].opacity, row.opacities[i], 1e-12) << "brightness " << row.brightness << " stop " << i;
        }
    }
    EXPECT_EQ(editorPenBandSize(VelraEditorTool::marker), (Size{14, 15.8}));
    EXPECT_EQ(editorPenBandSize(VelraEditorTool::highlighter), (Size{16, 16.2}));
    EXPECT_FALSE(editorPenBandSize(VelraEditorTool::blur));
    EXPECT_FALSE(editorPenBandSize(VelraEditorTool::comment));
}

TEST(ToolbarTest, PickerAndPopoverNeverOpenTogetherFromTheSection) {
    ToolbarFixture t;
    auto& v = t.view();
    std::vector<std::pair<bool, double>> picker, popover;  // value, animation seconds (0: none)
    // Each observer keeps a reference to the log it was made with, so one helper fills both lists,
    // and back() is the latest change of that flag.
    auto record = [](auto& log) {
        return [&log](bool value) { log.push_back({value, currentViewAnimation() ? currentViewAnimation()->duration : 0}); };
    };
    v.editor().isEditorColourPickerVisible.observe(record(picker));
    v.editor().isEditorStrokeMenuVisible.observe(record(popover));

    v.toggleStrokeWidthPopover();
    EXPECT_EQ(popover.back(), (std::pair<bool, double>{true, 0.18}));
    // "Fill colour" with the popover open: the popover goes at once, the picker fades in.
    v.toggleColourPicker();
    EXPECT_EQ(popover.back(), (std::pair<bool, double>{false, 0}));
    EXPECT_EQ(picker.back(), (std::pair<bool, double>{true, 0.18}));
    // "Stroke width" with the picker open: one click closes it (0.16 s) and opens the popover.
    v.toggleStrokeWidthPopover();
    EXPECT_EQ(picker.back(), (std::pair<bool, double>{false, 0.16}));
    EXPECT_EQ(popover.back(), (std::pair<bool, double>{true, 0.18}));
    v.toggleStrokeWidthPopover();
    EXPECT_FALSE(v.editor().isEditorStrokeMenuVisible.get());
    EXPECT_FALSE(v.editor().isEditorColourPickerVisible.get());
    v.toggleColourPicker();
    v.toggleColourPicker();
    EXPECT_FALSE(v.editor().isEditorColourPickerVisible.get());
}

}  // namespace velra::testing
