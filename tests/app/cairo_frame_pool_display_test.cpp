// Under GTK's cairo renderer on X11 every frame reaches the window through cairo's shared memory.
// With the pool held from start-up, the frames of a window changing size (each a new window-sized
// image) take no new segment: a new one per frame was attached with a round trip to the X server
// and had its pages faulted in on both sides, the largest cost of a frame. Nor does the image each
// frame is painted into take pages of its own, faulted in anew every frame.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/shm.h>

#include <atomic>

#include <gtkmm/drawingarea.h>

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

// The main thread's page faults so far.
long mainThreadFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

TEST(CairoFramePoolDisplay, FramesPaintedOneAfterAnotherUseTheSameMemory) {
    setenv("GSK_RENDERER", "cairo", 1);
    keepLargeBlocksOffTheHeap();  // as the launch does, before the display
    auto app = testing::displayTestApplication();
    keepCairoFramePoolAttached();
    constexpr int kWidth = 1000, kHeight = 700;
    BorderlessKeyWindow window(kWidth, kHeight);
    // A colour of its own each frame: the whole window is painted again.
    auto* area = Gtk::make_managed<Gtk::DrawingArea>();
    int shade = 0;
    area->set_draw_func([&shade](const Cairo::RefPtr<Cairo::Context>& cr, int, int) {
        cr->set_source_rgb((shade % 7) / 7.0, 0.3, 0.6);
        cr->paint();
    });
    window.set_child(*area);
    app->add_window(window);
    window.present();
    ASSERT_TRUE(runLoopUntil([&] { return window.get_mapped() && window.get_width() == kWidth; }));
    int painted = 0;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    ASSERT_NE(clock, nullptr);
    const gulong handler =
        g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* count) { ++*count; }), &painted);
    for (int frame = 0; frame < 3; ++frame) {
        const int at = painted;
        ++shade;
        area->queue_draw();
        ASSERT_TRUE(runLoopUntil([&] { return painted > at; }, 10));
    }
    ASSERT_TRUE(GSK_IS_CAIRO_RENDERER(gtk_native_get_renderer(GTK_NATIVE(window.gobj()))));

    constexpr int kFrames = 20;
    const long before = mainThreadFaults();
    for (int frame = 0; frame < kFrames; ++frame) {
        const int at = painted;
        ++shade;
        area->queue_draw();
        ASSERT_TRUE(runLoopUntil([&] { return painted > at; }, 10)) << frame;
    }
    // A frame's image is this many pages: taken anew each frame, the faults were 20 times that.
    const long imagePages = long(kWidth) * kHeight * 4 / sysconf(_SC_PAGESIZE);
    EXPECT_LT(mainThreadFaults() - before, 3 * imagePages);
    g_signal_handler_disconnect(clock, handler);
    app->remove_window(window);
}

}  // namespace
}  // namespace velra
