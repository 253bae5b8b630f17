// The quick viewer window on an X display (run under Xvfb: `DISPLAY=:N build/bench/viewer_bench`).
//
// BM_OpenViewer: from openViewer with one 5120 x 2880 screenshot (a PNG file, as the capture files
// them) to the window's first frame, and to the first frame drawn once the viewer's level of the
// screenshot is in the level cache; against one level-cache downsample of the same file (request
// to completion on the main thread), measured in the same run.

#include <benchmark/benchmark.h>
#include <gtkmm/application.h>

#include <chrono>
#include <filesystem>

#include "FrameBenchSupport.h"
#include "core/Image.h"
#include "core/ImageSource.h"
#include "ui/VelraCanvasImageLevelCache.h"
#include "viewer/VelraQuickViewerWindow.h"
#include "viewer/VelraQuickViewerWindowCoordinator.h"

namespace velra {
namespace {

constexpr int kWidth = 5120, kHeight = 2880;

struct Fixture {
    Glib::RefPtr<Gtk::Application> app;
    std::filesystem::path home;
    std::filesystem::path picture;

    bool open() {
        if (app) return true;
        if (!Gdk::Display::get_default() && !std::getenv("DISPLAY")) return false;
        home = bench::makeBenchHome("velra-viewer-bench");
        if (home.empty()) return false;
        picture = home / "Screenshot 1.png";
        if (!bench::writeTiledPicture(picture, kWidth, kHeight)) return false;
        app = Gtk::Application::create("com.lomex.velra.viewerbench", Gio::Application::Flags::NON_UNIQUE);
        app->register_application();
        app->hold();
        return true;
    }
    ~Fixture() {
        std::error_code ec;
        if (!home.empty()) std::filesystem::remove_all(home, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One downsample through the shared cache, as the viewer's surface asks for it.
double oneLevelSeconds(const ImageSource& source, int pixelSize) {
    auto& cache = VelraCanvasImageLevelCache::shared();
    cache.invalidateAll();
    bool done = false;
    const auto start = std::chrono::steady_clock::now();
    cache.levelImage(VelraCanvasImageLevelCache::requestKey("bench", source.generation(), pixelSize), source,
                     pixelSize, [&](const std::string&, const ImageRef&) { done = true; });
    bench::runUntil([&] { return done; }, 30);
    const double seconds = secondsSince(start);
    cache.invalidateAll();
    return seconds;
}

void BM_OpenViewer(benchmark::State& state) {
    auto& f = fixture();
    if (!f.open()) {
        state.SkipWithError("needs an X display");
        return;
    }
    auto& coordinator = VelraQuickViewerWindowCoordinator::shared();
    const auto source = ImageSource::file(f.picture, kWidth, kHeight);
    std::vector<double> firstFrame, levelFrame;
    for (auto _ : state) {
        coordinator.closeViewer();
        coordinator.discardClosedViewers();
        VelraCanvasImageLevelCache::shared().invalidateAll();
        bench::runFor(0.2);

        bool painted = false, paintedWithLevel = false;
        double paintedAt = 0, levelAt = 0;
        const auto start = std::chrono::steady_clock::now();
        coordinator.openViewer(Uuid::generate(), {{Uuid::generate(), source, f.picture, "Bench"}}, 0, false);
        auto& window = static_cast<VelraQuickViewerWindow*>(coordinator.viewerWindow())->window();
        GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
        struct Watch {
            bool* painted;
            bool* withLevel;
            double* paintedAt;
            double* levelAt;
            std::chrono::steady_clock::time_point start;
        } watch{&painted, &paintedWithLevel, &paintedAt, &levelAt, start};
        const gulong handler = g_signal_connect(
            clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                auto* w = static_cast<Watch*>(data);
                if (!*w->painted) {
                    *w->painted = true;
                    *w->paintedAt = secondsSince(w->start);
                }
                if (!*w->withLevel && VelraCanvasImageLevelCache::shared().count() > 0) {
                    *w->withLevel = true;
                    *w->levelAt = secondsSince(w->start);
                }
            }),
            &watch);
        bench::runUntil([&] { return paintedWithLevel; }, 10);
        g_signal_handler_disconnect(clock, handler);
        firstFrame.push_back(paintedAt * 1000);
        if (paintedWithLevel) levelFrame.push_back(levelAt * 1000);
    }
    coordinator.closeViewer();
    coordinator.discardClosedViewers();
    state.counters["first_frame_ms"] = bench::median(firstFrame);
    // -1 while the window draws no screenshot.
    state.counters["first_screenshot_frame_ms"] = levelFrame.empty() ? -1 : bench::median(levelFrame);
    state.counters["one_level_downsample_ms"] = oneLevelSeconds(source, 2048) * 1000;
}
BENCHMARK(BM_OpenViewer)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velra

BENCHMARK_MAIN();
