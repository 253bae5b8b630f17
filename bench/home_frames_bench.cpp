// Frame times of the main window's road under the test display (Xvfb): the real borderless main
// window with the root view. A first launch runs the onboarding captions up to the sign-in buttons.
// A returning user, whose recents hold eight sessions of 2880 x 1800 photo screenshots, gets the
// home's entrance (greeting, question, window growing, the rows entering); from the resting home:
// the profile page opening (the panel growing over the pane, the rows fading, the window growing
// to 660), the option page of a chosen image and the way back, All Recents opening and closing, and
// a session's detail page opening and closing.
//
// Reported per phase: the median, 95th percentile and worst interval between displayed frames
// against the 16.7 ms budget of a 60 Hz display, and the median and worst main-thread work of a
// frame (from the frame clock's before-paint to its after-paint: layout and drawing), with the idle
// frame interval of the same window as the reference; the main loop's stalls over 50 ms.
// On stderr: the slowest frames, what they drew and what each kind of node cost them under cairo.
#include <benchmark/benchmark.h>
#include <gtkmm/application.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "app/Launch.h"
#include "app/ContentView.h"
#include "capture/PermissionPreflight.h"
#include "capture/VelraPermissionSnapshot.h"
#include "core/Files.h"
#include "core/UserDefaults.h"
#include "home/FreeHomeBody.h"
#include "home/FreeHomeView.h"
#include "home/HomeSourceOptionsModel.h"
#include "recents/RecentsModel.h"
#include "platform/X11Window.h"
#include "recents/RecentSessionsStore.h"
#include "ui/BorderlessKeyWindow.h"
#include "ui/WindowSizeManager.h"

#include "BenchScreens.h"
#include "FrameBenchSupport.h"

namespace {

using namespace velra;
using namespace velra::bench;

// A main window with the root view of a returning user, made afresh for every run so that the home
// runs its entrance again.
struct HomeWindow {
    VelraWindowMotionCoordinator motion;
    VelraCursorCoordinator cursors;
    WindowSizeManager sizer{motion, cursors};
    std::unique_ptr<BorderlessKeyWindow> window;
    ContentView* root = nullptr;
    FrameLog frames;
    MainLoopWatchdog watchdog;
    std::vector<double> stalls;
    std::vector<double> cpu;  // the main thread's processor time per recorded frame

    explicit HomeWindow(Gtk::Application& app) {
        sizer.automaticSizingPaused = true;
        window = std::make_unique<BorderlessKeyWindow>(420, 260);
        auto* frame = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        frame->add_css_class("velra-window-frame");
        root = Gtk::make_managed<ContentView>(std::make_unique<ContentViewState>(nullptr, &sizer));
        frame->append(*root);
        window->set_child(*frame);
        app.add_window(*window);
        frames.attach(*window);
        window->present();
        runUntil([&] { return window->get_mapped(); }, 10);
        x11::moveTo(*window, {700, 80});
        sizer.setWindow(&window->port());
    }
    ~HomeWindow() {
        window.reset();
        runFor(0.1);
    }

    FreeHomeView* home() const { return root->state().homeView(); }
    // Records until `done` holds and the window's resize has ended, and `settle` seconds more; the
    // frames go to the lists.
    double record(const std::function<bool()>& done, std::vector<double>& intervals, std::vector<double>& work,
                  double settle = 0) {
        const auto start = std::chrono::steady_clock::now();
        watchdog.start();
        auto shown = frames.record([&] {
            runUntil(done, 12);
            runUntil([&] { return !sizer.hasRunningResize(); }, 3);
            if (settle > 0) runFor(settle);
        });
        watchdog.stop();
        stalls.insert(stalls.end(), watchdog.stallsMs().begin(), watchdog.stallsMs().end());
        intervals.insert(intervals.end(), shown.begin(), shown.end());
        work.insert(work.end(), frames.workMs().begin(), frames.workMs().end());
        cpu.insert(cpu.end(), frames.cpuMs().begin(), frames.cpuMs().end());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

const std::string kAccount = "3A7E5C21-6B4D-4F8A-9C2E-71D0B5E4A9F6";

struct GrantedPermissions : PermissionBackend {
    bool screenCaptureAccess() override { return true; }
    bool listenEventAccess() override { return true; }
};

// The account's recents: eight sessions of five 2880 x 1800 screenshots (photos, as a designer
// presenting a portfolio takes them), written as PNG under Pictures and saved in the account's
// store; the photos themselves, for the option page.
std::vector<std::filesystem::path> writeRecents(const std::filesystem::path& home) {
    constexpr int kSessions = 8, kPerSession = 5, kPhotos = 3;
    std::vector<std::future<std::optional<std::vector<std::uint8_t>>>> encoded;
    for (int k = 0; k < kPhotos; ++k)
        encoded.push_back(std::async(std::launch::async, [k] {
            return codec::encodePNG(*screens::photo(2880, 1800, std::uint32_t(k + 4)), 1);
        }));
    std::vector<std::vector<std::uint8_t>> pngs;
    for (auto& e : encoded)
        if (auto png = e.get()) pngs.push_back(std::move(*png));
    if (pngs.size() != kPhotos) return {};
    const auto shotsRoot = home / "Pictures/My Velra Shots";
    std::vector<std::filesystem::path> photos;
    RecentSessionsStore::SaveRequest request;
    const double now = double(std::time(nullptr));
    const char* titles[] = {"Portfolio review", "Launch deck", "Client walkthrough", "Moodboard",
                            "Field trip", "Studio visit", "Landing page", "Brand photos"};
    for (int s = 0; s < kSessions; ++s) {
        RecentPresentationSession session;
        session.id = Uuid::generate();
        session.ownerAccountID = kAccount;
        session.date = now - 3600.0 * (s + 1);
        session.title = titles[s];
        const auto folder = shotsRoot / titles[s];
        std::filesystem::create_directories(folder);
        session.shotsFolderURL = folder;
        for (int i = 0; i < kPerSession; ++i) {
            const auto file = folder / ("Screenshot " + std::to_string(i + 1) + ".png");
            const auto& png = pngs[std::size_t(s + i) % pngs.size()];
            if (!files::writeAtomically(file, std::span<const std::uint8_t>(png))) return {};
            if (s == 0 && i < kPhotos) photos.push_back(file);
            session.fullScreenScreenshots.push_back({Uuid::generate(), ImageSource::file(file, 2880, 1800), file,
                                                     session.date + i});
        }
        session.previewImage = ImageSource::bitmap(screens::photo(684, 428, std::uint32_t(s % kPhotos + 4)));
        request.records.push_back(RecentSessionsStore::savedRecord(session, kAccount));
        request.previews.push_back({session.id, session.previewImage});
    }
    RecentSessionsStore(files::appDataDir() / "Accounts" / kAccount / "RecentSessions", shotsRoot).save(request);
    return photos;
}

struct Fixture {
    Glib::RefPtr<Gtk::Application> app;
    std::filesystem::path dir;
    std::vector<std::filesystem::path> photos;
    GrantedPermissions permissions;

    bool open() {
        if (app) return true;
        if (!Gdk::Display::get_default() && !std::getenv("DISPLAY")) return false;
        dir = makeBenchHome("velra-home-bench");
        if (dir.empty()) return false;
        photos = writeRecents(dir);
        if (photos.empty()) return false;
        // The bench's own load starts once the content is made.
        keepCoresBusyFromEnvironment();
        // The start-up preload of the fallback photo stays on this machine: a closed loopback port.
        setenv("VELRA_PLACEHOLDER_PHOTO_URL", "http://127.0.0.1:9/id/10/2400/1500.jpg", 0);
        auto& d = UserDefaults::standard();
        d.setBool("velra.didEnterHome", true);
        d.setBool("velra.permissionSetupCompleted", true);
        d.setString("velra.homeUserName", "Ada Lovelace");
        d.setString("velra.activeAccountID", kAccount);
        setPermissionBackendForTesting(&permissions);
        setPermissionProbeExecutableForTesting(std::nullopt);
        keepCairoFramePoolAttached();  // as the application does at launch
        app = Gtk::Application::create("com.lomex.velra.homebench", Gio::Application::Flags::NON_UNIQUE);
        app->register_application();
        app->hold();
        return true;
    }
    void close() {
        setPermissionBackendForTesting(nullptr);
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void report(benchmark::State& state, const std::vector<double>& intervals, const std::vector<double>& work,
            const std::vector<double>& idle, std::size_t runs, const std::vector<double>& stalls,
            const std::vector<double>& cpu) {
    reportFrameIntervals(state, intervals, idle);
    reportStalls(state, stalls);
    state.counters["frames_per_run"] =
        runs ? static_cast<double>(intervals.size() + runs) / static_cast<double>(runs) : 0;
    state.counters["median_work_ms"] = median(work);
    state.counters["worst_work_ms"] = worst(work);
    // The main thread's own processor time per frame: what the frames cost, whatever the load.
    state.counters["median_cpu_ms"] = median(cpu);
    state.counters["p95_cpu_ms"] = percentile(cpu, 0.95);
    state.counters["worst_cpu_ms"] = worst(cpu);
    // The mean and the whole of it per run: steadier than percentiles when other work on the
    // machine delays the frames.
    double total = 0;
    for (double ms : cpu) total += ms;
    state.counters["mean_cpu_ms"] = cpu.empty() ? 0 : total / double(cpu.size());
    state.counters["cpu_per_run_ms"] = runs ? total / double(runs) : 0;
}

// What each kind of node costs in a slow frame's drawing under cairo: the drawing timed whole (best
// of five, into an image surface of its bounds), then again with one kind left out or made plain
// (blurs and opacities by their child, rounded clips by square ones; cairo drawings, text and
// textures dropped). The difference is what that kind costs the frame.
GskRenderNode* withoutKind(GskRenderNode* node, GskRenderNodeType kind) {
    const auto type = gsk_render_node_get_node_type(node);
    if (type == kind && (kind == GSK_CAIRO_NODE || kind == GSK_TEXT_NODE || kind == GSK_TEXTURE_NODE)) return nullptr;
    auto one = [&](GskRenderNode* child, const std::function<GskRenderNode*(GskRenderNode*)>& make) -> GskRenderNode* {
        GskRenderNode* c = withoutKind(child, kind);
        if (!c) return nullptr;
        if (type == kind && kind != GSK_ROUNDED_CLIP_NODE) return c;
        GskRenderNode* made = make(c);
        gsk_render_node_unref(c);
        return made;
    };
    switch (type) {
    case GSK_CONTAINER_NODE: {
        std::vector<GskRenderNode*> kept;
        for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i)
            if (GskRenderNode* c = withoutKind(gsk_container_node_get_child(node, i), kind)) kept.push_back(c);
        GskRenderNode* made = gsk_container_node_new(kept.data(), guint(kept.size()));
        for (GskRenderNode* c : kept) gsk_render_node_unref(c);
        return made;
    }
    case GSK_TRANSFORM_NODE:
        return one(gsk_transform_node_get_child(node),
                   [&](GskRenderNode* c) { return gsk_transform_node_new(c, gsk_transform_node_get_transform(node)); });
    case GSK_OPACITY_NODE:
        return one(gsk_opacity_node_get_child(node),
                   [&](GskRenderNode* c) { return gsk_opacity_node_new(c, gsk_opacity_node_get_opacity(node)); });
    case GSK_CLIP_NODE:
        return one(gsk_clip_node_get_child(node), [&](GskRenderNode* c) { return gsk_clip_node_new(c, gsk_clip_node_get_clip(node)); });
    case GSK_ROUNDED_CLIP_NODE:
        return one(gsk_rounded_clip_node_get_child(node), [&](GskRenderNode* c) {
            const GskRoundedRect* clip = gsk_rounded_clip_node_get_clip(node);
            return kind == GSK_ROUNDED_CLIP_NODE ? gsk_clip_node_new(c, &clip->bounds) : gsk_rounded_clip_node_new(c, clip);
        });
    case GSK_BLUR_NODE:
        return one(gsk_blur_node_get_child(node), [&](GskRenderNode* c) { return gsk_blur_node_new(c, gsk_blur_node_get_radius(node)); });
    case GSK_COLOR_MATRIX_NODE:
        return one(gsk_color_matrix_node_get_child(node), [&](GskRenderNode* c) {
            return gsk_color_matrix_node_new(c, gsk_color_matrix_node_get_color_matrix(node), gsk_color_matrix_node_get_color_offset(node));
        });
    default: return gsk_render_node_ref(node);
    }
}

// The best of five draws: one draw is swung by what else the machine does.
double bestCairoDrawMs(GskRenderNode* node) {
    double best = 1e9;
    for (int i = 0; i < 5; ++i) best = std::min(best, cairoDrawMs(node));
    return best;
}

// The textures a drawing scales: their pixels against the pixels they cover, largest first. cairo
// converts and filters a texture's every pixel each time it is drawn, however small it is shown.
std::string scaledTextures(GskRenderNode* root) {
    std::vector<std::pair<double, std::string>> found;
    std::function<void(GskRenderNode*, double)> walk = [&](GskRenderNode* node, double scale) {
        switch (gsk_render_node_get_node_type(node)) {
        case GSK_TEXTURE_NODE: {
            GdkTexture* t = gsk_texture_node_get_texture(node);
            graphene_rect_t b;
            gsk_render_node_get_bounds(node, &b);
            const double pixels = double(gdk_texture_get_width(t)) * gdk_texture_get_height(t);
            const double shown = double(b.size.width) * b.size.height * scale * scale;
            if (pixels > shown * 1.5) {
                char line[120];
                std::snprintf(line, sizeof line, "%dx%d at %.0fx%.0f", gdk_texture_get_width(t), gdk_texture_get_height(t),
                              b.size.width * scale, b.size.height * scale);
                found.emplace_back(pixels, line);
            }
            break;
        }
        case GSK_TRANSFORM_NODE: {
            float sx = 1, sy = 1, dx, dy;
            gsk_transform_to_affine(gsk_transform_node_get_transform(node), &sx, &sy, &dx, &dy);
            walk(gsk_transform_node_get_child(node), scale * std::sqrt(std::abs(double(sx) * sy)));
            break;
        }
        case GSK_CONTAINER_NODE:
            for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i) walk(gsk_container_node_get_child(node, i), scale);
            break;
        case GSK_OPACITY_NODE: walk(gsk_opacity_node_get_child(node), scale); break;
        case GSK_CLIP_NODE: walk(gsk_clip_node_get_child(node), scale); break;
        case GSK_ROUNDED_CLIP_NODE: walk(gsk_rounded_clip_node_get_child(node), scale); break;
        case GSK_BLUR_NODE: walk(gsk_blur_node_get_child(node), scale); break;
        case GSK_DEBUG_NODE: walk(gsk_debug_node_get_child(node), scale); break;
        case GSK_COLOR_MATRIX_NODE: walk(gsk_color_matrix_node_get_child(node), scale); break;
        default: break;
        }
    };
    walk(root, 1);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string out;
    for (std::size_t i = 0; i < found.size() && i < 8; ++i) out += (i ? ", " : "") + found[i].second;
    return out.empty() ? "none" : out;
}

void printCostByKind(const FrameLog& frames, const char* title) {
    const std::pair<GskRenderNodeType, const char*> kinds[] = {
        {GSK_BLUR_NODE, "blurs"},         {GSK_OPACITY_NODE, "opacities"}, {GSK_ROUNDED_CLIP_NODE, "rounded clips"},
        {GSK_CAIRO_NODE, "cairo drawings"}, {GSK_TEXT_NODE, "text"},         {GSK_TEXTURE_NODE, "textures"}};
    for (const auto& f : frames.slowest()) {
        if (!f.drawing) continue;
        const double whole = bestCairoDrawMs(f.drawing.get());
        std::string line;
        for (const auto& [kind, name] : kinds) {
            GskRenderNode* without = withoutKind(f.drawing.get(), kind);
            const double rest = without ? bestCairoDrawMs(without) : 0;
            if (without) gsk_render_node_unref(without);
            char part[64];
            std::snprintf(part, sizeof part, "; %s %.1f", name, whole - rest);
            line += part;
        }
        std::fprintf(stderr, "%s: frame at %.2f s under cairo: %.1f ms whole%s\n", title, f.at, whole, line.c_str());
        std::fprintf(stderr, "    textures drawn smaller: %s\n", scaledTextures(f.drawing.get()).c_str());
    }
}

// From the home's appearance to the end of its entrance: the greeting, the question, the window
// growing to 470 and the rows entering (about 2.8 s).
void BM_HomeEntrance(benchmark::State& state) {
    auto& f = fixture();
    if (!f.open()) {
        state.SkipWithError("needs an X display (run under Xvfb)");
        return;
    }
    std::vector<double> intervals, work, idle, stalls, cpu;
    std::size_t runs = 0;
    for (auto _ : state) {
        HomeWindow w(*f.app);
        state.SetIterationTime(
            w.record([&] { return w.home() && w.home()->hasCompletedOptionsEntrance.get(); }, intervals, work));
        cpu.insert(cpu.end(), w.cpu.begin(), w.cpu.end());
        // The same window at rest, before the greeting's retirement moves it again.
        auto rest = w.frames.record([] { runFor(0.8); });
        idle.insert(idle.end(), rest.begin(), rest.end());
        stalls.insert(stalls.end(), w.stalls.begin(), w.stalls.end());
        w.frames.printSlowest("home entrance");
        printCostByKind(w.frames, "home entrance");
        ++runs;
    }
    report(state, intervals, work, idle, runs, stalls, cpu);
}
BENCHMARK(BM_HomeEntrance)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The profile page opening from the resting home: the panel growing over the pane, the rows
// fading, the window growing to 660, the page's stages (about 1.4 s); then it closes again.
void BM_ProfileOpen(benchmark::State& state) {
    auto& f = fixture();
    if (!f.open()) {
        state.SkipWithError("needs an X display (run under Xvfb)");
        return;
    }
    HomeWindow w(*f.app);
    // Past the entrance and the greeting's retirement: the home at rest.
    runUntil([&] { return w.home() && w.home()->captionStage.get() == 3 && !w.home()->isGreetingRetiring.get(); }, 15);
    runUntil([&] { return !w.sizer.hasRunningResize(); }, 3);
    const auto idle = w.frames.record([] { runFor(0.8); });
    w.frames.clearSlowest();
    w.stalls.clear();
    w.cpu.clear();

    std::vector<double> intervals, work;
    std::size_t runs = 0;
    for (auto _ : state) {
        FreeHomeView& home = *w.home();
        home.openProfilePage(false);
        state.SetIterationTime(
            w.record([&] { return home.isShowingProfilePage.get() && !home.isProfilePageTransitioning.get(); },
                     intervals, work));
        ++runs;
        home.closeProfilePage();
        runUntil([&] { return !home.isShowingProfilePage.get() && !home.isProfilePageTransitioning.get(); }, 5);
        runUntil([&] { return !w.sizer.hasRunningResize(); }, 3);
        runFor(0.3);
    }
    w.frames.printSlowest("profile open");
    printCostByKind(w.frames, "profile open");
    report(state, intervals, work, idle, runs, w.stalls, w.cpu);
}
BENCHMARK(BM_ProfileOpen)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The resting home of a returning user, shared by the road's transitions below, with the idle
// frame interval measured once it rests.
struct RestingHome {
    std::unique_ptr<HomeWindow> window;
    std::vector<double> idle;
};

HomeWindow* restingHome(benchmark::State& state, std::vector<double>& idle) {
    static RestingHome resting;
    auto& f = fixture();
    if (!f.open()) {
        state.SkipWithError("needs an X display (run under Xvfb)");
        return nullptr;
    }
    if (!resting.window) {
        resting.window = std::make_unique<HomeWindow>(*f.app);
        HomeWindow& w = *resting.window;
        runUntil([&] { return w.home() && w.home()->captionStage.get() == 3 && !w.home()->isGreetingRetiring.get(); },
                 15);
        runUntil([&] { return !w.sizer.hasRunningResize(); }, 3);
        runFor(0.5);
        resting.idle = w.frames.record([] { runFor(0.8); });
    }
    HomeWindow& w = *resting.window;
    if (!w.home()) {
        state.SkipWithError("the home did not appear");
        return nullptr;
    }
    w.frames.clearSlowest();
    w.stalls.clear();
    w.cpu.clear();
    idle = resting.idle;
    return &w;
}

// Runs `iterations` of a transition there and back from the resting home: `there` and `back` start
// each way, `arrived` and `returned` tell its end (the window's resize ending too).
void roundTrip(benchmark::State& state, const char* title, const std::function<void(FreeHomeView&)>& there,
               const std::function<bool(FreeHomeView&)>& arrived, const std::function<void(FreeHomeView&)>& back,
               const std::function<bool(FreeHomeView&)>& returned, double settle) {
    std::vector<double> idle;
    HomeWindow* w = restingHome(state, idle);
    if (!w) return;
    FreeHomeView& home = *w->home();
    std::vector<double> intervals, work;
    std::size_t runs = 0;
    for (auto _ : state) {
        there(home);
        double seconds = w->record([&] { return arrived(home); }, intervals, work, settle);
        back(home);
        seconds += w->record([&] { return returned(home); }, intervals, work, settle);
        state.SetIterationTime(seconds);
        runFor(0.3);
        runs += 2;
    }
    w->frames.printSlowest(title);
    printCostByKind(w->frames, title);
    report(state, intervals, work, idle, runs, w->stalls, w->cpu);
}

// The option page of an image chosen in the file panel (decoded as the panel's choice is): the
// question retiring, the inputs handing over, the window growing to the page and the card and rows
// entering; then the card's close button and the way back to the inputs.
void BM_OptionPageOpenAndReturn(benchmark::State& state) {
    ImageRef picture;
    roundTrip(
        state, "option page",
        [&](FreeHomeView& home) {
            const auto& file = fixture().photos.front();
            if (!picture) picture = codec::decodeFile(file);
            home.acceptImage(file, picture);
        },
        [](FreeHomeView& home) {
            return home.options().showImageCard.get() && !home.options().isImagePageTransitioning.get();
        },
        [](FreeHomeView& home) { home.removeSelectedSource(); },
        [](FreeHomeView& home) {
            return !home.options().isImagePageTransitioning.get() && !home.options().isShowingImageSelection.get();
        },
        1.2);
}
BENCHMARK(BM_OptionPageOpenAndReturn)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// All Recents from the home's tray: the tray widening into the list with its rows' pictures, and
// closing back.
void BM_AllRecentsOpenAndClose(benchmark::State& state) {
    roundTrip(
        state, "all recents", [](FreeHomeView& home) { home.recents().openAllRecents(); },
        [](FreeHomeView& home) {
            return home.recents().allRecentsListProgress.get() == 1 &&
                   !home.recents().isAllRecentsTransitionRunning.get();
        },
        [](FreeHomeView& home) { home.recents().closeAllRecents(); },
        [](FreeHomeView& home) {
            return home.recents().allRecentsListProgress.get() == 0 &&
                   !home.recents().isAllRecentsTransitionRunning.get();
        },
        0.4);
}
BENCHMARK(BM_AllRecentsOpenAndClose)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A session's detail page from its row: the hand-over to the page with its screenshots, and back.
void BM_RecentDetailOpenAndClose(benchmark::State& state) {
    roundTrip(
        state, "recent detail",
        [](FreeHomeView& home) {
            const auto sessions = home.recents().accountRecentSessions();
            if (!sessions.empty()) home.recents().openRecentSessionDetail(sessions.front());
        },
        [](FreeHomeView& home) {
            return !home.recents().isRecentSessionTransitioning.get() &&
                   home.recents().selectedRecentSessionID.get().has_value();
        },
        [](FreeHomeView& home) { home.recents().closeRecentSessionDetail(); },
        [](FreeHomeView& home) {
            return !home.recents().isRecentSessionTransitioning.get() &&
                   !home.recents().selectedRecentSessionID.get().has_value();
        },
        0.4);
}
BENCHMARK(BM_RecentDetailOpenAndClose)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A first launch: the onboarding captions in turn, the caption area fitting each, up to the
// sign-in buttons (about 8 s).
void BM_OnboardingCaptions(benchmark::State& state) {
    auto& f = fixture();
    if (!f.open()) {
        state.SkipWithError("needs an X display (run under Xvfb)");
        return;
    }
    auto& d = UserDefaults::standard();
    d.setBool("velra.didEnterHome", false);
    d.remove("velra.activeAccountID");
    std::vector<double> intervals, work, idle, stalls, cpu;
    std::size_t runs = 0;
    for (auto _ : state) {
        HomeWindow w(*f.app);
        auto& sequence = w.root->state().sequence;
        state.SetIterationTime(w.record([&] { return sequence.showSignInButtonArea.get(); }, intervals, work, 0.8));
        auto rest = w.frames.record([] { runFor(0.8); });
        idle.insert(idle.end(), rest.begin(), rest.end());
        stalls.insert(stalls.end(), w.stalls.begin(), w.stalls.end());
        cpu.insert(cpu.end(), w.cpu.begin(), w.cpu.end());
        w.frames.printSlowest("onboarding");
        printCostByKind(w.frames, "onboarding");
        ++runs;
    }
    d.setBool("velra.didEnterHome", true);
    d.setString("velra.activeAccountID", kAccount);
    report(state, intervals, work, idle, runs, stalls, cpu);
}
BENCHMARK(BM_OnboardingCaptions)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixture().close();
    return 0;
}
