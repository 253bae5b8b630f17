// Numbered comments from launch: the real main window on a private display, a session opened from
// its detail, the editor entered, the comment tool by its key and a drag on a page. Typing (an
// emoji by GTK's own hex input), the text's own undo, the page-bottom limit, a click outside, the
// one-time duplicate tip (typed past, closed by a press elsewhere), the options menu's title and
// theme (the card still drawn, the ring on the new swatch), handle and card drags, deletion and
// its undo. Pictures go to test-artifacts/editor/.
#include <gdkmm/clipboard.h>
#include <gtkmm/popover.h>

#include "core/Text.h"
#include "support/LogWatch.h"
#include "support/Pixels.h"
#include "editor/CommentGeometry.h"
#include "editor/VelraCommentCardView.h"
#include "editor/VelraCommentOptionsMenu.h"
#include "editor/VelraDuplicateCommentTip.h"
#include "ui/StableSingleLineTextField.h"
#include "viewer/ViewerRoad.h"

namespace velra {
namespace {

using testing::runLoopFor;
using testing::runLoopUntil;

class CommentsDisplay : public testing::ViewerRoadTest {
protected:
    void SetUp() override {
        // GTK's own input method: Ctrl+Shift+U starts hex input, space commits it.
        setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
        testing::ViewerRoadTest::SetUp();
        auto& d = UserDefaults::standard();
        d.setBool(std::string("velra.duplicateRecommendation.eligible.") + kAccount, true);
        d.remove(std::string("velra.duplicateRecommendation.shown.") + kAccount);
    }

    VelraEditorCanvas& canvas() { return *viewerBody->stage().editorCanvas(); }
    // The window as the screen shows it, the part beyond the screen's edge left out.
    void picture(const std::string& name) {
        viewerWindow->queue_draw();
        runLoopFor(0.3);
        const Rect f = viewerWindow->port().frame();
        Display* display = x11::displayOf(*viewerWindow);
        const Rect screen{0, 0, double(DisplayWidth(display, DefaultScreen(display))),
                          double(DisplayHeight(display, DefaultScreen(display)))};
        const Rect shown = f.intersection(screen);
        EXPECT_TRUE(testing::savedScreenPicture(int(shown.x), int(shown.y), int(shown.width), int(shown.height), "editor", name))
            << name;
    }

    // A drag between two points of the selected page (fractions of it), as the user makes it.
    void dragOnPage(testing::XInput& input, Point from, Point to) {
        const Point a = onSelectedPage(from.x, from.y), b = onSelectedPage(to.x, to.y);
        dragScreen(input, a, b);
    }
    void dragScreen(testing::XInput& input, Point a, Point b) {
        input.moveTo(int(a.x), int(a.y));
        runLoopFor(0.1);
        input.drag(int(a.x), int(a.y), int(b.x), int(b.y), 10, [] { runLoopFor(0.02); });
        runLoopFor(0.25);
    }
    // A point of the comment in page fractions, on the screen.
    Point screenPoint(const VelraEditorComment&, Point pagePoint) {
        const Size page = pageSize();
        return onSelectedPage(pagePoint.x / page.width, pagePoint.y / page.height);
    }
    Size pageSize() {
        const Size size{double(viewerBody->get_width()), double(viewerBody->get_height())};
        return view->editor().editorArrangement(viewerStageSize(size)).sizes[std::size_t(view->editor().selectedIndex.get())];
    }
    std::string bufferText(VelraCommentCardView& card) {
        return card.editor().textView().get_buffer()->get_text(true);
    }
    bool textHasFocus(VelraCommentCardView& card) {
        return card.editor().textView().has_focus() && view->editor().focusedEditorCommentID.get().has_value();
    }
    // A widget's box on the screen, in root pixels.
    Rect screenBox(Gtk::Widget& widget) {
        graphene_rect_t b;
        EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(viewerWindow->gobj()), &b));
        const Rect f = viewerWindow->port().frame();
        return {f.x + b.origin.x, f.y + b.origin.y, b.size.width, b.size.height};
    }
    // Pixels darker than mid grey in a box of the screen now: text drawn on a white face.
    int darkPixels(const Rect& box) {
        viewerWindow->queue_draw();
        runLoopFor(0.3);
        auto image = testing::captureScreen(int(box.x), int(box.y), int(box.width), int(box.height));
        if (!image) return -1;
        const testing::Box all{0, 0, image->pixelWidth(), image->pixelHeight()};
        return all.width * all.height - testing::brightPixels(*image, all, 110);
    }
    // Brightest pixel where a swatch's selection ring runs, 16 points above its centre.
    int ringBrightness(Gtk::Widget& swatch) {
        const Rect box = screenBox(swatch);
        const Point c{box.x + box.width / 2, box.y + box.height / 2};
        auto image = testing::captureScreen(int(c.x) - 2, int(c.y) - 18, 5, 5);
        return image ? testing::maxBrightness(*image, {0, 0, 5, 5}) : -1;
    }
    testing::LogWatch unallocatedSnapshots{"without a current allocation"};
};

TEST_F(CommentsDisplay, TypedPlacedThemedDraggedAndDeleted) {
    storeSession();
    openViewerFromDetail();
    enterEditorAndSettle();
    x11::raiseAndFocus(*viewerWindow);
    runLoopFor(0.3);
    testing::XInput input(x11::displayOf(*viewerWindow));
    input.keyChord({XK_c});
    runLoopFor(0.15);
    ASSERT_EQ(view->editor().selectedEditorTool.get(), VelraEditorTool::comment);

    // A drag on the page: a focused card with the placeholder.
    dragOnPage(input, {0.15, 0.2}, {0.3, 0.35});
    ASSERT_EQ(view->editor().editorComments.size(), 1u);
    const Uuid first = view->editor().editorComments[0].id;
    ASSERT_TRUE(runLoopUntil([&] { return canvas().commentCard(first) && textHasFocus(*canvas().commentCard(first)); }, 5));
    VelraCommentCardView& card = *canvas().commentCard(first);
    EXPECT_EQ(card.editor().textView().placeholder(), "Add comments");
    picture("comments-1-new-card");

    // Typing, then an emoji by its code: the preedit shows, and commits once.
    input.typeText("Hello ");
    ASSERT_TRUE(runLoopUntil([&] { return view->editor().editorComments[0].text == "Hello "; }, 5));
    input.keyChord({XK_Control_L, XK_Shift_L, XK_u});
    input.typeText("1f44d");
    runLoopFor(0.2);
    EXPECT_EQ(view->editor().editorComments[0].text, "Hello ");  // still composing
    picture("comments-2-preedit");
    input.keyChord({XK_space});
    ASSERT_TRUE(runLoopUntil([&] { return view->editor().editorComments[0].text == "Hello \U0001F44D"; }, 5));
    runLoopFor(0.2);
    EXPECT_EQ(view->editor().editorComments[0].text, "Hello \U0001F44D");
    EXPECT_EQ(bufferText(card), "Hello \U0001F44D");
    picture("comments-3-typed");

    // Ctrl+Z in the text is the text's own undo, not the editor's.
    const std::size_t undoDepth = view->editor().editorUndoActions.size();
    input.keyChord({XK_Control_L, XK_z});
    ASSERT_TRUE(runLoopUntil([&] { return view->editor().editorComments[0].text != "Hello \U0001F44D"; }, 5));
    EXPECT_EQ(view->editor().editorComments.size(), 1u);
    EXPECT_EQ(view->editor().editorUndoActions.size(), undoDepth);
    EXPECT_EQ(bufferText(card), view->editor().editorComments[0].text);
    input.typeText("Checkout button");
    ASSERT_TRUE(runLoopUntil([&] { return text::endsWith(view->editor().editorComments[0].text, "button"); }, 5));

    // Lines past the page bottom are refused: the card stops 10 points on screen above it.
    input.setKeyGap(std::chrono::milliseconds(5));
    for (int i = 0; i < 60; ++i) input.typeText("\n");
    runLoopFor(0.4);
    const Size page = pageSize();
    const double s = commentScale(view->editor().committedZoom.get());
    const Rect cardFrame = commentCardFrame(view->editor().editorComments[0], page, s);
    EXPECT_LE(cardFrame.maxY(), page.height - 10 * s + 0.5 * s);
    EXPECT_LT(std::count(view->editor().editorComments[0].text.begin(), view->editor().editorComments[0].text.end(), '\n'), 60);
    EXPECT_EQ(bufferText(card), view->editor().editorComments[0].text);
    picture("comments-4-page-bottom");
    // Back to one line for the rest.
    for (int i = 0; i < 60; ++i) input.keyChord({XK_BackSpace});
    runLoopFor(0.3);
    ASSERT_TRUE(runLoopUntil([&] { return view->editor().editorComments[0].text.find('\n') == std::string::npos; }, 5));

    // A click outside the card ends editing.
    const Point outside = onSelectedPage(0.8, 0.85);
    input.moveTo(int(outside.x), int(outside.y));
    runLoopFor(0.1);
    input.click();
    ASSERT_TRUE(runLoopUntil([&] { return !view->editor().focusedEditorCommentID.get(); }, 5));
    EXPECT_FALSE(card.editor().textView().has_focus());
    EXPECT_EQ(view->editor().editorComments.size(), 1u);

    // A second comment on the page: the tip, once. It leaves the keyboard with the new card: what
    // is typed at once goes into the comment while the tip stays.
    dragOnPage(input, {0.55, 0.55}, {0.65, 0.65});
    ASSERT_EQ(view->editor().editorComments.size(), 2u);
    auto& tip = viewerBody->duplicateCommentTip();
    ASSERT_TRUE(runLoopUntil([&] { return tip.isPresented() && tip.get_mapped() && !tip.bubbleFrame().isEmpty(); }, 5));
    EXPECT_EQ(view->editor().duplicateCommentTipItemID.get(), view->editor().editorItems[std::size_t(view->editor().selectedIndex.get())].id);
    EXPECT_TRUE(UserDefaults::standard().boolForKey(std::string("velra.duplicateRecommendation.shown.") + kAccount));
    const Uuid second = view->editor().editorComments[1].id;
    ASSERT_TRUE(runLoopUntil([&] { return canvas().commentCard(second) && textHasFocus(*canvas().commentCard(second)); }, 5));
    input.typeText("Second");
    ASSERT_TRUE(runLoopUntil([&] { return view->editor().editorComments[1].text == "Second"; }, 5));
    EXPECT_TRUE(tip.isPresented());
    picture("comments-5-tip");
    {
        // Its rounded corners show the page beneath, not a black square, compositor or none.
        const Rect f = viewerWindow->port().frame();
        graphene_rect_t hb;
        ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(tip.gobj()), GTK_WIDGET(viewerWindow->gobj()), &hb));
        const Rect bubble = tip.bubbleFrame();
        auto image = testing::captureScreen(int(f.x + hb.origin.x + bubble.x), int(f.y + hb.origin.y + bubble.y),
                                            int(bubble.width), int(bubble.height));
        ASSERT_TRUE(image);
        const std::uint32_t corner = image->pixelAt(1, 1), inside = image->pixelAt(image->pixelWidth() / 2, 3);
        EXPECT_NE(corner & 0xFFFFFF, inside & 0xFFFFFF);
        EXPECT_GT(testing::brightness(corner), 8);
    }
    // A press elsewhere closes it and still does its own work: here it ends the editing.
    input.moveTo(int(outside.x), int(outside.y));
    runLoopFor(0.1);
    input.click();
    ASSERT_TRUE(runLoopUntil([&] { return !tip.isPresented() && !view->editor().duplicateCommentTipItemID.get(); }, 5));
    EXPECT_FALSE(view->editor().focusedEditorCommentID.get());
    EXPECT_EQ(view->editor().editorComments[1].text, "Second");
    runLoopFor(0.3);
    dragOnPage(input, {0.55, 0.1}, {0.62, 0.18});
    ASSERT_EQ(view->editor().editorComments.size(), 3u);
    runLoopFor(0.4);
    EXPECT_FALSE(tip.isPresented());
    EXPECT_FALSE(view->editor().duplicateCommentTipItemID.get());
    input.moveTo(int(outside.x), int(outside.y));
    runLoopFor(0.1);
    input.click();
    runLoopFor(0.3);

    // The options menu: a pasted title of 60 flags keeps 48; the amber theme.
    clickAt(*viewerWindow, centreOf(*viewerWindow, card.optionsButton()));
    ASSERT_TRUE(runLoopUntil([&] { return canvas().commentMenu() != nullptr; }, 5));
    runLoopFor(0.4);
    VelraCommentOptionsMenu& menu = *canvas().commentMenu();
    EXPECT_GT(menu.opacityNow(), 0.99);  // faded in
    picture("comments-6-menu");
    std::string flags;
    for (int i = 0; i < 60; ++i) flags += "\U0001F1EB\U0001F1F7";
    viewerWindow->get_clipboard()->set_text(flags);
    clickAt(*viewerWindow, centreOf(*viewerWindow, menu.titleField()));
    runLoopFor(0.3);
    input.keyChord({XK_Control_L, XK_v});
    ASSERT_TRUE(runLoopUntil([&] { return !view->editor().editorComments[0].title.empty(); }, 5));
    runLoopFor(0.2);
    EXPECT_EQ(text::graphemeCount(view->editor().editorComments[0].title), 48u);
    EXPECT_EQ(text::graphemeCount(menu.titleField().get_text().raw()), 48u);
    // The card whose title changed is laid out again and still drawn: its text on the white face.
    EXPECT_GT(darkPixels(screenBox(card.editor())), 30);
    EXPECT_EQ(unallocatedSnapshots.count(), 0);
    // The ring goes to the swatch chosen while the menu stays open.
    const int blueRing = ringBrightness(menu.swatch(VelraEditorCommentTheme::blue));
    clickAt(*viewerWindow, centreOf(*viewerWindow, menu.swatch(VelraEditorCommentTheme::amber)));
    ASSERT_TRUE(runLoopUntil([&] { return view->editor().editorComments[0].theme == VelraEditorCommentTheme::amber; }, 5));
    picture("comments-7-title-and-theme");
    EXPECT_GT(blueRing, 110);
    EXPECT_GT(ringBrightness(menu.swatch(VelraEditorCommentTheme::amber)), 110);
    EXPECT_LT(ringBrightness(menu.swatch(VelraEditorCommentTheme::blue)), 90);
    EXPECT_GT(darkPixels(screenBox(card.editor())), 30);
    EXPECT_EQ(unallocatedSnapshots.count(), 0);

    // Closed by a press on the page; then the handle and the card are dragged.
    input.moveTo(int(outside.x), int(outside.y));
    runLoopFor(0.1);
    input.click();
    ASSERT_TRUE(runLoopUntil([&] { return !canvas().commentMenu(); }, 5));
    const Rect before = commentMarkerRect(view->editor().editorComments[0].normalisedRect, page);
    const double z = view->editor().committedZoom.get();
    dragScreen(input, screenPoint(view->editor().editorComments[0], {before.maxX(), before.maxY()}),
               screenPoint(view->editor().editorComments[0], {before.maxX() + 40 / z, before.maxY() + 30 / z}));
    const Rect after = commentMarkerRect(view->editor().editorComments[0].normalisedRect, page);
    EXPECT_NEAR(after.width, before.width + 40 / z, 2 / z);
    EXPECT_NEAR(after.height, before.height + 30 / z, 2 / z);
    EXPECT_EQ(after.origin(), before.origin());
    EXPECT_FALSE(view->editor().editorCommentBlocksCanvasPan);
    picture("comments-8-resized");

    const Rect m = commentMarkerRect(view->editor().editorComments[0].normalisedRect, page);
    const Rect cardBefore = commentCardFrame(view->editor().editorComments[0], page, s);
    const CommentConnector connector = commentConnector(m, cardBefore, s);
    ASSERT_TRUE(connector.isShown());
    dragScreen(input, screenPoint(view->editor().editorComments[0], {connector.centreX(), connector.y}),
               screenPoint(view->editor().editorComments[0], {connector.centreX(), connector.y + 12 / z}));
    const Rect cardAfter = commentCardFrame(view->editor().editorComments[0], page, s);
    EXPECT_NEAR(cardAfter.y, cardBefore.y + 12 / z, 1.5 / z);
    EXPECT_EQ(view->editor().selectedEditorCommentID.get(), first);
    picture("comments-9-card-dragged");

    // Delete Comment, then Ctrl+Z brings it back.
    const std::size_t count = view->editor().editorComments.size();
    clickAt(*viewerWindow, centreOf(*viewerWindow, card.optionsButton()));
    ASSERT_TRUE(runLoopUntil([&] { return canvas().commentMenu() != nullptr; }, 5));
    runLoopFor(0.3);
    clickAt(*viewerWindow, centreOf(*viewerWindow, canvas().commentMenu()->deleteButton()));
    ASSERT_TRUE(runLoopUntil([&] { return view->editor().editorComments.size() == count - 1; }, 5));
    EXPECT_FALSE(canvas().commentMenu());
    EXPECT_FALSE(canvas().commentCard(first));
    picture("comments-10-deleted");
    input.keyChord({XK_Control_L, XK_z});
    ASSERT_TRUE(runLoopUntil([&] { return view->editor().editorComments.size() == count; }, 5));
    EXPECT_EQ(view->editor().editorComments.back().id, first);
    EXPECT_EQ(view->editor().editorComments.back().theme, VelraEditorCommentTheme::amber);
    ASSERT_TRUE(runLoopUntil([&] { return canvas().commentCard(first) != nullptr; }, 5));
    picture("comments-11-undone");
}

}  // namespace
}  // namespace velra
