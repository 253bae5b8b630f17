// The delete confirmation overlay as the root view hosts it, its slider dragged through XTest short
// of the threshold (it springs back) and past it (it confirms once and the sheet leaves). Pictures
// go to test-artifacts/recents/ for a person to look at.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <algorithm>
#include <vector>

#include "core/Image.h"
#include "core/Observable.h"
#include "platform/X11Window.h"
#include "recents/DeleteConfirmationOverlay.h"
#include "recents/DeleteConfirmationSheet.h"
#include "ui/HapticFeedback.h"
#include "ui/PopupSheet.h"
#include "ui/RenderSupport.h"
#include "ui/ScreenshotDeleteSlider.h"
#include "ui/VelraPagePreviewImage.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/XInput.h"

namespace velra::testing {

using Pattern = HapticFeedback::Pattern;

namespace {

// Both the size passed to showInWindow and the size of every snapshot; kHeight also goes to the
// overlay's constructor, so the overlay and its window agree on the height.
constexpr int kWidth = 420, kHeight = 616;

// A screenshot-like picture: a blue-to-violet wash with a light bar, 1600 × 1000.
ImageRef screenshot() {
    std::vector<std::uint32_t> pixels(1600 * 1000);
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1600; ++x) {
            // Integer arithmetic that multiplies before it divides: x = 800 gives 40 + 96000 /
            // 1600 = 100. Red stays within 40 to 159 and green within 60 to 119, so no channel
            // spills into its neighbour when shifted.
            const std::uint32_t r = 40 + x * 120 / 1600, g = 60 + y * 60 / 1000, b = 170;
            const bool bar = y > 120 && y < 220 && x > 200 && x < 1400;
            // Row-major ARGB words with an opaque alpha byte. The bar's channels are 232, 232 and
            // 240, well above the wash's highest of 170, which the brightness check in the
            // thumbnail test relies on.
            pixels[std::size_t(y) * 1600 + x] = bar ? 0xFFE8E8F0 : (0xFF000000 | r << 16 | g << 8 | b);
        }
    return Image::fromPixels(1600, 1000, std::move(pixels));
}

// The home pane's stand-in under the overlay: light, so the dimming shows.
Gtk::Widget* homeStandIn() {
    auto* area = Gtk::make_managed<Gtk::DrawingArea>();
    area->set_draw_func([](const Cairo::RefPtr<Cairo::Context>& cr, int, int h) {
        // The gradient runs over the height given at draw time, so it fills the area at whatever
        // size the overlay allots.
        auto gradient = Cairo::LinearGradient::create(0, 0, 0, h);
        gradient->add_color_stop_rgb(0, 0.1, 0.12, 0.2);
        gradient->add_color_stop_rgb(1, 0.55, 0.6, 0.75);
        cr->set_source(gradient);
        cr->paint();
    });
    return area;
}

struct Centre {
    int x, y;
};

// The centre of `widget` in root coordinates.
Centre centreOnScreen(Gtk::Widget& widget, Gtk::Window& window, double dx = 0) {
    graphene_point_t in = GRAPHENE_POINT_INIT(float(widget.get_width() / 2.0 + dx), float(widget.get_height() / 2.0));
    graphene_point_t out{};
    EXPECT_TRUE(gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(window.gobj()), &in, &out));
    const auto frame = x11::frameOf(window);
    return {int(frame->x + out.x), int(frame->y + out.y)};
}

// Each test hands `pending` to an overlay and then drives that overlay only by assigning to it.
// `haptics` keeps the patterns in the order they fired, and `deleted` counts runs of the confirm
// callback made by screenshotCandidate.
struct DeleteSheetDisplay : ::testing::Test {
    Observable<std::optional<DeleteConfirmationCandidate>> pending;
    std::vector<Pattern> haptics;
    int deleted = 0;
    DeleteSheetDisplay() {
        ensureGtk();
        HapticFeedback::setObserver([this](Pattern p) { haptics.push_back(p); });
    }
    // The observer captures `this`, so it has to be removed before the fixture goes, or a later
    // haptic would write into a destroyed vector.
    ~DeleteSheetDisplay() override { HapticFeedback::setObserver({}); }
    int levelChanges() const { return int(std::count(haptics.begin(), haptics.end(), Pattern::levelChange)); }

    DeleteConfirmationCandidate screenshotCandidate() {
        DeleteConfirmationCandidate c;
        // A fresh id per call, so two candidates made here count as different deletions even
        // though their texts match.
        c.id = Uuid::generate();
        c.image = ImageSource::bitmap(screenshot());
        c.title = "Delete \u201cScreenshot 3\u201d?";
        c.detail = "This can't be undone. The file will be removed and moved to Trash.";
        c.previewTitle = "Image selected";
        c.previewName = "Screenshot 3";
        c.confirm = [this] {
            // Confirming clears the pending candidate itself; the overlay then sees nothing
            // pending and lets the sheet leave.
            pending = std::nullopt;
            ++deleted;
        };
        return c;
    }
};

}  // namespace

TEST_F(DeleteSheetDisplay, SliderDraggedShortSpringsBackAndPastTheThresholdConfirmsOnce) {
    auto* stack = Gtk::make_managed<Gtk::Overlay>();
    stack->set_child(*homeStandIn());
    int closes = 0;
    auto* overlay = Gtk::make_managed<DeleteConfirmationOverlay>(
        pending, kHeight, 48, [&] { ++closes; },
        [&](const Uuid& id) {
            // The root view's rule: only the pending candidate's own id confirms.
            if (pending.get() && pending.get()->id == id) {
                // Runs a copy, because confirm() sets `pending` to nullopt and so drops the
                // candidate that holds the original function while it is still executing.
                auto confirm = pending.get()->confirm;
                confirm();
            }
        });
    stack->add_overlay(*overlay);
    Gtk::Window* window = showInWindow(*stack, kWidth, kHeight);
    x11::raiseAndFocus(*window);
    EXPECT_FALSE(overlay->get_can_target()) << "hidden, the overlay lets clicks through";

    pending = screenshotCandidate();
    ASSERT_TRUE(pumpUntil([&] { return overlay->sheet() && overlay->model().isSheetVisible(); }, 5));
    // The handle's position is measured once below, so the slide must have finished; a point taken
    // in mid-slide would miss the handle.
    ASSERT_TRUE(pumpUntil([&] { return overlay->slide() && !overlay->slide()->slideModel().isMoving(); }, 5));
    pump(0.3);
    snapshot(*window, kWidth, kHeight, "delete-sheet-rest", "recents");
    EXPECT_TRUE(overlay->sheet()->thumbnail().isShowingLevel() ||
                pumpUntil([&] { return overlay->sheet()->thumbnail().isShowingLevel(); }, 10))
        << "the thumbnail decodes off the main thread and shows";

    auto& slider = overlay->sheet()->slider();
    XInput input(x11::displayOf(*window));
    // Minus 192 goes from the centre to the left edge of a 384-wide slider, and 5 + 35 comes back
    // 40 inside it: 152 left of the centre, on the handle at rest.
    const Centre handle = centreOnScreen(slider, *window, -(384 / 2.0) + 5 + 35);

    // Short of the threshold: 200 points, four ticks, sprung back on release.
    input.moveTo(handle.x, handle.y);
    // Lets the motion arrive before the press, so that the press lands on the handle.
    pump(0.05);
    input.button(true);
    pump(0.05);
    // Twenty moves of 10 with a short pump after each, so the slider sees a drag in progress and
    // not one jump to the end.
    for (int dx = 10; dx <= 200; dx += 10) {
        input.moveTo(handle.x + dx, handle.y);
        pump(0.01);
    }
    // Waits for the model to catch up with the pointer before the release, since queued moves may
    // still be on their way. The 1.5 leaves room for whole-pixel pointer positions.
    ASSERT_TRUE(pumpUntil([&] { return std::abs(slider.model().dragOffset() - 200) < 1.5; }, 5))
        << slider.model().dragOffset();
    snapshot(*window, kWidth, kHeight, "delete-sheet-dragging", "recents");
    input.button(false);
    // Both conditions are needed: the offset can pass close to zero while the spring is still
    // running.
    EXPECT_TRUE(pumpUntil([&] { return slider.model().dragOffset() < 0.5 && !slider.model().isAnimating(); }, 5));
    // One tick per boundary crossed between two pointer moves; a loaded machine merges moves, so
    // the count is at most the four boundaries passed.
    EXPECT_GE(levelChanges(), 1);
    EXPECT_LE(levelChanges(), 4);
    // The tick position is back at the start too, so the second drag begins from the same state as
    // the first.
    EXPECT_EQ(slider.model().hapticCheckpoint(), 0);
    EXPECT_FALSE(slider.model().isCompleting());
    EXPECT_EQ(deleted, 0);

    // Past it: confirmed once, 0.19 s after the release, and the sheet leaves.
    haptics.clear();
    // The same point serves again because the handle has sprung back and the sheet has not moved.
    input.moveTo(handle.x, handle.y);
    pump(0.05);
    input.button(true);
    pump(0.05);
    for (int dx = 20; dx <= 300; dx += 20) {
        input.moveTo(handle.x + dx, handle.y);
        pump(0.01);
    }
    // Asks for more than 290, not the full 300 of pointer travel, before letting go.
    ASSERT_TRUE(pumpUntil([&] { return slider.model().dragOffset() > 290; }, 5));
    input.button(false);
    ASSERT_TRUE(pumpUntil([&] { return deleted == 1; }, 5));
    EXPECT_EQ(std::count(haptics.begin(), haptics.end(), Pattern::generic), 1);
    // Guards the index below: with fewer than two entries, the unsigned size() - 2 would wrap
    // around. Three are expected at least: a tick from the drag, the release and the completion
    // tick.
    ASSERT_GE(haptics.size(), 3u);
    EXPECT_EQ(haptics[haptics.size() - 2], Pattern::generic) << "the release";
    EXPECT_EQ(haptics.back(), Pattern::levelChange) << "the late completion tick";
    // Up to six boundaries in 300 points plus the completion tick. This matches the first drag,
    // where 200 points allowed four: one boundary per 50 points.
    EXPECT_LE(levelChanges(), 6 + 1);
    EXPECT_FALSE(pending.get());
    ASSERT_TRUE(pumpUntil([&] { return !overlay->model().displayed(); }, 5)) << "retired after the slide";
    pump(0.2);
    EXPECT_TRUE(snapshot(*window, kWidth, kHeight, "delete-sheet-retired", "recents").texture);
    // Checked again after the sheet has retired and further time has passed, so a second
    // confirmation arriving late would show. Confirming must not call the close callback either.
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(overlay->get_can_target());
    closeWindow(window);
}

TEST_F(DeleteSheetDisplay, ASourceThumbnailFillsTheCardWithoutAVeil) {
    auto* stack = Gtk::make_managed<Gtk::Overlay>();
    stack->set_child(*homeStandIn());
    auto* overlay = Gtk::make_managed<DeleteConfirmationOverlay>(pending, kHeight, 48, [] {}, [](const Uuid&) {});
    stack->add_overlay(*overlay);
    Gtk::Window* window = showInWindow(*stack, kWidth, kHeight);
    auto c = screenshotCandidate();
    c.title = "Delete \u201cPortfolio site with a very long title that will not fit\u201d?";
    c.detail = "The session folder will be removed and moved to Trash.";
    c.previewTitle = "Session selected";
    c.previewName = "Portfolio site with a very long title that will not fit";
    c.presentsSourceThumbnail = true;
    // Assigned only after every field is set, so the overlay receives one finished candidate;
    // edits to `c` after this would not be a change of `pending`.
    pending = c;
    ASSERT_TRUE(pumpUntil([&] { return overlay->sheet() && !overlay->slide()->slideModel().isMoving() &&
                                       overlay->model().isSheetVisible(); },
                          5));
    pumpUntil([&] { return overlay->sheet()->thumbnail().isShowingLevel(); }, 10);
    pump(0.3);
    const Shot shot = snapshot(*window, kWidth, kHeight, "delete-sheet-session", "recents");
    ASSERT_TRUE(shot.texture);
    // The thumbnail is 163 × 102 at the card's leading edge, unveiled: its light bar shows bright.
    int brightest = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < 200; ++x) brightest = std::max(brightest, shot.brightness(x, y));
    // The bar's channels are 232 to 240, while the wash reaches 170 and the home gradient at most
    // 0.75 × 255, about 191, even undimmed. A threshold of 200 therefore tells an unveiled bar
    // from both.
    EXPECT_GT(brightest, 200);
    closeWindow(window);
}

TEST_F(DeleteSheetDisplay, ADimmedAreaClickClosesOnceAndTheHomeTakesClicksWhileTheSheetIsAway) {
    auto* stack = Gtk::make_managed<Gtk::Overlay>();
    auto* home = homeStandIn();
    int homeClicks = 0;
    auto click = Gtk::GestureClick::create();
    // Counts the clicks that get past the overlay, which shows who received each one.
    click->signal_released().connect([&](int, double, double) { ++homeClicks; });
    home->add_controller(click);
    stack->set_child(*home);
    int closes = 0;
    auto* overlay = Gtk::make_managed<DeleteConfirmationOverlay>(
        pending, kHeight, 48,
        [&] {
            ++closes;
            // The overlay only reports the click; it is this assignment that makes the sheet
            // leave.
            pending = std::nullopt;
        },
        [](const Uuid&) {});
    stack->add_overlay(*overlay);
    Gtk::Window* window = showInWindow(*stack, kWidth, kHeight);
    x11::raiseAndFocus(*window);
    pending = screenshotCandidate();
    ASSERT_TRUE(pumpUntil([&] { return overlay->model().isSheetVisible() && !overlay->slide()->slideModel().isMoving(); }, 5));

    XInput input(x11::displayOf(*window));
    const auto frame = x11::frameOf(*window);
    ASSERT_TRUE(frame);
    auto clickDimmedArea = [&] {
        // Halfway across the 420-wide window and near its top. All three clicks use this same
        // point, so only the overlay's state decides whether it or the home takes them.
        input.moveTo(int(frame->x) + 210, int(frame->y) + 120);
        pump(0.05);
        input.click();
        pump(0.15);
    };
    clickDimmedArea();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(homeClicks, 0);
    clickDimmedArea();  // the sheet is leaving
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(homeClicks, 1) << "the overlay takes no clicks while the sheet is away";
    ASSERT_TRUE(pumpUntil([&] { return !overlay->model().displayed(); }, 5));
    clickDimmedArea();
    EXPECT_EQ(homeClicks, 2);
    EXPECT_EQ(closes, 1);
    closeWindow(window);
}

TEST_F(DeleteSheetDisplay, ASlideCompletedForOneCandidateNeverDeletesTheOneThatReplacedIt) {
    // Applies the same id check as the first test's callback, so a late confirmation carrying the
    // first id finds another candidate pending and does nothing.
    auto* overlay = Gtk::make_managed<DeleteConfirmationOverlay>(pending, kHeight, 48, [] {}, [&](const Uuid& id) {
        if (pending.get() && pending.get()->id == id) {
            auto confirm = pending.get()->confirm;
            confirm();
        }
    });
    Gtk::Window* window = showInWindow(*overlay, kWidth, kHeight);
    pending = screenshotCandidate();
    ASSERT_TRUE(pumpUntil([&] { return overlay->sheet() && overlay->model().isSheetVisible(); }, 5));
    const auto firstCount = overlay->model().candidateCount();
    // Drives the model directly instead of the pointer: nothing is pumped between the release and
    // the replacement, so the delayed confirmation cannot land first.
    overlay->sheet()->slider().model().dragChanged(300);
    overlay->sheet()->slider().model().dragEnded();
    // Another deletion arrives before the slide's confirmation lands 0.19 s later.
    int replacedDeleted = 0;
    auto other = screenshotCandidate();
    // A counter of its own, so a wrong deletion shows which candidate was hit: `deleted` belongs
    // to the first, this one to its replacement.
    other.confirm = [&] { ++replacedDeleted; };
    pending = other;
    ASSERT_TRUE(pumpUntil([&] { return overlay->model().candidateCount() > firstCount && overlay->sheet(); }, 5));
    EXPECT_FALSE(overlay->sheet()->slider().model().isCompleting()) << "the new sheet's slider is at rest";
    // Well past the 0.19 s delay, so a confirmation still under way would have arrived by now.
    pump(0.6);
    EXPECT_EQ(replacedDeleted, 0);
    EXPECT_EQ(deleted, 0);
    closeWindow(window);
}

}  // namespace velra::testing
