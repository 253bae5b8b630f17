// Under GTK's cairo renderer on X11 every frame reaches the window through cairo's shared memory.
// With the pool held from start-up, the frames of a window changing size (each a new window-sized
// image) take no new segment: a new one per frame was attached with a round trip to the X server
// and had its pages faulted in on both sides, the largest cost of a frame.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/shm.h>

#include <atomic>

#include "app/DisplayTestSupport.h"
#include "app/Launch.h"

namespace {
std::atomic<int> segmentsMade{0};
}

// Counts the segments cairo asks for, then makes them as the C library does.
extern "C" int shmget(key_t key, size_t size, int flags) {
    using Real = int (*)(key_t, size_t, int);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "shmget"));
    ++segmentsMade;
    return real(key, size, flags);
}

namespace velra {
namespace {

using testing::runLoopUntil;

TEST(CairoFramePoolDisplay, FramesOfAWindowChangingSizeMakeNoNewSharedMemory) {
    setenv("GSK_RENDERER", "cairo", 1);  // read when the first window makes its renderer
    auto app = testing::displayTestApplication();
    keepCairoFramePoolAttached();
    BorderlessKeyWindow window(420, 232);
    window.set_child(*Gtk::make_managed<Gtk::Box>());
    app->add_window(window);
    window.present();
    ASSERT_TRUE(runLoopUntil([&] { return window.get_mapped(); }));
    int painted = 0;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    ASSERT_NE(clock, nullptr);
    const gulong handler =
        g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* count) { ++*count; }), &painted);
    window.queue_draw();
    ASSERT_TRUE(runLoopUntil([&] { return painted >= 1; }, 10));
    ASSERT_TRUE(GSK_IS_CAIRO_RENDERER(gtk_native_get_renderer(GTK_NATIVE(window.gobj()))));

    const int before = segmentsMade;
    for (int step = 1; step <= 12; ++step) {
        const int at = painted;
        x11::setFrame(window, {80, 60, 420.0 + 40 * step, 232.0 + 45 * step});
        ASSERT_TRUE(runLoopUntil([&] { return window.get_width() == 420 + 40 * step && painted > at; }, 10)) << step;
    }
    EXPECT_EQ(segmentsMade - before, 0);
    g_signal_handler_disconnect(clock, handler);
    app->remove_window(window);
}

}  // namespace
}  // namespace velra
