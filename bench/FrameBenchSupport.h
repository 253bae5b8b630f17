#pragma once
// What the benchmarks of the main window's frames share: a home folder of their own, the main loop
// run until something holds, the frames a window shows (when, and how long the main thread worked
// on each), and the report of frame intervals against the 16.7 ms budget of a 60 Hz display.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "core/Image.h"

namespace velra::bench {

constexpr double kFrameBudgetMs = 1000.0 / 60.0;

inline void runUntil(const std::function<bool()>& done, double seconds) {
    auto context = Glib::MainContext::get_default();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        if (!context->iteration(false)) std::this_thread::sleep_for(std::chrono::microseconds(200));
}
inline void runFor(double seconds) {
    runUntil([] { return false; }, seconds);
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
inline double worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// A temporary home with its XDG folders, made the process's own: the root view reads the defaults
// store, which must not be the user's. Empty when it cannot be made. Removed when the process exits
// (some benches fill it with hundreds of megabytes of pictures) unless VELRA_KEEP_BENCH_HOME is set.
inline std::filesystem::path makeBenchHome(const char* name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return {};
    static std::vector<std::filesystem::path> made;
    if (made.empty() && !std::getenv("VELRA_KEEP_BENCH_HOME"))
        std::atexit([] {
            std::error_code ec;
            for (const auto& dir : made) std::filesystem::remove_all(dir, ec);
        });
    made.push_back(pattern);
    const std::filesystem::path home = pattern;
    setenv("HOME", pattern.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("XDG_PICTURES_DIR", (home / "Pictures").c_str(), 1);
    return home;
}

// A screenshot-sized PNG of tiles of 160 pixels, a tint per tile, so every image level has detail
// to scale. False when it cannot be written.
inline bool writeTiledPicture(const std::filesystem::path& path, int width, int height) {
    std::vector<std::uint32_t> px(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t tx = std::uint32_t(x / 160), ty = std::uint32_t(y / 160);
            px[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                ((tx + ty) % 2) ? 0xFF000000u | (tx * 7 % 256) << 16 | (ty * 13 % 256) << 8 | 0xC0 : 0xFF303030u;
        }
    return codec::writePNG(*Image::fromPixels(width, height, std::move(px)), path, 1);
}

// The frames a window shows while recording: when each was shown (its tick) and how long the main
// thread worked on it (the frame clock's before-paint to after-paint: layout and drawing).
class FrameLog {
public:
    void attach(Gtk::Window& window) {
        window.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
            if (recording_) shownAt_.push_back(static_cast<double>(g_get_monotonic_time()) / 1e6);
            return true;
        });
        window.signal_realize().connect([this, &window] { watchClock(window); });
        if (window.get_realized()) watchClock(window);
    }
    ~FrameLog() {
        if (!clock_) return;
        for (gulong h : handlers_) g_signal_handler_disconnect(clock_, h);
        g_object_unref(clock_);
    }

    void start() {
        shownAt_.clear();
        workMs_.clear();
        recording_ = true;
    }
    void stop() { recording_ = false; }
    std::vector<double> intervalsMs() const {
        std::vector<double> out;
        for (std::size_t i = 1; i < shownAt_.size(); ++i) out.push_back((shownAt_[i] - shownAt_[i - 1]) * 1000);
        return out;
    }
    const std::vector<double>& workMs() const { return workMs_; }
    // Records while `during` runs; the intervals between the frames shown meanwhile.
    std::vector<double> record(const std::function<void()>& during) {
        start();
        during();
        stop();
        return intervalsMs();
    }

private:
    void watchClock(Gtk::Window& window) {
        if (clock_) return;
        clock_ = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
        if (!clock_) return;
        // Held: the log may outlive the window's surface.
        g_object_ref(clock_);
        handlers_.push_back(g_signal_connect(clock_, "before-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                                                 static_cast<FrameLog*>(self)->paintStart_ = g_get_monotonic_time();
                                             }),
                                             this));
        handlers_.push_back(g_signal_connect(clock_, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                                                 auto* log = static_cast<FrameLog*>(self);
                                                 if (log->recording_ && log->paintStart_)
                                                     log->workMs_.push_back(
                                                         double(g_get_monotonic_time() - log->paintStart_) / 1000);
                                             }),
                                             this));
    }

    std::vector<double> shownAt_;  // seconds, monotonic
    std::vector<double> workMs_;
    bool recording_ = false;
    gint64 paintStart_ = 0;
    GdkFrameClock* clock_ = nullptr;
    std::vector<gulong> handlers_;
};

// The frame counters: median and worst interval, the share of frames over one and a half budgets,
// and the idle interval of the same window as the reference.
inline void reportFrameIntervals(benchmark::State& state, const std::vector<double>& intervals,
                                 const std::vector<double>& idle) {
    const double med = median(intervals);
    const double idleMedian = median(idle);
    state.counters["median_frame_ms"] = med;
    state.counters["worst_frame_ms"] = worst(intervals);
    state.counters["budget_ms"] = kFrameBudgetMs;
    state.counters["frames_over_budget_pct"] =
        intervals.empty()
            ? 0
            : 100.0 *
                  static_cast<double>(std::count_if(intervals.begin(), intervals.end(),
                                                    [](double ms) { return ms > kFrameBudgetMs * 1.5; })) /
                  static_cast<double>(intervals.size());
    state.counters["idle_median_frame_ms"] = idleMedian;
    state.counters["median_vs_idle"] = idleMedian > 0 ? med / idleMedian : 0;
}

}  // namespace velra::bench
