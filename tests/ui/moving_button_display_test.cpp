// A back pill that slides in while the machine draws slowly: a press handled after a long frame was
// made over the frame before it, and must still find the pill where that frame showed it; once the
// pill has shown at rest for two frames, the place it left takes no press.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <gtkmm.h>

#include <functional>
#include <optional>

#include "RenderSupport.h"
#include "ui/ContentShapeButton.h"
#include "ui/EffectBin.h"

namespace velra::testing {
namespace {

// Everything drawn after `slowFrames` is set takes `seconds` a frame, as a loaded machine's does.
struct SlowDrawing {
    Gtk::DrawingArea area;
    int slowFrames = 0;
    double seconds = 0.6;

    SlowDrawing() {
        area.set_size_request(10, 10);
        area.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int, int) {
            cr->set_source_rgb(0.2, 0.2, 0.2);
            cr->paint();
            if (slowFrames <= 0) return;
            --slowFrames;
            g_usleep(gulong(seconds * 1e6));
        });
        area.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
            if (slowFrames > 0) area.queue_draw();
            return true;
        });
    }
};

TEST(MovingButtonDisplay, APressAfterASlowFrameFindsTheSlidingPillWhereTheFrameBeforeShowedIt) {
    ensureGtk();
    auto* fixed = Gtk::make_managed<Gtk::Fixed>();
    SlowDrawing slow;
    fixed->put(slow.area, 0, 0);
    auto* button = Gtk::make_managed<ContentShapeButton>();
    button->set_size_request(80, 30);
    button->setTakesPressesWhereShown(true);
    auto* bin = Gtk::make_managed<EffectBin>(*button);
    bin->model().set({.offsetX = 100});
    // At rest the pill covers x 20..100 of the window; pushed out, 120..200.
    fixed->put(*bin, 20, 30);
    Gtk::Window* window = showInWindow(*fixed, 300, 100);
    GtkWidget* root = GTK_WIDGET(window->gobj());
    auto picksPill = [&](double x) { return gtk_widget_pick(root, x, 45, GTK_PICK_DEFAULT) == GTK_WIDGET(button->gobj()); };
    ASSERT_TRUE(picksPill(160));
    ASSERT_FALSE(picksPill(60));

    // The pill slides home; the frame that starts the slide and the next each take 0.6 s to draw.
    // A press made while the second was drawn is handled right after it, over what the first showed.
    std::optional<bool> pickedAfterSlowFrames;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(root);
    std::function<void()> afterPaint = [&] {
        if (slow.slowFrames == 0 && !pickedAfterSlowFrames) pickedAfterSlowFrames = picksPill(160);
    };
    const gulong painted = g_signal_connect_swapped(
        clock, "after-paint", G_CALLBACK(+[](std::function<void()>* run) { (*run)(); }), &afterPaint);
    slow.slowFrames = 2;
    slow.area.queue_draw();
    bin->model().animateTo({.offsetX = 0}, Animation::linear(0.3));
    ASSERT_TRUE(pumpUntil([&] { return pickedAfterSlowFrames.has_value(); }, 20));
    EXPECT_TRUE(*pickedAfterSlowFrames) << "the press over the pill as the screen still showed it was lost";

    // Two quick frames with the pill at rest: its old place is free again, its new one takes presses.
    for (int frame = 0; frame < 2; ++frame) {
        int paints = 0;
        const gulong counted = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* n) { ++*n; }), &paints);
        slow.area.queue_draw();
        pumpUntil([&] { return paints > 0; }, 5);
        g_signal_handler_disconnect(clock, counted);
    }
    pump(0.35);
    EXPECT_FALSE(picksPill(160));
    EXPECT_TRUE(picksPill(60));
    g_signal_handler_disconnect(clock, painted);
    closeWindow(window);
}

}  // namespace
}  // namespace velra::testing
