// A backdrop blur over what changes every frame, then rests: while it moves the blur may show an
// older sample, but once it rests the window shows what lies behind now.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <gtkmm.h>

#include "RenderSupport.h"
#include "ui/BackdropBlurs.h"

namespace velra::testing {

TEST(BackdropSamplerDisplay, AfterMotionTheRestingBlurShowsWhatLiesBehindNow) {
    ensureGtk();
    // Reds that differ every frame for half a second, then blue for good.
    struct Backdrop {
        int frame = 0;
        bool rested = false;
    } state;
    auto* area = Gtk::make_managed<Gtk::DrawingArea>();
    area->set_hexpand(true);
    area->set_vexpand(true);
    area->set_draw_func([&state](const Cairo::RefPtr<Cairo::Context>& cr, int, int) {
        if (state.rested)
            cr->set_source_rgb(0.1, 0.2, 1);
        else
            cr->set_source_rgb(1, 0.1 + 0.05 * (state.frame % 2), 0.1);
        cr->paint();
    });
    auto* overlay = Gtk::make_managed<Gtk::Overlay>();
    overlay->set_child(*area);
    // Full strength at the bottom: there the blurred layer alone is seen.
    auto* blur = Gtk::make_managed<VelraGradientBackdropBlur>(VelraGradientBackdropBlur::Edge::bottom);
    blur->set_valign(Gtk::Align::END);
    blur->set_size_request(240, 100);
    overlay->add_overlay(*blur);

    const auto blueAtTheBottom = [](const Shot& shot) {
        const auto c = shot.rgb(120, shot.height - 4);
        return c[2] > 180 && c[0] < 80;
    };
    const Shot shot = renderWhen(
        *overlay, 240, 200, "backdrop-after-motion", 0.1,
        [&] {
            const gint64 start = g_get_monotonic_time();
            area->add_tick_callback([&state, area, start](const Glib::RefPtr<Gdk::FrameClock>&) {
                ++state.frame;
                state.rested = g_get_monotonic_time() - start > 500'000;
                area->queue_draw();
                return !state.rested;
            });
        },
        [&](const Shot& s) { return state.rested && blueAtTheBottom(s); }, 5);
    ASSERT_TRUE(shot.texture);
    EXPECT_TRUE(state.rested);
    EXPECT_TRUE(blueAtTheBottom(shot)) << "the blur still shows an older backdrop";
}

}  // namespace velra::testing
