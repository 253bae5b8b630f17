#pragma once
// What the benchmarks of the main window's frames share: a home folder of their own, the main loop
// run until something holds, the frames a window shows (when, and how long the main thread worked
// on each), and the report of frame intervals against the 16.7 ms budget of a 60 Hz display.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <map>
#include <ctime>
#include <memory>
#include <string>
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
// The value that `share` (0…1) of the values do not exceed.
inline double percentile(std::vector<double> v, double share) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = std::size_t(std::ceil(share * double(v.size()))) - (share > 0 ? 1 : 0);
    return v[std::min(i, v.size() - 1)];
}

// Other work on the machine, made by the bench itself: with VELRA_BENCH_BUSY_CORES=n, n threads
// spin from the first call until the process exits, competing for the cores as a build would. The number of busy cores, 0 without the variable.
inline int keepCoresBusyFromEnvironment() {
    static const int busy = [] {
        const char* text = std::getenv("VELRA_BENCH_BUSY_CORES");
        const int n = text ? std::clamp(std::atoi(text), 0, 64) : 0;
        static std::atomic<bool> stop{false};
        for (int i = 0; i < n; ++i)
            std::thread([] {
                volatile std::uint64_t x = 0;
                while (!stop.load(std::memory_order_relaxed)) x = x * 6364136223846793005ull + 1;
            }).detach();
        if (n) std::atexit([] { stop = true; });
        return n;
    }();
    return busy;
}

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

// What a drawing is made of: render nodes by kind, with the pixels the costly kinds cover (blurs,
// cairo drawings, textures, shadows), so a slow frame names what it drew.
inline std::string describeRenderNode(GskRenderNode* root) {
    struct Tally {
        int count = 0;
        double pixels = 0;
    };
    std::map<std::string, Tally> kinds;
    std::function<void(GskRenderNode*)> walk = [&](GskRenderNode* node) {
        if (!node) return;
        graphene_rect_t b;
        gsk_render_node_get_bounds(node, &b);
        const auto type = gsk_render_node_get_node_type(node);
        std::string name = g_type_name(G_TYPE_FROM_INSTANCE(node));
        if (name.rfind("Gsk", 0) == 0) name = name.substr(3);
        auto& t = kinds[name];
        ++t.count;
        t.pixels += double(b.size.width) * b.size.height;
        switch (type) {
        case GSK_CONTAINER_NODE:
            for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i)
                walk(gsk_container_node_get_child(node, i));
            break;
        case GSK_TRANSFORM_NODE: walk(gsk_transform_node_get_child(node)); break;
        case GSK_OPACITY_NODE: walk(gsk_opacity_node_get_child(node)); break;
        case GSK_COLOR_MATRIX_NODE: walk(gsk_color_matrix_node_get_child(node)); break;
        case GSK_REPEAT_NODE: walk(gsk_repeat_node_get_child(node)); break;
        case GSK_CLIP_NODE: walk(gsk_clip_node_get_child(node)); break;
        case GSK_ROUNDED_CLIP_NODE: walk(gsk_rounded_clip_node_get_child(node)); break;
        case GSK_SHADOW_NODE: walk(gsk_shadow_node_get_child(node)); break;
        case GSK_BLEND_NODE:
            walk(gsk_blend_node_get_bottom_child(node));
            walk(gsk_blend_node_get_top_child(node));
            break;
        case GSK_CROSS_FADE_NODE:
            walk(gsk_cross_fade_node_get_start_child(node));
            walk(gsk_cross_fade_node_get_end_child(node));
            break;
        case GSK_BLUR_NODE: walk(gsk_blur_node_get_child(node)); break;
        case GSK_DEBUG_NODE: walk(gsk_debug_node_get_child(node)); break;
        case GSK_GL_SHADER_NODE:
            for (guint i = 0; i < gsk_gl_shader_node_get_n_children(node); ++i)
                walk(gsk_gl_shader_node_get_child(node, i));
            break;
        default: break;
        }
    };
    walk(root);
    std::string out;
    for (const auto& [name, t] : kinds) {
        char line[160];
        std::snprintf(line, sizeof line, "%s%s x%d (%.0f kpx)", out.empty() ? "" : ", ", name.c_str(), t.count,
                      t.pixels / 1000);
        out += line;
    }
    return out;
}

// Where a drawing's cost lies under cairo: the node drawn alone into an image surface of its
// bounds, then, while one child of a node costs most of it, that child, down to the costliest
// node; as "Kind ms > Kind ms > …". The renderer's own work around the drawing (the window's
// surface, its copy to the screen) is not in it.
// Milliseconds `node` takes to draw under cairo, alone into an image surface of its bounds.
inline double cairoDrawMs(GskRenderNode* node) {
    graphene_rect_t b;
    gsk_render_node_get_bounds(node, &b);
    const int w = std::clamp(int(std::ceil(b.size.width)), 1, 4096), h = std::clamp(int(std::ceil(b.size.height)), 1, 4096);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, -b.origin.x, -b.origin.y);
    const gint64 start = g_get_monotonic_time();
    gsk_render_node_draw(node, cr);
    cairo_surface_flush(surface);
    const double ms = double(g_get_monotonic_time() - start) / 1000;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return ms;
}

inline std::string costliestPath(GskRenderNode* root) {
    auto children = [](GskRenderNode* node) {
        std::vector<GskRenderNode*> out;
        switch (gsk_render_node_get_node_type(node)) {
        case GSK_CONTAINER_NODE:
            for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i)
                out.push_back(gsk_container_node_get_child(node, i));
            break;
        case GSK_TRANSFORM_NODE: out.push_back(gsk_transform_node_get_child(node)); break;
        case GSK_OPACITY_NODE: out.push_back(gsk_opacity_node_get_child(node)); break;
        case GSK_CLIP_NODE: out.push_back(gsk_clip_node_get_child(node)); break;
        case GSK_ROUNDED_CLIP_NODE: out.push_back(gsk_rounded_clip_node_get_child(node)); break;
        case GSK_BLUR_NODE: out.push_back(gsk_blur_node_get_child(node)); break;
        case GSK_DEBUG_NODE: out.push_back(gsk_debug_node_get_child(node)); break;
        case GSK_COLOR_MATRIX_NODE: out.push_back(gsk_color_matrix_node_get_child(node)); break;
        default: break;
        }
        return out;
    };
    std::string path;
    GskRenderNode* node = root;
    double ms = cairoDrawMs(node);
    for (int depth = 0; node && depth < 40; ++depth) {
        graphene_rect_t b;
        gsk_render_node_get_bounds(node, &b);
        std::string name = g_type_name(G_TYPE_FROM_INSTANCE(node));
        if (name.rfind("Gsk", 0) == 0) name = name.substr(3);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, "Node") == 0) name.resize(name.size() - 4);
        char step[160];
        std::snprintf(step, sizeof step, "%s%s %.0fx%.0f %.1f ms", path.empty() ? "" : " > ", name.c_str(), b.size.width,
                      b.size.height, ms);
        path += step;
        GskRenderNode* costliest = nullptr;
        double most = 0;
        for (GskRenderNode* child : children(node))
            if (const double c = cairoDrawMs(child); c > most) most = c, costliest = child;
        // Stop where the cost is the node's own or spread over its children.
        if (!costliest || most < ms * 0.5 || most < 0.5) break;
        node = costliest;
        ms = most;
    }
    return path;
}

// Where a drawing's cost lies under cairo, by leaf: every node without children drawn alone into
// one surface of the drawing's size, at its place (the transforms above it applied, their clips,
// opacities and blends not), timed and summed by kind: "Kind ms (count), …", costliest first,
// then the three costliest leaves with their size.
inline std::string leafCosts(GskRenderNode* root) {
    graphene_rect_t b;
    gsk_render_node_get_bounds(root, &b);
    const int w = std::clamp(int(std::ceil(b.size.width)), 1, 4096), h = std::clamp(int(std::ceil(b.size.height)), 1, 4096);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, -b.origin.x, -b.origin.y);
    std::map<std::string, std::pair<double, int>> kinds;
    std::vector<std::pair<double, std::string>> leaves;
    std::function<void(GskRenderNode*)> walk = [&](GskRenderNode* node) {
        if (!node) return;
        auto into = [&](GskRenderNode* child) { walk(child); };
        switch (gsk_render_node_get_node_type(node)) {
        case GSK_CONTAINER_NODE:
            for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i) into(gsk_container_node_get_child(node, i));
            return;
        case GSK_TRANSFORM_NODE: {
            cairo_save(cr);
            float m[16];
            graphene_matrix_t matrix;
            gsk_transform_to_matrix(gsk_transform_node_get_transform(node), &matrix);
            graphene_matrix_to_float(&matrix, m);
            cairo_matrix_t cm{m[0], m[1], m[4], m[5], m[12], m[13]};
            cairo_transform(cr, &cm);
            walk(gsk_transform_node_get_child(node));
            cairo_restore(cr);
            return;
        }
        case GSK_OPACITY_NODE: into(gsk_opacity_node_get_child(node)); return;
        case GSK_COLOR_MATRIX_NODE: into(gsk_color_matrix_node_get_child(node)); return;
        case GSK_CLIP_NODE: into(gsk_clip_node_get_child(node)); return;
        case GSK_ROUNDED_CLIP_NODE: into(gsk_rounded_clip_node_get_child(node)); return;
        case GSK_SHADOW_NODE: into(gsk_shadow_node_get_child(node)); return;
        case GSK_DEBUG_NODE: into(gsk_debug_node_get_child(node)); return;
        case GSK_BLEND_NODE:
            into(gsk_blend_node_get_bottom_child(node));
            into(gsk_blend_node_get_top_child(node));
            return;
        case GSK_CROSS_FADE_NODE:
            into(gsk_cross_fade_node_get_start_child(node));
            into(gsk_cross_fade_node_get_end_child(node));
            return;
        default: break;
        }
        const gint64 start = g_get_monotonic_time();
        gsk_render_node_draw(node, cr);
        cairo_surface_flush(surface);
        const double ms = double(g_get_monotonic_time() - start) / 1000;
        std::string name = g_type_name(G_TYPE_FROM_INSTANCE(node));
        if (name.rfind("Gsk", 0) == 0) name = name.substr(3);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, "Node") == 0) name.resize(name.size() - 4);
        auto& k = kinds[name];
        k.first += ms;
        ++k.second;
        graphene_rect_t nb;
        gsk_render_node_get_bounds(node, &nb);
        char leaf[120];
        std::snprintf(leaf, sizeof leaf, "%s %.0fx%.0f %.2f ms", name.c_str(), nb.size.width, nb.size.height, ms);
        leaves.emplace_back(ms, leaf);
    };
    walk(root);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    std::vector<std::pair<double, std::string>> sorted;
    for (const auto& [name, k] : kinds) {
        char line[120];
        std::snprintf(line, sizeof line, "%s %.2f ms (%d)", name.c_str(), k.first, k.second);
        sorted.emplace_back(k.first, line);
    }
    std::sort(sorted.rbegin(), sorted.rend());
    std::sort(leaves.rbegin(), leaves.rend());
    std::string out;
    for (const auto& [ms, line] : sorted) out += (out.empty() ? "" : ", ") + line;
    out += "; costliest:";
    for (std::size_t i = 0; i < leaves.size() && i < 3; ++i) out += (i ? ", " : " ") + leaves[i].second;
    return out;
}

// The main loop's stalls: a high-priority tick every 5 ms; whatever holds the loop longer shows as
// a late tick. The stall is the lateness beyond the tick's own period.
class MainLoopWatchdog {
public:
    static constexpr double kStallMs = 50;
    void start() {
        stop();
        stalls_.clear();
        last_ = g_get_monotonic_time();
        source_ = g_timeout_add_full(G_PRIORITY_HIGH, 5, &MainLoopWatchdog::tick, this, nullptr);
    }
    void stop() {
        if (source_) g_source_remove(source_);
        source_ = 0;
    }
    ~MainLoopWatchdog() { stop(); }
    const std::vector<double>& stallsMs() const { return stalls_; }
    double worstMs() const { return worst(stalls_); }

private:
    static gboolean tick(gpointer self) {
        auto* dog = static_cast<MainLoopWatchdog*>(self);
        const gint64 now = g_get_monotonic_time();
        const double late = double(now - dog->last_) / 1000 - 5;
        if (late > kStallMs) dog->stalls_.push_back(late);
        dog->last_ = now;
        return G_SOURCE_CONTINUE;
    }
    guint source_ = 0;
    gint64 last_ = 0;
    std::vector<double> stalls_;
};

// The frames a window shows while recording: when each was shown (its tick) and how long the main
// thread worked on it (the frame clock's before-paint to after-paint), split into its update and
// layout (animations ticking, sizes) and its paint (the snapshot and the renderer drawing it). The
// slowest frames keep what they drew.
class FrameLog {
public:
    struct SlowFrame {
        double workMs = 0, layoutMs = 0, paintMs = 0;  // layout: the update phase included
        double cpuMs = 0;  // the main thread's own processor time in the frame (less under load)
        double at = 0;  // seconds since recording started
        int layouts = 0;  // layout passes in the frame (each asks the X server for the window's monitor)
        std::string nodes;
        std::shared_ptr<GskRenderNode> drawing;  // what the window drew
    };

    void attach(Gtk::Window& window) {
        window_ = &window;
        window.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
            if (recording_) shownAt_.push_back(static_cast<double>(g_get_monotonic_time()) / 1e6);
            return true;
        });
        window.signal_realize().connect([this, &window] { watchClock(window); });
        if (window.get_realized()) watchClock(window);
    }
    ~FrameLog() {
        if (!clock_) return;
        for (gulong h : handlers_)
            if (g_signal_handler_is_connected(clock_, h)) g_signal_handler_disconnect(clock_, h);
        g_object_unref(clock_);
    }

    void start() {
        shownAt_.clear();
        workMs_.clear();
        cpuMs_.clear();
        layoutPasses_.clear();
        drawings_.clear();
        recording_ = true;
        startedAt_ = g_get_monotonic_time();
    }
    void stop() { recording_ = false; }
    std::vector<double> intervalsMs() const {
        std::vector<double> out;
        for (std::size_t i = 1; i < shownAt_.size(); ++i) out.push_back((shownAt_[i] - shownAt_[i - 1]) * 1000);
        return out;
    }
    const std::vector<double>& workMs() const { return workMs_; }
    const std::vector<double>& cpuMs() const { return cpuMs_; }
    // Keeps what every recorded frame drew, for cairoDrawMsOfFrames.
    void keepDrawings(bool keep) { keepDrawings_ = keep; }
    // Whether the slowest frames keep what they drew (for printSlowest). A drawing holds every
    // texture it shows, and with them the pixels they read: a bench of memory keeps none.
    void keepSlowestDrawings(bool keep) { keepSlowestDrawings_ = keep; }
    // Milliseconds each recorded frame's drawing takes under cairo, redrawn now, the least of
    // `tries`: the drawing's own cost, with little of the machine's load in it.
    std::vector<double> cairoDrawMsOfFrames(int tries = 3) const {
        std::vector<double> out;
        for (const auto& d : drawings_) {
            if (!d) continue;
            double least = 1e9;
            for (int i = 0; i < tries; ++i) least = std::min(least, cairoDrawMs(d.get()));
            out.push_back(least);
        }
        return out;
    }
    // Layout passes of each frame recorded.
    const std::vector<double>& layoutPasses() const { return layoutPasses_; }
    // The slowest frames since the log was made (or cleared), slowest first.
    const std::vector<SlowFrame>& slowest() const { return slowest_; }
    void clearSlowest() { slowest_.clear(); }
    // Records while `during` runs; the intervals between the frames shown meanwhile.
    std::vector<double> record(const std::function<void()>& during) {
        start();
        during();
        stop();
        return intervalsMs();
    }
    // The slowest frames on stderr, under `title`, with where their drawing's cost lies (drawn again
    // now, with cairo).
    void printSlowest(const char* title) const {
        for (const auto& f : slowest_) {
            std::fprintf(stderr, "%s: frame at %.2f s: %.1f ms (cpu %.1f; layout %.1f in %d passes, paint %.1f): %s\n",
                         title, f.at, f.workMs, f.cpuMs, f.layoutMs, f.layouts, f.paintMs, f.nodes.c_str());
            if (!f.drawing) continue;
            std::fprintf(stderr, "    cairo cost: %s\n", costliestPath(f.drawing.get()).c_str());
            std::fprintf(stderr, "    cairo leaves: %s\n", leafCosts(f.drawing.get()).c_str());
        }
    }

private:
    static constexpr std::size_t kSlowestKept = 3;

    void watchClock(Gtk::Window& window) {
        if (clock_) return;
        clock_ = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
        if (!clock_) return;
        // Held: the log may outlive the window's surface.
        g_object_ref(clock_);
        // GTK's own handlers run first: the end of its layout, the end of its paint.
        auto on = [this](const char* signal, void (*handler)(GdkFrameClock*, gpointer)) {
            handlers_.push_back(g_signal_connect_after(clock_, signal, G_CALLBACK(handler), this));
        };
        on("before-paint", +[](GdkFrameClock*, gpointer self) {
            auto* log = static_cast<FrameLog*>(self);
            log->paintStart_ = log->layoutStart_ = log->drawStart_ = g_get_monotonic_time();
            log->cpuStart_ = threadCpuMs();
            log->layouts_ = 0;
        });
        on("layout", +[](GdkFrameClock*, gpointer self) {
            auto* log = static_cast<FrameLog*>(self);
            ++log->layouts_;
            log->layoutStart_ = log->drawStart_ = g_get_monotonic_time();
        });
        on("paint", +[](GdkFrameClock*, gpointer self) { static_cast<FrameLog*>(self)->drawStart_ = g_get_monotonic_time(); });
        on("after-paint", +[](GdkFrameClock*, gpointer self) { static_cast<FrameLog*>(self)->frameEnded(); });
    }
    void frameEnded() {
        if (!recording_ || !paintStart_) return;
        const gint64 now = g_get_monotonic_time();
        const double work = double(now - paintStart_) / 1000;
        const double cpu = threadCpuMs() - cpuStart_;
        workMs_.push_back(work);
        cpuMs_.push_back(cpu);
        layoutPasses_.push_back(layouts_);
        std::shared_ptr<GskRenderNode> drawing;
        if (keepDrawings_) drawings_.push_back(drawing = drawn());
        if (slowest_.size() == kSlowestKept && work <= slowest_.back().workMs) return;
        SlowFrame f;
        f.workMs = work;
        f.cpuMs = cpu;
        f.layoutMs = double(layoutStart_ - paintStart_) / 1000;
        f.paintMs = double(drawStart_ - layoutStart_) / 1000;
        f.at = double(paintStart_ - startedAt_) / 1e6;
        f.layouts = layouts_;
        if (!drawing) drawing = drawn();
        if (drawing) {
            f.nodes = describeRenderNode(drawing.get());
            if (keepSlowestDrawings_) f.drawing = std::move(drawing);
        }
        slowest_.push_back(std::move(f));
        std::sort(slowest_.begin(), slowest_.end(), [](const auto& a, const auto& b) { return a.workMs > b.workMs; });
        if (slowest_.size() > kSlowestKept) slowest_.pop_back();
    }

    // What the window drew this frame: the node GTK keeps for it.
    std::shared_ptr<GskRenderNode> drawn() const {
        if (!window_) return nullptr;
        GdkPaintable* image = gtk_widget_paintable_new(GTK_WIDGET(window_->gobj()));
        GtkSnapshot* s = gtk_snapshot_new();
        gdk_paintable_snapshot(image, s, window_->get_width(), window_->get_height());
        GskRenderNode* node = gtk_snapshot_free_to_node(s);
        g_object_unref(image);
        return node ? std::shared_ptr<GskRenderNode>(node, gsk_render_node_unref) : nullptr;
    }

    static double threadCpuMs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }

    Gtk::Window* window_ = nullptr;
    std::vector<double> shownAt_;  // seconds, monotonic
    std::vector<double> workMs_, cpuMs_, layoutPasses_;
    bool keepDrawings_ = false;
    bool keepSlowestDrawings_ = true;
    std::vector<std::shared_ptr<GskRenderNode>> drawings_;
    double cpuStart_ = 0;
    std::vector<SlowFrame> slowest_;
    bool recording_ = false;
    gint64 startedAt_ = 0;
    gint64 paintStart_ = 0, layoutStart_ = 0, drawStart_ = 0;  // frame start, layout's end, paint's end
    int layouts_ = 0;
    GdkFrameClock* clock_ = nullptr;
    std::vector<gulong> handlers_;
};

// The frame counters: median, 95th percentile and worst interval, the frames over 50 ms, the share
// of frames over one and a half budgets, and the idle interval of the same window as the reference.
inline void reportFrameIntervals(benchmark::State& state, const std::vector<double>& intervals,
                                 const std::vector<double>& idle) {
    const double med = median(intervals);
    const double idleMedian = median(idle);
    state.counters["median_frame_ms"] = med;
    state.counters["p95_frame_ms"] = percentile(intervals, 0.95);
    state.counters["worst_frame_ms"] = worst(intervals);
    state.counters["frames_over_50ms"] =
        double(std::count_if(intervals.begin(), intervals.end(), [](double ms) { return ms > 50; }));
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
    state.counters["busy_cores"] = keepCoresBusyFromEnvironment();
}

// The watchdog's counters: the worst stall of the main loop and how many went over 50 ms.
inline void reportStalls(benchmark::State& state, const std::vector<double>& stalls) {
    state.counters["worst_stall_ms"] = worst(stalls);
    state.counters["stalls_over_50ms"] = double(stalls.size());
}

}  // namespace velra::bench
