#include <gtest/gtest.h>

#include <thread>

#include "account/AccountRecords.h"
#include "core/Scheduler.h"
#include "core/Text.h"
#include "core/UserDefaults.h"
#include "editor/CommentGeometry.h"
#include "editor/VelraDuplicateCommentTip.h"
#include "editor/ViewerFixture.h"

namespace velra {

using velra::testing::ViewerFixture;

namespace {

constexpr Size kPage{800, 500};  // the fixture's fitted page

VelraEditorComment commentAt(Rect pagePoints, Size page = kPage, std::string text = {}) {
    VelraEditorComment c;
    c.id = Uuid::generate();
    c.normalisedRect = {pagePoints.x / page.width, pagePoints.y / page.height, pagePoints.width / page.width,
                        pagePoints.height / page.height};
    c.text = std::move(text);
    return c;
}

// A listed comment on page 0 of the fixture, made by dragging it out.
Uuid listedComment(ViewerFixture& f, Point at = {100, 100}) {
    f.view->editor().selectedEditorTool = VelraEditorTool::comment;
    f.newComment(0, at);
    return f.view->editor().editorComments.back().id;
}

void expectNear(const Rect& got, const Rect& want, const std::string& name = {}) {
    EXPECT_NEAR(got.x, want.x, 1e-9) << name;
    EXPECT_NEAR(got.y, want.y, 1e-9) << name;
    EXPECT_NEAR(got.width, want.width, 1e-9) << name;
    EXPECT_NEAR(got.height, want.height, 1e-9) << name;
}

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

TEST(CommentGeometry, AnEmptyCardIsMeasuredOnThePlaceholder) {
    EXPECT_EQ(commentTextAreaHeight(""), 34);
    EXPECT_EQ(commentCardHeight(""), 68);
    EXPECT_EQ(commentTextHeight(""), commentTextHeight(kCommentPlaceholder));
    // More lines make a taller card; a line that wraps does too.
    EXPECT_GT(commentCardHeight("one\ntwo\nthree"), 68);
    EXPECT_GT(commentCardHeight(repeated("word ", 60)), commentCardHeight("word"));
}

// The measure serves the export's worker too: the same answers off the main thread.
TEST(CommentGeometry, TheMeasureAgreesAcrossThreads) {
    const std::string text = repeated("Lorem ipsum dolor ", 20);
    const double here = commentTextHeight(text);
    double there = 0, fresh = 0;
    std::thread([&] {
        there = commentTextHeight(text);
        fresh = commentTextHeight(text + "!");
    }).join();
    EXPECT_EQ(here, there);
    EXPECT_EQ(fresh, commentTextHeight(text + "!"));
}

TEST(CommentGeometry, CardPlacement) {
    const struct Case {
        const char* name;
        Rect marker;
        double zoom, offset;
        Size page;
        Rect card;
    } cases[] = {
        // Right of the marker, centred on its centre line.
        {"right", {100, 100, 40, 30}, 1, 0, kPage, {148, 81, 247, 68}},
        // Past the right edge: on the left, even beyond the page's left edge.
        {"left", {560, 100, 40, 30}, 1, 0, kPage, {305, 81, 247, 68}},
        {"left beyond", {100, 100, 560, 30}, 1, 0, kPage, {-155, 81, 247, 68}},
        // Sizes constant on screen: at zoom 2, half the page points.
        {"zoom 2", {100, 100, 40, 30}, 2, 0, kPage, {144, 98, 123.5, 34}},
        // A large offset stops where the card, less its inset, still overlaps the marker band:
        // highTop = maxY(M) - im - ic = 130 - 11 - 8.
        {"offset down", {100, 100, 40, 30}, 1, 0.5, kPage, {148, 111, 247, 68}},
        // lowTop = minY(M) + im - K + ic = 100 + 11 - 68 + 8.
        {"offset up", {100, 100, 40, 30}, 1, -0.5, kPage, {148, 51, 247, 68}},
        // Near the bottom: the card's bottom stays 10 points above the page's.
        {"bottom margin", {100, 470, 40, 30}, 1, 0, kPage, {148, 422, 247, 68}},
        // A page shorter than the card puts its top at 0.
        {"short page", {10, 10, 40, 20}, 1, 0, {800, 40}, {58, 0, 247, 68}},
    };
    for (const auto& c : cases) {
        VelraEditorComment comment = commentAt(c.marker, c.page);
        comment.normalisedCardYOffset = c.offset;
        expectNear(commentCardFrame(comment, c.page, commentScale(c.zoom)), c.card, c.name);
    }
}

TEST(CommentGeometry, Connector) {
    const Rect m{100, 100, 40, 30};
    VelraEditorComment comment = commentAt(m);
    const CommentConnector right = commentConnector(m, commentCardFrame(comment, kPage, 1), 1);
    EXPECT_EQ(right.u, 140);
    EXPECT_EQ(right.v, 148);
    EXPECT_EQ(right.y, 115);  // the shared centre line
    EXPECT_TRUE(right.isShown());
    // The grab strip is at least 18 points on screen wide.
    EXPECT_EQ(right.grabStrip(1).width, 18);
    // At zoom 20 the gap is 0.4 page points: no connector, nothing to drag.
    const double s = commentScale(20);
    EXPECT_FALSE(commentConnector(m, commentCardFrame(comment, kPage, s), s).isShown());
    // A card moved down meets the connector where both bands overlap.
    comment.normalisedCardYOffset = 1;
    const Rect low = commentCardFrame(comment, kPage, 1);
    EXPECT_EQ(commentConnectorY(m, low, 1), std::min(low.maxY() - 8, m.maxY() - 11));
}

TEST(CommentGeometry, ResizeHandles) {
    const Rect m{100, 100, 40, 30};
    const Rect corner = commentResizeHandleFrame(VelraCommentResizeHandle::bottomRight, m, 1);
    EXPECT_EQ(corner, (Rect{129, 119, 22, 22}));
    EXPECT_EQ(commentResizeHandleFrame(VelraCommentResizeHandle::top, m, 1), (Rect{111, 91, 18, 18}));
    EXPECT_EQ(commentResizeHandleFrame(VelraCommentResizeHandle::left, m, 0.5), (Rect{95.5, 105.5, 9, 19}));
}

TEST(CommentBindings, TextIsAcceptedUntilTheCardWouldPassThePageBottom) {
    ViewerFixture f;
    auto& v = *f.view;
    // A marker low on the page: its card stands against the bottom margin already.
    const Uuid id = listedComment(f, {100, 420});
    auto text = v.editor().commentTextBinding(id, kPage);
    text.set("Short");
    EXPECT_EQ(text.get(), "Short");
    EXPECT_FALSE(v.editor().pendingEmptyEditorCommentID);  // no longer empty
    // Three more lines would push the card past the margin: refused, nothing changes.
    text.set("Short\n\n\n\n");
    EXPECT_EQ(text.get(), "Short");

    // A marker high on the page has room for many lines, but not for unlimited ones.
    const Uuid high = listedComment(f, {400, 10});
    auto highText = v.editor().commentTextBinding(high, kPage);
    highText.set(repeated("line\n", 10));
    EXPECT_EQ(highText.get(), repeated("line\n", 10));
    highText.set(repeated("line\n", 40));
    EXPECT_EQ(highText.get(), repeated("line\n", 10));
    EXPECT_TRUE(v.editor().commentAcceptsText("x", high, kPage));  // shrinking is always allowed

    // A card already below the limit (the zoom went down) may stay at its height or shrink.
    v.editor().committedZoom = 0.25;
    EXPECT_TRUE(v.editor().commentAcceptsText(repeated("line\n", 10), high, kPage));
    EXPECT_FALSE(v.editor().commentAcceptsText(repeated("line\n", 11), high, kPage));

    // Unknown comments and pages without height accept anything; their setters do nothing.
    EXPECT_TRUE(v.editor().commentAcceptsText("x", Uuid::generate(), kPage));
    EXPECT_TRUE(v.editor().commentAcceptsText(repeated("line\n", 99), id, {800, 0}));
    v.editor().commentTextBinding(Uuid::generate(), kPage).set("ghost");
    EXPECT_EQ(v.editor().commentTextBinding(Uuid::generate(), kPage).get(), "");
}

TEST(CommentBindings, TheActiveCommentsTextChangesWithoutASave) {
    ViewerFixture f;
    auto& v = *f.view;
    v.editor().selectedEditorTool = VelraEditorTool::comment;
    const auto item = v.editor().editorItems[0];
    v.editor().handleCanvasDrag({{10, 10}, {60, 60}}, item, kPage);
    ASSERT_TRUE(v.editor().activeEditorComment);
    const Uuid id = v.editor().activeEditorComment->id;
    v.editor().commentTextBinding(id, kPage).set("draft");
    EXPECT_EQ(v.editor().activeEditorComment->text, "draft");
    EXPECT_TRUE(f.store.progress(f.sessionID).comments.empty());
}

TEST(CommentBindings, FocusSelectsAndLosingItClearsOnlyItsOwn) {
    ViewerFixture f;
    auto& v = *f.view;
    const Uuid a = listedComment(f, {100, 100}), b = listedComment(f, {100, 300});
    v.editor().focusedEditorCommentID = std::nullopt;
    v.editor().commentFocusBinding(a).set(true);
    EXPECT_EQ(v.editor().selectedEditorCommentID.get(), a);
    EXPECT_EQ(v.editor().focusedEditorCommentID.get(), a);
    EXPECT_TRUE(v.editor().commentFocusBinding(a).get());
    v.editor().commentFocusBinding(b).set(false);  // b does not hold the focus: nothing
    EXPECT_EQ(v.editor().focusedEditorCommentID.get(), a);
    v.editor().commentFocusBinding(a).set(false);
    EXPECT_FALSE(v.editor().focusedEditorCommentID.get());
    EXPECT_EQ(v.editor().selectedEditorCommentID.get(), a);
}

// Titles keep 48 user-perceived characters, whatever their bytes or code points.
TEST(CommentBindings, TitlesKeep48Characters) {
    const std::string flag = "\U0001F1EB\U0001F1F7";                                      // two code points
    const std::string family = "\U0001F469\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";  // seven
    const std::string accented = "e\u0301\u0323";                                          // three
    const struct {
        std::string typed, kept;
    } cases[] = {
        {repeated(flag, 60), repeated(flag, 48)},
        {repeated(family, 50), repeated(family, 48)},
        {repeated(accented, 49), repeated(accented, 48)},
        {repeated("a", 48), repeated("a", 48)},
        {"", ""},
    };
    ViewerFixture f;
    auto& v = *f.view;
    const Uuid id = listedComment(f);
    for (const auto& c : cases) {
        v.editor().commentTitleBinding(id).set(c.typed);
        EXPECT_EQ(v.editor().commentTitleBinding(id).get(), c.kept) << c.typed;
        EXPECT_EQ(text::graphemeCount(v.editor().editorComments.back().title), text::graphemeCount(c.kept));
    }
    EXPECT_EQ(f.store.progress(f.sessionID).comments.back().title, "");  // saved each time
    v.editor().commentThemeBinding(id).set(VelraEditorCommentTheme::amber);
    EXPECT_EQ(f.store.progress(f.sessionID).comments.back().theme, VelraEditorCommentTheme::amber);
    EXPECT_EQ(v.editor().commentThemeBinding(Uuid::generate()).get(), VelraEditorCommentTheme::blue);
    v.editor().commentTitleBinding(Uuid::generate()).set("ghost");  // nothing happens
}

TEST(CommentMenu, TheOptionsButtonTogglesItsMenuAndClosesThePageMenu) {
    ViewerFixture f;
    auto& v = *f.view;
    const Uuid id = listedComment(f);
    v.editor().editorScreenshotMenu = VelraEditorScreenshotMenuSelection{v.editor().editorItems[0].id, VelraEditorScreenshotMenuKind::duplicate};
    v.editor().isEditorScreenshotMenuHovered = true;
    v.editor().isEditorCommentMenuHovered = true;
    v.editor().toggleCommentMenu(id);
    EXPECT_EQ(v.editor().editorCommentMenuID.get(), id);
    EXPECT_FALSE(v.editor().focusedEditorCommentID.get());
    EXPECT_EQ(v.editor().selectedEditorCommentID.get(), id);
    EXPECT_FALSE(v.editor().editorScreenshotMenu.get());
    EXPECT_FALSE(v.editor().isEditorScreenshotMenuHovered.get());
    EXPECT_FALSE(v.editor().isEditorCommentMenuHovered.get());
    v.editor().toggleCommentMenu(id);
    EXPECT_FALSE(v.editor().editorCommentMenuID.get());
}

TEST(CommentMenu, DeleteComment) {
    ViewerFixture f;
    auto& v = *f.view;
    const Uuid keep = listedComment(f, {100, 300});
    const Uuid id = listedComment(f, {100, 100});
    v.editor().commentTextBinding(keep, kPage).set("kept");
    v.editor().undoEditorAction();  // a comment waits in the redo lists
    ASSERT_EQ(v.editor().editorRedoComments.size(), 1u);
    v.editor().redoEditorAction();
    v.editor().selectedEditorTool = VelraEditorTool::marker;
    f.drag(0, {300, 300}, {{320, 320}});
    v.editor().undoEditorAction();  // and a stroke
    ASSERT_EQ(v.editor().editorRedoStrokes.size(), 1u);
    v.editor().toggleCommentMenu(id);
    v.editor().isEditorCommentMenuHovered = true;
    v.editor().focusedEditorCommentID = id;
    v.editor().pendingEmptyEditorCommentID = id;

    v.editor().deleteComment(id);
    EXPECT_EQ(v.editor().editorComments.size(), 1u);
    EXPECT_TRUE(v.editor().editorRedoStrokes.empty());
    EXPECT_TRUE(v.editor().editorRedoActions.empty());
    ASSERT_EQ(v.editor().editorRedoComments.size(), 1u);
    EXPECT_EQ(v.editor().editorRedoComments[0].id, id);
    EXPECT_EQ(v.editor().editorUndoActions.back(), VelraEditorHistoryAction::deleteComment(id));
    EXPECT_FALSE(v.editor().selectedEditorCommentID.get());
    EXPECT_FALSE(v.editor().focusedEditorCommentID.get());
    EXPECT_FALSE(v.editor().pendingEmptyEditorCommentID);
    EXPECT_FALSE(v.editor().editorCommentMenuID.get());
    EXPECT_FALSE(v.editor().isEditorCommentMenuHovered.get());
    EXPECT_EQ(f.store.progress(f.sessionID).comments.size(), 1u);
    EXPECT_EQ(v.editor().editorUndoDepth.get(), int(v.editor().editorUndoActions.size()));

    v.editor().undoEditorAction();  // undo brings it back
    EXPECT_EQ(v.editor().editorComments.size(), 2u);
    const auto before = v.editor().editorUndoActions;
    v.editor().deleteComment(Uuid::generate());  // unknown: nothing
    EXPECT_EQ(v.editor().editorUndoActions, before);
}

// Translations are window points from the drag's start; minimums are 32 × 24 points on screen.
TEST(CommentResize, Table) {
    const struct Case {
        const char* name;
        VelraCommentResizeHandle handle;
        double zoom;
        Size page;
        Rect start;  // page points
        Size drag;   // window points
        Rect result; // page points
    } cases[] = {
        {"right edge grows", VelraCommentResizeHandle::right, 1, kPage, {100, 100, 40, 30}, {60, 0}, {100, 100, 100, 30}},
        {"zoom 2 halves the move", VelraCommentResizeHandle::right, 2, kPage, {100, 100, 40, 30}, {60, 0}, {100, 100, 70, 30}},
        {"left past right stops 32 short", VelraCommentResizeHandle::left, 1, kPage, {100, 100, 40, 30}, {500, 0}, {108, 100, 32, 30}},
        {"left past the page stops at 0", VelraCommentResizeHandle::topLeft, 1, kPage, {100, 100, 40, 30}, {-500, -500}, {0, 0, 140, 130}},
        {"right past the page stops at 1", VelraCommentResizeHandle::bottomRight, 1, kPage, {700, 400, 40, 30}, {500, 500}, {700, 400, 100, 100}},
        {"zoom 2 minimum", VelraCommentResizeHandle::bottomRight, 2, kPage, {100, 100, 40, 30}, {-500, -500}, {100, 100, 16, 12}},
        {"zoom 4 minimum", VelraCommentResizeHandle::topRight, 4, kPage, {100, 100, 40, 30}, {-500, 500}, {100, 124, 8, 6}},
        // A page narrower than the minimum on screen: the marker takes the page's whole width and
        // stays on it.
        {"narrow page, left edge", VelraCommentResizeHandle::left, 1, {20, 500}, {5, 100, 10, 30}, {3, 0}, {0, 100, 20, 30}},
        {"narrow page, right edge", VelraCommentResizeHandle::right, 1, {20, 500}, {5, 100, 10, 30}, {-3, 0}, {0, 100, 20, 30}},
        {"short page, bottom edge", VelraCommentResizeHandle::bottom, 1, {800, 10}, {100, 2, 40, 5}, {0, 100}, {100, 0, 40, 10}},
    };
    for (const auto& c : cases) {
        ViewerFixture f;
        auto& v = *f.view;
        v.editor().committedZoom = c.zoom;
        VelraEditorComment comment = commentAt(c.start, c.page);
        v.editor().editorComments.push_back(comment);
        v.editor().focusedEditorCommentID = comment.id;
        // The drag comes in steps; each is measured from the start, never accumulated.
        v.editor().updateCommentResize(comment.id, c.handle, {c.drag.width / 2, c.drag.height / 2}, c.page);
        v.editor().updateCommentResize(comment.id, c.handle, c.drag, c.page);
        expectNear(commentMarkerRect(v.editor().editorComments[0].normalisedRect, c.page), c.result, c.name);
        const Rect& n = v.editor().editorComments[0].normalisedRect;
        EXPECT_TRUE(n.minX() >= 0 && n.minY() >= 0 && n.maxX() <= 1 + 1e-12 && n.maxY() <= 1 + 1e-12) << c.name;
        EXPECT_EQ(v.editor().selectedEditorCommentID.get(), comment.id) << c.name;
        EXPECT_FALSE(v.editor().focusedEditorCommentID.get()) << c.name;
    }
}

TEST(CommentResize, AnotherHandleRestartsFromTheCurrentRectangle) {
    ViewerFixture f;
    auto& v = *f.view;
    VelraEditorComment comment = commentAt({100, 100, 40, 30});
    v.editor().editorComments.push_back(comment);
    v.editor().updateCommentResize(comment.id, VelraCommentResizeHandle::right, {60, 0}, kPage);
    v.editor().updateCommentResize(comment.id, VelraCommentResizeHandle::bottom, {0, 20}, kPage);
    expectNear(commentMarkerRect(v.editor().editorComments[0].normalisedRect, kPage), {100, 100, 100, 50});
    // Ignored on an empty page or for a comment gone; the end still clears and saves.
    v.editor().updateCommentResize(comment.id, VelraCommentResizeHandle::bottom, {0, 90}, {0, 500});
    v.editor().updateCommentResize(Uuid::generate(), VelraCommentResizeHandle::bottom, {0, 90}, kPage);
    expectNear(commentMarkerRect(v.editor().editorComments[0].normalisedRect, kPage), {100, 100, 100, 50});
    v.editor().endCommentResize();
    EXPECT_FALSE(v.editor().editorCommentResizeInteraction);
    EXPECT_EQ(f.store.progress(f.sessionID).comments.size(), 1u);
}

TEST(CommentCardDrag, MovesInWindowPointsOverTheZoomWithinTheBand) {
    const struct Case {
        double zoom, drag, offsetInPagePoints;
    } cases[] = {
        {2, 20, 10},      // 20 window points at zoom 2: 10 page points
        {4, -20, -5},
        {1, 500, 30},     // highTop: maxY(M) - 11 - 8
        {1, -500, -30},   // lowTop: minY(M) + 11 - 68 + 8
    };
    for (const auto& c : cases) {
        ViewerFixture f;
        auto& v = *f.view;
        v.editor().committedZoom = c.zoom;
        VelraEditorComment comment = commentAt({100, 100, 40, 30});
        v.editor().editorComments.push_back(comment);
        v.editor().updateCommentCardDrag(comment.id, c.drag, kPage);
        EXPECT_NEAR(v.editor().editorComments[0].normalisedCardYOffset * kPage.height, c.offsetInPagePoints, 1e-9) << c.drag;
        EXPECT_EQ(v.editor().selectedEditorCommentID.get(), comment.id);
    }
}

TEST(CommentCardDrag, ThePanBlockIsReleasedOneTurnAfterTheEnd) {
    VirtualScheduler clock;
    ScopedMainScheduler scoped(clock);
    ViewerFixture f;
    auto& v = *f.view;
    VelraEditorComment comment = commentAt({100, 100, 40, 30});
    v.editor().editorComments.push_back(comment);
    v.editor().isCanvasDragging = true;
    v.editor().updateCommentCardDrag(comment.id, 40, kPage);
    EXPECT_TRUE(v.editor().editorCommentBlocksCanvasPan);
    EXPECT_FALSE(v.editor().isCanvasDragging.get());
    EXPECT_FALSE(v.editor().canvasDragMayPan());
    v.editor().endCommentCardDrag();
    EXPECT_FALSE(v.editor().editorCommentCardDragInteraction);
    EXPECT_TRUE(v.editor().editorCommentBlocksCanvasPan);
    EXPECT_EQ(f.store.progress(f.sessionID).comments[0].normalisedCardYOffset, v.editor().editorComments[0].normalisedCardYOffset);
    clock.runDue();
    EXPECT_FALSE(v.editor().editorCommentBlocksCanvasPan);

    v.editor().updateCommentResize(comment.id, VelraCommentResizeHandle::left, {5, 0}, kPage);
    v.editor().endCommentResize();
    EXPECT_TRUE(v.editor().editorCommentBlocksCanvasPan);
    clock.runDue();
    EXPECT_FALSE(v.editor().editorCommentBlocksCanvasPan);
}

TEST(DuplicateRecommendation, OncePerEligibleAccount) {
    auto& defaults = UserDefaults::standard();
    ViewerFixture f;
    auto& v = *f.view;
    const std::string eligible = "acct-" + Uuid::generate().toString(), plain = "acct-" + Uuid::generate().toString();
    const std::string shown = "velra.duplicateRecommendation.shown.";
    defaults.remove(accountkeys::kActiveAccountID);
    EXPECT_FALSE(v.editor().consumeDuplicateRecommendation());

    defaults.setBool(accountkeys::kDuplicateRecommendationEligible + eligible, true);
    defaults.setString(accountkeys::kActiveAccountID, eligible);
    EXPECT_TRUE(v.editor().consumeDuplicateRecommendation());
    EXPECT_FALSE(v.editor().consumeDuplicateRecommendation());
    UserDefaults::resetStandardForTesting();  // a relaunch
    EXPECT_TRUE(UserDefaults::standard().boolForKey(shown + eligible));
    EXPECT_FALSE(v.editor().consumeDuplicateRecommendation());

    UserDefaults::standard().setString(accountkeys::kActiveAccountID, plain);
    EXPECT_FALSE(v.editor().consumeDuplicateRecommendation());
    EXPECT_FALSE(UserDefaults::standard().hasObject(shown + plain));
}

TEST(DuplicateCommentTip, Placement) {
    const struct Case {
        Point icon;
        Size window;
        Point position;
        VelraTipArrowEdge edge;
        bool button;
    } cases[] = {
        {{500, 400}, {1000, 800}, {500, 388}, VelraTipArrowEdge::top, false},
        {{1100, 400}, {1000, 800}, {988, 400}, VelraTipArrowEdge::trailing, true},
        {{-30, 400}, {1000, 800}, {12, 400}, VelraTipArrowEdge::leading, true},
        {{500, 750}, {1000, 800}, {500, 680}, VelraTipArrowEdge::bottom, true},
        {{500, 20}, {1000, 800}, {500, 60}, VelraTipArrowEdge::top, true},
        // A window smaller than the margins: a safe rectangle of 1 × 1 at (12, 60).
        {{5, 5}, {20, 100}, {12, 60}, VelraTipArrowEdge::leading, true},
    };
    for (const auto& c : cases) {
        const auto p = duplicateCommentTipPlacement(c.icon, c.window);
        EXPECT_EQ(p.position, c.position) << c.icon.x << "," << c.icon.y;
        EXPECT_EQ(p.arrowEdge, c.edge) << c.icon.x << "," << c.icon.y;
        EXPECT_EQ(p.showsButton, c.button) << c.icon.x << "," << c.icon.y;
    }
}

// The bubble stands opposite its arrow, the arrow's length away, and slides along that edge to stay
// in the window (near a side it leans inwards, the arrow still on the point).
TEST(DuplicateCommentTip, BubbleStandsOppositeItsArrowInsideTheWindow) {
    const Size window{1000, 800}, bubble{250, 60};
    const double a = VelraDuplicateCommentTip::kArrowLength;
    const struct Case {
        Point icon;
        Rect frame;
    } cases[] = {
        {{500, 400}, {375, 388 + a, 250, 60}},            // top arrow: below the point
        {{500, 750}, {375, 680 - a - 60, 250, 60}},       // bottom arrow: above it
        {{1100, 400}, {988 - a - 250, 370, 250, 60}},     // trailing: on its left
        {{-30, 400}, {12 + a, 370, 250, 60}},             // leading: on its right
        {{980, 200}, {1000 - 4 - 250, 188 + a, 250, 60}}, // near the right side: slid in
        {{20, 200}, {4, 188 + a, 250, 60}},               // near the left side
    };
    for (const auto& c : cases) {
        const Rect r = duplicateCommentTipBubbleFrame(duplicateCommentTipPlacement(c.icon, window), bubble, window);
        EXPECT_EQ(r, c.frame) << c.icon.x << "," << c.icon.y;
    }
}

// A long paste is refused from its beginning; the beginning is cut between whole characters.
TEST(CommentBindings, AHundredKilobytePasteIsRefusedAndNothingChanges) {
    ViewerFixture f;
    auto& v = *f.view;
    const Uuid id = listedComment(f, {100, 100});
    v.editor().commentTextBinding(id, kPage).set("Note");
    v.editor().commentTextBinding(id, kPage).set(repeated("A long pasted note that wraps. ", 3400));
    EXPECT_EQ(v.editor().commentTextBinding(id, kPage).get(), "Note");

    const std::string flag = "\U0001F1EB\U0001F1F7";  // 8 bytes
    EXPECT_EQ(text::prefixGraphemesFittingBytes(repeated(flag, 1000), 12), flag);
    EXPECT_EQ(text::prefixGraphemesFittingBytes(repeated(flag, 1000), 16), flag + flag);
    EXPECT_EQ(text::prefixGraphemesFittingBytes("e\u0301" + repeated("x", 100), 2), "");
    EXPECT_EQ(text::prefixGraphemesFittingBytes("ab" + repeated("x", 100), 2), "ab");
}

}  // namespace velra
