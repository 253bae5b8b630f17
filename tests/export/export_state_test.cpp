// The export panel's state on the virtual clock: what an opening sets, the preview task after it,
// the reset after a hide, the kind switch, the pages an export covers and the scroll rule.

#include <glib.h>
#include <gtest/gtest.h>

#include "core/Curves.h"
#include "export/VelraExportPanel.h"
#include "ui/ViewAnimation.h"
#include "viewer/ViewerModeFixture.h"

namespace velra::testing {

namespace {

// v is bound to a viewer owned by m, so m must stay declared first. Time moves only through
// m.at(), which takes a base and an offset in seconds, so 1 and 0.3 mean 1.3.
struct ExportStateTest : ::testing::Test {
    ViewerModeFixture m{{{1600, 1000}, {1600, 1000}, {1600, 1000}}, true, 1};
    VelraQuickViewerView& v = m.view();
};

}  // namespace

TEST_F(ExportStateTest, OpeningSetsTheChoicesAndBuildsThePreviewsLater) {
    // These three lines set up what the opening has to undo: another kind, an open colour picker
    // and a comment with focus.
    v.editorExport().editorExportKind = VelraEditorExportKind::groupedPDF;
    v.editor().isEditorColourPickerVisible = true;
    v.editor().focusedEditorCommentID = Uuid::generate();
    std::optional<Animation> visibility;
    // The animation is current only while the write is being made, so it has to be read inside the
    // observer and not after the toggle.
    v.editorExport().isEditorExportChoiceVisible.observe([&](bool) { visibility = currentViewAnimation(); });

    v.editorExport().toggleExportChoice();
    EXPECT_TRUE(v.editorExport().isEditorExportChoiceVisible.get());
    ASSERT_TRUE(visibility);
    EXPECT_EQ(v.editorExport().editorExportKind.get(), VelraEditorExportKind::separateImages);  // whatever was chosen before
    EXPECT_EQ(v.editorExport().editorExportScope.get(), VelraEditorExportScope::all);
    EXPECT_EQ(v.editor().editorExportPreviewIndex.get(), 1);
    EXPECT_FALSE(v.editor().isEditorColourPickerVisible.get());
    EXPECT_FALSE(v.editor().focusedEditorCommentID.get());
    EXPECT_TRUE(v.editorExport().editorExportCacheTask);

    // 0.47 and 0.49 lie on either side of the delay before the previews are built, which pins it
    // to about 0.48 seconds.
    m.at(0, 0.47);
    EXPECT_TRUE(v.editorExport().editorExportPreviewCache.get().empty());
    m.at(0, 0.49);
    // The handle clears when the delayed task fires, which is earlier than the arrival of the
    // previews.
    EXPECT_FALSE(v.editorExport().editorExportCacheTask);
    // The rebuild runs on a worker; its result lands through the main loop.
    for (int i = 0; i < 500 && v.editorExport().editorExportPreviewCache.get().size() < 3; ++i) {
        g_main_context_iteration(nullptr, false);
        // The worker runs in real time and the virtual clock cannot move it on, so the test really
        // sleeps, for about one second at most.
        g_usleep(2000);
    }
    EXPECT_EQ(v.editorExport().editorExportPreviewCache.get().size(), 3u);  // every page, whatever the scope
}

TEST(ExportStateScopeTest, OnePageOpensOnCurrent) {
    ViewerModeFixture m{{{1600, 1000}}, true};
    m.view().editorExport().toggleExportChoice();
    EXPECT_EQ(m.view().editorExport().editorExportScope.get(), VelraEditorExportScope::current);
    EXPECT_EQ(m.view().editorExport().exportScreenshotsValue(), "Current");
}

TEST_F(ExportStateTest, ClosingWithinTheFirstMomentBuildsNothing) {
    v.editorExport().toggleExportChoice();
    // Well before the preview task is due at about 0.48, so closing now has to cancel it.
    m.at(0, 0.2);
    v.editorExport().toggleExportChoice();
    EXPECT_FALSE(v.editorExport().isEditorExportChoiceVisible.get());
    EXPECT_TRUE(v.editorExport().editorExportKind.get());  // still shown while it slides away
    // The panel was closed at 0.2 and its kind is cleared 0.52 seconds later, at 0.72; the checks
    // at 0.71 and 0.73 stand on either side.
    m.at(0, 0.71);
    EXPECT_TRUE(v.editorExport().editorExportKind.get());
    m.at(0, 0.73);
    EXPECT_FALSE(v.editorExport().editorExportKind.get());
    EXPECT_FALSE(v.editorExport().editorExportDismissTask);
    EXPECT_TRUE(v.isEditorShortcutMonitorEnabled());
    // The clock is now past the time the previews would have been started, so a build that was not
    // cancelled could deliver its result here.
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, false);
    EXPECT_TRUE(v.editorExport().editorExportPreviewCache.get().empty());
}

TEST_F(ExportStateTest, ReopeningWhileHidingKeepsTheKindAndTheCache) {
    v.editorExport().toggleExportChoice();
    // Filled by hand with one entry, which avoids waiting for a worker.
    v.editorExport().editorExportPreviewCache = {{v.editor().editorItems[0].id, v.editor().editorItems[0].image}};
    v.editorExport().switchExportKind(v.editorExport().editorExportKind.get(), VelraEditorExportKind::groupedPDF);
    m.at(0, 1);
    v.editorExport().toggleExportChoice();
    // Closed at 1, so the reset is due at about 1.52. Reopening at 1.3 falls inside the hide.
    m.at(1, 0.3);
    std::vector<std::optional<VelraEditorExportKind>> kinds;
    // Attached only now, so the list leaves out the opening and the switch to PDF.
    v.editorExport().editorExportKind.observe([&](const auto& k) { kinds.push_back(k); });
    v.editorExport().toggleExportChoice();
    m.at(1, 0.6);  // past the old reset
    // The single write is the reopening choosing separate images. An empty value after it would
    // mean the old reset had still fired.
    EXPECT_EQ(kinds, (std::vector<std::optional<VelraEditorExportKind>>{VelraEditorExportKind::separateImages}));
    EXPECT_TRUE(v.editorExport().isEditorExportChoiceVisible.get());
}

TEST_F(ExportStateTest, AWorkingExportCannotBeClosed) {
    v.editorExport().toggleExportChoice();
    // Raised by hand, so the refusal is tested without an export running.
    v.editorExport().isEditorExportWorking = true;
    v.editor().isEditorCommentMenuHovered = true;
    v.editorExport().toggleExportChoice();
    EXPECT_TRUE(v.editorExport().isEditorExportChoiceVisible.get());
    EXPECT_FALSE(v.editor().isEditorCommentMenuHovered.get());  // the menus are still cleared
    // The toggle is refused as far as visibility goes, but it has already cancelled the pending
    // preview task by then.
    EXPECT_TRUE(v.editorExport().editorExportCacheTask.isCancelled());
    v.editorExport().closeExportChoice();
    EXPECT_TRUE(v.editorExport().isEditorExportChoiceVisible.get());
    v.editorExport().isEditorExportWorking = false;
    v.editorExport().closeExportChoice();
    EXPECT_FALSE(v.editorExport().isEditorExportChoiceVisible.get());
}

TEST_F(ExportStateTest, KindSwitches) {
    v.editorExport().toggleExportChoice();
    v.editorExport().editorExportScope = VelraEditorExportScope::current;
    int changes = 0;
    v.editorExport().editorExportKind.observe([&](const auto&) { ++changes; });
    // Switching to the kind already shown must not write at all, since even an equal write would
    // call the observer.
    v.editorExport().switchExportKind(VelraEditorExportKind::separateImages, VelraEditorExportKind::separateImages);
    EXPECT_EQ(changes, 0);

    std::optional<Animation> animation;
    v.editorExport().editorExportKind.observe([&](const auto&) { animation = currentViewAnimation(); });
    v.editorExport().isEditorExportPDFScrolled = true;
    // Going to the PDF puts the scope back to all pages and forgets the scroll state, both of
    // which were set differently just above.
    v.editorExport().switchExportKind(VelraEditorExportKind::separateImages, VelraEditorExportKind::groupedPDF);
    EXPECT_EQ(v.editorExport().editorExportScope.get(), VelraEditorExportScope::all);
    EXPECT_FALSE(v.editorExport().isEditorExportPDFScrolled.get());
    ASSERT_TRUE(animation);
    EXPECT_DOUBLE_EQ(animation->duration, 0.48);
    // The curves are compared by their value at the halfway point.
    EXPECT_DOUBLE_EQ(animation->curve.value(0.5), kSharedEasing.value(0.5));

    v.editorExport().editorExportScope = VelraEditorExportScope::current;  // the PDF may hold the current page only
    v.editorExport().switchExportKind(VelraEditorExportKind::groupedPDF, VelraEditorExportKind::separateImages);
    EXPECT_EQ(v.editorExport().editorExportScope.get(), VelraEditorExportScope::current);
}

TEST_F(ExportStateTest, PagesOfAnExport) {
    // Adds a fourth page to the fixture's three. Comparing identifiers below shows that the export
    // takes the added page, in the editor's order.
    v.editor().editorItems.push_back(v.editor().editorItems[0].duplicated());
    v.editorExport().editorExportScope = VelraEditorExportScope::all;
    ASSERT_EQ(v.editorExport().exportItems().size(), 4u);
    EXPECT_EQ(v.editorExport().exportItems()[3].id, v.editor().editorItems[3].id);
    EXPECT_EQ(v.editorExport().exportScreenshotsValue(), "4 Selected");
    v.editorExport().editorExportScope = VelraEditorExportScope::current;
    // With four pages, 0 and 3 are the first and last valid indexes and give one page. 4 and -1
    // lie just outside and give an empty list, not a neighbouring page.
    for (const auto& [index, count] : std::vector<std::pair<int, std::size_t>>{{0, 1}, {3, 1}, {4, 0}, {-1, 0}}) {
        v.editor().editorExportPreviewIndex = index;
        EXPECT_EQ(v.editorExport().exportItems().size(), count) << index;
    }
}

TEST_F(ExportStateTest, ScrolledOnlyPastOnePointAndWrittenOnlyOnAChange) {
    std::vector<bool> writes;
    std::vector<bool> animated;
    v.editorExport().isEditorExportPDFScrolled.observe([&](bool b) {
        writes.push_back(b);
        animated.push_back(currentViewAnimation().has_value());
    });
    // The calls are made inside an animation on purpose: the flag must be written without one even
    // when the caller has one current.
    withViewAnimation(Animation::easeOut(0.3), [&] {
        // 0, 1 and -1 are not past one point and leave the flag false. 1.5 writes true, 2 and 40
        // change nothing, 0.5 writes false and the last 0 changes nothing, which makes two writes.
        for (double offset : {0.0, 1.0, -1.0, 1.5, 2.0, 40.0, 0.5, 0.0}) v.editorExport().updateExportPDFScrolled(offset);
    });
    EXPECT_EQ(writes, (std::vector<bool>{true, false}));
    EXPECT_EQ(animated, (std::vector<bool>{false, false}));  // they appear and vanish at once
}

TEST(ExportStripTest, HeightFollowsThePagesAspect) {
    struct Case {
        Size page;
        double height;
    };
    // A portrait page gets 304 divided by its aspect plus 52, held between 250 and 430. Square and
    // wider pages get 250; for the square one the formula would have given 356.
    for (const Case& c : std::vector<Case>{{{1600, 1000}, 250},
                                           {{1000, 1000}, 250},
                                           {{500, 1000}, 430},  // 304 / 0.5 + 52 = 660, clamped
                                           {{900, 1000}, 304 / 0.9 + 52},
                                           {{100, 1000}, 430},  // 0.1 counts as 0.25
                                           {{1000, 1}, 250}}) {
        ViewerModeFixture m{{c.page}, true};
        EXPECT_NEAR(m.view().editorExport().exportPreviewHeight(), c.height, 1e-9) << c.page.width << "×" << c.page.height;
    }
    ViewerModeFixture m{{{100, 1000}}, true};
    // There is no page at index 5, so the height falls back to 250, although the one page present
    // would give 430.
    m.view().editor().editorExportPreviewIndex = 5;
    EXPECT_EQ(m.view().editorExport().exportPreviewHeight(), 250);
}

TEST(ExportElasticScroll, TheWheelPastAnEndIsResistedAndTakenOnFromWhereTheContentStands) {
    const double extent = 500;
    double last = 0;
    for (double pulled : {10.0, 100.0, 1000.0, 100000.0}) {
        const double shown = VelraElasticScroller::rubberBand(pulled, extent);
        SCOPED_TRACE(pulled);
        // last starts at zero, so the first round also shows that a pull moves the content at all.
        EXPECT_GT(shown, last);       // further, but
        EXPECT_LT(shown, pulled);     // less than the wheel went,
        EXPECT_LT(shown, extent);     // and never a whole scroller's height
        // Pulling past the other end gives the same distance with the opposite sign.
        EXPECT_DOUBLE_EQ(VelraElasticScroller::rubberBand(-pulled, extent), -shown);
        // A wheel caught mid-spring goes on from what shows, without a jump.
        EXPECT_NEAR(VelraElasticScroller::rubberBand(VelraElasticScroller::pulledFor(shown, extent), extent), shown,
                    1e-6 * extent);
        last = shown;
    }
    // A scroller without height gives no stretch instead of an invalid number.
    EXPECT_EQ(VelraElasticScroller::rubberBand(50, 0), 0);
    EXPECT_EQ(VelraElasticScroller::pulledFor(0, extent), 0);
}

}  // namespace velra::testing
