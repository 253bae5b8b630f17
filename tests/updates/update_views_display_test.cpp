// The footer and the update sheet on a display, over a controller whose engine is a fake the test
// drives: the footer's dot follows hasAvailableUpdate and its label slides away; the sheet opens
// on the update, "Download update" clicked through XTest downloads, the capsule shows progress,
// then "Restart Velra". Pictures go to test-artifacts/updates/.

#include <gtest/gtest.h>

#include <gtkmm.h>

#include "platform/X11Window.h"
#include "ui/ContentShapeButton.h"
#include "ui/PopupSheet.h"
#include "ui/RenderSupport.h"
#include "updates/AppFooter.h"
#include "updates/UpdateDownloadSheet.h"
#include "updates/VelraUpdater.h"
#include "FakeUpdateEngine.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/XInput.h"

namespace velra::testing {

namespace {

using FakeEngine = velra::testing::FakeUpdateEngine;

// Turns the widget's centre into a screen position. A 200 × 40 button at (110, 560) in a window
// framed at (300, 100) has its centre at (210, 580) in the window, so the click lands at (510,
// 680).
void clickWidgetCentre(XInput& input, Gtk::Widget& widget, Gtk::Window& window) {
    graphene_point_t in = GRAPHENE_POINT_INIT(float(widget.get_width() / 2.0), float(widget.get_height() / 2.0));
    graphene_point_t out{};
    ASSERT_TRUE(gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(window.gobj()), &in, &out));
    const auto frame = x11::frameOf(window);
    ASSERT_TRUE(frame);
    // Leaving for the corner first gives the widget a fresh pointer entry even when the last click
    // was on the same spot.
    input.moveTo(int(frame->x) + 2, int(frame->y) + 2);
    pump(0.05);
    input.moveTo(int(frame->x + out.x), int(frame->y + out.y));
    pump(0.05);
    input.click();
    pump(0.15);
}

// The brightest red in a region: the update dot.
int reddest(const Shot& shot, int x0, int y0, int x1, int y1) {
    int best = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const auto c = shot.rgb(x, y);
            // Redness is red minus the stronger of the other two channels. A pixel of (230, 60,
            // 50) scores 170, while white or grey scores 0, so light text does not pass for the
            // dot. The result starts at 0, which is also the answer for an empty region.
            best = std::max(best, c[0] - std::max(c[1], c[2]));
        }
    return best;
}

}  // namespace

TEST(UpdateViewsDisplay, FooterDotFollowsTheAvailableUpdateAndTheLabelSlidesAway) {
    ensureGtk();
    auto* engine = new FakeEngine;
    VelraUpdater updater{std::unique_ptr<updates::UpdateEngine>(engine)};
    auto* footer = Gtk::make_managed<AppFooter>(updater);
    Gtk::Window* window = showInWindow(*footer, 420, 48);
    pump(0.2);
    const Shot plain = snapshot(*window, 420, 48, "footer-version-shown", "updates");
    // Looks at the last 40 columns only. Without the dot the score must stay below 60 and with it
    // exceed 120, and the gap between the two limits leaves room for tinted edges.
    EXPECT_LT(reddest(plain, 380, 0, 420, 48), 60) << "no dot without an update";
    // The mark sits left of the name, centred on the row (18 × 18 at x 14, y 15), not in the corner.
    const auto brightIn = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        // The comparison binds tighter than the addition, so each pixel adds 1 when it is brighter
        // than 200 and 0 otherwise. The mark covers 18 × 18 = 324 pixels, of which more than 40
        // have to be bright.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += plain.brightness(x, y) > 200;
        return n;
    };
    EXPECT_GT(brightIn(14, 15, 32, 33), 40) << "the mark";
    EXPECT_EQ(brightIn(0, 0, 14, 12), 0) << "nothing in the corner";

    updater.foundValidUpdate({});  // a silent check found one
    footer->setVersionVisible(false);
    // The label moves over several frames, so its offset is polled and not read once. The short
    // pump after it gives the window time to draw before the snapshot.
    ASSERT_TRUE(pumpUntil([&] { return footer->versionLabelOffset() > 67; }, 3));
    pump(0.1);
    const Shot dotted = snapshot(*window, 420, 48, "footer-update-dot", "updates");
    EXPECT_GT(reddest(dotted, 380, 0, 420, 48), 120) << "the red dot";

    footer->setHoveringUpdateIcon(true);
    // Below −25 lies on the other side of zero from the 67 reached before, so a label that stayed
    // put or merely slid back to zero would not satisfy this.
    ASSERT_TRUE(pumpUntil([&] { return footer->versionLabelOffset() < -25; }, 3));
    pump(0.1);
    snapshot(*window, 420, 48, "footer-hover-version", "updates");
    // The window is closed while the updater its footer was built on is still alive, since the
    // updater is a local that goes at the end of the test.
    closeWindow(window);
}

TEST(UpdateViewsDisplay, SheetWalksFromDownloadToRestart) {
    ensureGtk();
    auto* engine = new FakeEngine;
    // The updater owns the engine from here on. The raw pointer is kept only to reach the driver
    // and is valid as long as the updater lives.
    VelraUpdater updater{std::unique_ptr<updates::UpdateEngine>(engine)};
    // Collects the answers from both callbacks below: one entry after the download click, two
    // after the restart click.
    std::vector<updates::UpdateChoice> replies;

    auto* stack = Gtk::make_managed<Gtk::Overlay>();
    auto* home = Gtk::make_managed<Gtk::DrawingArea>();
    home->set_draw_func([](const Cairo::RefPtr<Cairo::Context>& cr, int, int) {
        cr->set_source_rgb(0.45, 0.5, 0.65);
        cr->paint();
    });
    stack->set_child(*home);
    // The first number equals the window height passed to showInWindow, so change the two
    // together.
    auto* overlay = Gtk::make_managed<UpdateDownloadOverlay>(updater, 616, 48);
    stack->add_overlay(*overlay);
    Gtk::Window* window = showInWindow(*stack, 420, 616);
    x11::raiseAndFocus(*window);
    EXPECT_FALSE(overlay->sheet());

    // The order matters: this call starts a check, the driver then reports the update by hand, and
    // only a further call in the available phase opens the sheet.
    updater.checkForUpdates();
    updates::UpdateItem item;
    item.version = item.displayVersion = "1.27";
    item.description = "<h2>Velra 1.27</h2><p>Faster exports &amp; a new blur tool.</p>";
    engine->driver->updateFound(item, updates::UpdateStage::notDownloaded,
                                [&](updates::UpdateChoice c) { replies.push_back(c); });
    updater.checkForUpdates();  // the row's "Update": shows the sheet
    // The sheet is tested first because it does not exist until it is shown. Waiting for the slide
    // to stop matters for the click, whose target is worked out from where the button is at that
    // moment.
    ASSERT_TRUE(pumpUntil([&] { return overlay->sheet() && overlay->isPresented() &&
                                       !overlay->slide()->slideModel().isMoving(); },
                          5));
    pump(0.5);
    snapshot(*window, 420, 616, "sheet-available", "updates");
    // This reference is good only until the overlay retires the sheet at the end of the test, so
    // nothing may use it after that.
    auto& sheet = *overlay->sheet();
    EXPECT_EQ(sheet.mainButtonTitle(), "Download update");

    XInput input(x11::displayOf(*window));
    clickWidgetCentre(input, sheet.mainButton(), *window);
    ASSERT_TRUE(pumpUntil([&] { return !replies.empty(); }, 5));
    EXPECT_EQ(updater.phase.get(), VelraUpdater::Phase::downloading);
    // The total comes first, since progress is a share of it: 424 of 1000 bytes is 0.424, the 42
    // in the picture's name.
    engine->driver->expectedContentLength(1000);
    engine->driver->receivedData(424);
    pump(0.5);
    EXPECT_TRUE(sheet.showsProgressCapsule());
    EXPECT_FALSE(sheet.mainButtonTakesClicks());
    snapshot(*window, 420, 616, "sheet-downloading-42", "updates");

    engine->driver->extractionStarted();
    pump(0.3);
    snapshot(*window, 420, 616, "sheet-preparing", "updates");
    // The ready stage brings its own reply callback, separate from the one given with the found
    // update. Both write to the same list, so the restart click raises its size from 1 to 2.
    engine->driver->readyToInstall([&](updates::UpdateChoice c) { replies.push_back(c); });
    pump(0.5);
    EXPECT_EQ(sheet.mainButtonTitle(), "Restart Velra");
    snapshot(*window, 420, 616, "sheet-ready", "updates");
    clickWidgetCentre(input, sheet.mainButton(), *window);
    ASSERT_TRUE(pumpUntil([&] { return replies.size() == 2; }, 5));
    EXPECT_EQ(updater.phase.get(), VelraUpdater::Phase::installing);

    // Clearing the flag starts the sheet's way out. The overlay keeps the sheet until the slide
    // ends, so its removal is polled for.
    updater.isShowingUpdateSheet = false;
    ASSERT_TRUE(pumpUntil([&] { return !overlay->sheet(); }, 5)) << "retired after the slide";
    // The overlay lies over the home content, so once empty it must stop being a pointer target or
    // it would swallow the clicks meant for what is below.
    EXPECT_FALSE(overlay->get_can_target());
    closeWindow(window);
}

TEST(UpdateViewsDisplay, OverflowingNotesFadeAtTheirEdgesAndTheButtonTitleCrossFades) {
    ensureGtk();
    auto* engine = new FakeEngine;
    VelraUpdater updater{std::unique_ptr<updates::UpdateEngine>(engine)};
    auto* stack = Gtk::make_managed<Gtk::Overlay>();
    auto* home = Gtk::make_managed<Gtk::DrawingArea>();
    stack->set_child(*home);
    auto* overlay = Gtk::make_managed<UpdateDownloadOverlay>(updater, 616, 48);
    stack->add_overlay(*overlay);
    Gtk::Window* window = showInWindow(*stack, 420, 616);

    updater.checkForUpdates();
    updates::UpdateItem item;
    item.version = item.displayVersion = "1.27";
    engine->driver->updateFound(item, updates::UpdateStage::notDownloaded, [](updates::UpdateChoice) {});
    // Notes far taller than their area: the text fades out at both edges of what is in view.
    std::string notes;
    // Fourteen copies of a 41-character sentence give 574 characters. They are set before the
    // sheet is opened, so it is laid out with the long text from the start.
    for (int i = 0; i < 14; ++i) notes += "Exports keep every page sharp and quick. ";
    updater.releaseNotes = notes;
    updater.checkForUpdates();
    ASSERT_TRUE(pumpUntil([&] { return overlay->sheet() && overlay->isPresented() &&
                                       !overlay->slide()->slideModel().isMoving(); },
                          5));
    pump(0.5);
    auto& sheet = *overlay->sheet();
    ASSERT_TRUE(sheet.notesScroll());
    const Shot faded = snapshot(*window, 420, 616, "sheet-notes-faded", "updates");
    graphene_rect_t area;
    // The bounds are taken relative to the window, so they can index the pixels of the snapshot,
    // which has the window's size.
    ASSERT_TRUE(gtk_widget_compute_bounds(sheet.notesArea().gobj(), GTK_WIDGET(window->gobj()), &area));
    const int x0 = int(area.origin.x), x1 = int(area.origin.x + area.size.width);
    const int top = int(area.origin.y), height = int(area.size.height);
    // Takes the maximum over the full width, so the gaps between letters do not matter and a band
    // counts as dark only if no pixel in it is bright.
    const auto brightest = [&](int y0, int y1) {
        int best = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) best = std::max(best, faded.brightness(x, y));
        return best;
    };
    // For an area 144 high the bands are rows 0 to 6, 62 to 82 and 138 to 144, counted from its
    // top with the end row left out.
    const int edge = brightest(top, top + 6), middle = brightest(top + height / 2 - 10, top + height / 2 + 10);
    const int below = brightest(top + height - 6, top + height);
    EXPECT_GT(middle, 60) << "the notes show in the middle";
    // The edges are measured against the middle of the same picture: with a middle of 200, an edge
    // has to stay below 175.
    EXPECT_LT(edge, middle - 25) << "the first line fades into the top edge";
    EXPECT_LT(below, middle - 25) << "the last visible line fades into the bottom edge";

    // A new phase cross-fades the button's title instead of swapping it.
    engine->driver->downloadStarted();
    // Both calls run without a pump between them, so the loop first gets to draw when the phase is
    // already ready.
    engine->driver->readyToInstall([](updates::UpdateChoice) {});
    // Watched from the change on: a loaded machine can spend a whole short pump in one frame.
    EXPECT_TRUE(pumpUntil([&] { return sheet.isMainButtonTitleFading(); }, 1.0));
    // While the fade is still running, the shown title is already the new one.
    EXPECT_EQ(sheet.shownMainButtonTitle(), "Restart Velra");
    ASSERT_TRUE(pumpUntil([&] { return !sheet.isMainButtonTitleFading(); }, 3));
    closeWindow(window);
}

}  // namespace velra::testing
