// What the recents cost with hundreds of full-screen screenshots: 500 realistic 2880 x 1800 PNG
// files, stored as 50 sessions of 10 and as 500 sessions of 1.
//   - load: the store read and every session rebuilt (headers only), against the reference of one
//     full decode of one of those screenshots in the same run (goal: the whole load under one
//     decode); the resident size after the load.
//   - save: one save of the list (preview files already there, as in every save after the first)
//     against two atomic writes of the same JSON bytes (the backup and the list).
//   - views (under an X display, the real main window of a returning user whose home loads the
//     50 x 10 store itself): the first paint of the home tray (from the frame that first lays a
//     row's picture out in the tray and in the home's body to the end of the frame that draws every
//     row's picture in view) and of the open All Recents list (from the open request to the pictures
//     in view drawn), each against one full decode (goal for the tray: within three); the resident
//     size after scrolling the list to its end and back and showing ten screenshots one after
//     another in the session's screenshot viewer; and the same less the resident size of an empty
//     gtkmm-4 window of the main window's size, drawn by the same renderer in a process of its own
//     started in the same run; and less the resident size of a minimal gtkmm-4 window in a program
//     linked with gtkmm alone (build/bench/minimal_gtkmm_window), which leaves what loading Velra's
//     own libraries costs in Velra's share (goal for both: Velra's own cost 100 MiB or less; the
//     renderer's own memory, large for GL on a software rasteriser, is not Velra's). Run it with
//     the renderer Velra picks on the machine (GSK_RENDERER=cairo where OpenGL is llvmpipe).

#include <benchmark/benchmark.h>
#include <gtkmm/application.h>
#include <gtkmm/scrolledwindow.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "FrameBenchSupport.h"
#include "app/ContentView.h"
#include "capture/PermissionPreflight.h"
#include "capture/VelraPermissionSnapshot.h"
#include "core/Files.h"
#include "core/Image.h"
#include "core/UserDefaults.h"
#include "ui/VelraCanvasImageLevelCache.h"
#include "home/FreeHomeBody.h"
#include "home/FreeHomeView.h"
#include "recents/RecentsModel.h"
#include "platform/X11Window.h"
#include "recents/FreeHomeRecentRow.h"
#include "recents/FreeHomeRecentScreenshotViewer.h"
#include "recents/FreeHomeRecentSessionDetailPage.h"
#include "recents/FreeHomeRecentsSection.h"
#include "recents/FreeHomeRecentsTray.h"
#include "recents/RecentSessionsStore.h"
#include "recents/RecentsPictureLevels.h"
#include "ui/BorderlessKeyWindow.h"
#include "ui/EffectBin.h"
#include "ui/VelraPagePreviewImage.h"
#include "ui/WindowSizeManager.h"

using namespace velra;
namespace fs = std::filesystem;

namespace {

const std::string kAccount = "5F1C2B7A-9D3E-4C1B-8A6F-2E4D7B9C0A13";

// A desktop screenshot: a menu bar, a browser window with text lines and a photo, a wallpaper
// gradient. The photo's noise keeps the PNG near a real screenshot's size.
ImageRef desktopScreenshot() {
    constexpr int w = 2880, h = 1800;
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
    std::mt19937 rng(11);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t c = 0xFF000000 | ((40 + x * 60 / w) << 16) | ((50 + y * 80 / h) << 8) | 140;
            if (y < 48) c = 0xFFECECEC;
            const bool inWindow = x > 240 && x < 2640 && y > 120 && y < 1700;
            if (inWindow) {
                c = y < 200 ? 0xFFDADADA : 0xFFFFFFFF;
                if (y > 260 && y < 900 && x > 400 && x < 1500 && (y / 30) % 2 == 0 && x % 11 < 7 && rng() % 4 != 0)
                    c = 0xFF2A2A2A;
                if (y > 960 && y < 1600 && x > 400 && x < 1800) {
                    const std::uint32_t n = rng() & 0x1F;
                    c = 0xFF000000 | ((120 + n + x / 40) << 16) | ((90 + n + y / 50) << 8) | (60 + n);
                }
            }
            px[static_cast<std::size_t>(y) * w + x] = c;
        }
    return Image::fromPixels(w, h, std::move(px));
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

// The resident size of what is live: the allocator first hands back what it keeps of freed blocks
// (making the corpus frees far more than the views ever hold).
long liveResidentKiB() {
    malloc_trim(0);
    return residentKiB();
}

constexpr const char* kEmptyWindowOption = "--empty-window-rss";

// The reference process: an empty window of the main window's size, shown and drawn for a second
// under the renderer the environment names; its resident size on standard output.
int runEmptyWindow() {
    auto app = Gtk::Application::create("com.lomex.velra.emptywindowbench", Gio::Application::Flags::NON_UNIQUE);
    app->register_application();
    Gtk::Window window;
    window.set_default_size(420, 660);
    app->add_window(window);
    window.present();
    bench::runFor(1.5);
    std::printf("%ld\n", liveResidentKiB());
    return 0;
}

// The reference process's resident size, started in this run; 0 when it could not run.
long emptyWindowResidentKiB() {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> argv{self, kEmptyWindowOption};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    gchar* out = nullptr;
    gint status = 0;
    if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out, nullptr,
                      &status, nullptr))
        return 0;
    const long kib = out ? std::atol(out) : 0;
    g_free(out);
    return kib;
}

// The minimal gtkmm-4 window's resident size, in a process of that program started in this run
// (beside this executable); 0 when it could not run. `renderer`: the renderer it drew with.
long minimalWindowResidentKiB(std::string& renderer) {
    const std::string program =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "minimal_gtkmm_window").string();
    std::vector<std::string> argv{program, "420", "660"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    gchar* out = nullptr;
    gint status = 0;
    if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out, nullptr,
                      &status, nullptr))
        return 0;
    long kib = 0;
    if (out) {
        char name[128] = {};
        if (std::sscanf(out, "%ld %127s", &kib, name) >= 1) renderer = name;
    }
    g_free(out);
    return g_spawn_check_wait_status(status, nullptr) ? kib : 0;
}

// The renderer the window draws with.
std::string rendererOf(Gtk::Window& window) {
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window.gobj()));
    return renderer ? G_OBJECT_TYPE_NAME(renderer) : "none";
}

struct Corpus {
    fs::path shotsRoot;
    std::vector<fs::path> files;  // 500 copies of one screenshot
    std::size_t pngBytes = 0;
    double decodeSeconds = 0;     // one full decode, the reference
};

const Corpus& corpus() {
    static const Corpus made = [] {
        Corpus c;
        const fs::path home = bench::makeBenchHome("velra-recents-bench");
        c.shotsRoot = home / "Pictures/My Velra Shots";
        // Encoded by a child process: the encoder keeps its threads' buffers for the next image,
        // which would count in this process's resident size as if the recents held them.
        const fs::path encoded = home / "corpus.png";
        if (const pid_t child = fork(); child == 0) {
            const auto png = codec::encodePNG(*desktopScreenshot(), 1);
            _exit(png && files::writeAtomically(encoded, std::span<const std::uint8_t>(*png)) ? 0 : 1);
        } else if (child > 0) {
            waitpid(child, nullptr, 0);
        }
        std::ifstream in(encoded, std::ios::binary);
        const std::optional<std::vector<std::uint8_t>> png =
            std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (png->empty()) std::abort();
        c.pngBytes = png->size();
        for (int i = 0; i < 500; ++i) {
            const fs::path folder = c.shotsRoot / ("Session " + std::to_string(i / 10));
            fs::create_directories(folder);
            c.files.push_back(folder / ("Screenshot " + std::to_string(i) + ".png"));
            std::ofstream(c.files.back(), std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                                  static_cast<std::streamsize>(png->size()));
        }
        std::vector<double> times;
        for (int i = 0; i < 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(codec::decodeFile(c.files[static_cast<std::size_t>(i)]));
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        c.decodeSeconds = bench::median(times);
        return c;
    }();
    return made;
}

// A store of `sessions` sessions holding `perSession` of the corpus' files each, saved once (so
// the preview files exist); its save request.
RecentSessionsStore::SaveRequest makeStore(const RecentSessionsStore& store, int sessions, int perSession) {
    RecentSessionsStore::SaveRequest request;
    std::size_t next = 0;
    for (int s = 0; s < sessions; ++s) {
        RecentPresentationSession session;
        session.id = Uuid::generate();
        session.ownerAccountID = kAccount;
        session.date = 1796000000.0 - s * 3600;
        session.title = "Session " + std::to_string(s);
        session.shotsFolderURL = corpus().files[next].parent_path();
        for (int i = 0; i < perSession; ++i, ++next) {
            const fs::path& file = corpus().files[next];
            session.fullScreenScreenshots.push_back({Uuid::generate(), ImageSource::file(file, 2880, 1800), file,
                                                     session.date + i});
        }
        // A small preview (a row's picture) so the set-up does not encode 500 full-size PNGs.
        session.previewImage = ImageSource::bitmap(Image::filled(342, 180, 0xFF335577));
        request.records.push_back(RecentSessionsStore::savedRecord(session, kAccount));
        request.previews.push_back({session.id, session.previewImage});
    }
    store.save(request);
    return request;
}

RecentSessionsStore storeFor(int sessions, int perSession) {
    return RecentSessionsStore(corpus().shotsRoot.parent_path().parent_path() / ".local/share/velra/Accounts" / kAccount /
                                   ("RecentSessions-" + std::to_string(sessions) + "x" + std::to_string(perSession)),
                               corpus().shotsRoot);
}

void BM_FullScreenshotDecode(benchmark::State& state) {
    corpus();  // made before the clock runs
    for (auto _ : state) benchmark::DoNotOptimize(codec::decodeFile(corpus().files[0]));
    state.counters["png_MB"] = static_cast<double>(corpus().pngBytes) / 1e6;
}
BENCHMARK(BM_FullScreenshotDecode)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state) {
    const int sessions = static_cast<int>(state.range(0)), perSession = static_cast<int>(state.range(1));
    const RecentSessionsStore store = storeFor(sessions, perSession);
    makeStore(store, sessions, perSession);
    std::size_t shown = 0;
    long before = 0, after = 0;
    std::vector<double> times;
    for (auto _ : state) {
        // The first load's growth; later ones reuse what the allocator kept.
        if (times.empty()) before = residentKiB();
        const auto start = std::chrono::steady_clock::now();
        auto loaded = store.load(kAccount);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (times.size() == 1) after = residentKiB();
        shown = 0;
        for (const auto& s : loaded.sessions) shown += s.fullScreenScreenshots.size();
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["screenshots"] = static_cast<double>(shown);
    state.counters["decode_ms"] = corpus().decodeSeconds * 1e3;
    state.counters["load_per_decode"] = bench::median(times) / corpus().decodeSeconds;
    state.counters["rss_MiB"] = static_cast<double>(after) / 1024.0;
    state.counters["rss_growth_MiB"] = static_cast<double>(after - before) / 1024.0;
}
BENCHMARK(BM_Load)->Args({50, 10})->Args({500, 1})->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State& state) {
    const int sessions = static_cast<int>(state.range(0)), perSession = static_cast<int>(state.range(1));
    const RecentSessionsStore store = storeFor(sessions, perSession);
    const auto request = makeStore(store, sessions, perSession);
    const std::string json = RecentSessionsStore::encodeRecords(request.records);
    const fs::path reference = store.folder() / "reference.json";
    std::vector<double> saves, writes;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        store.save(request);
        saves.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        start = std::chrono::steady_clock::now();
        files::writeAtomically(reference, json);
        files::writeAtomically(reference, json);
        writes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.ResumeTiming();
    }
    state.counters["json_KB"] = static_cast<double>(json.size()) / 1e3;
    state.counters["save_per_two_writes"] = bench::median(saves) / bench::median(writes);
}
BENCHMARK(BM_Save)->Args({50, 10})->Args({500, 1})->Unit(benchmark::kMillisecond);

// ---- Views ----

struct GrantedPermissions : PermissionBackend {
    bool screenCaptureAccess() override { return true; }
    bool listenEventAccess() override { return true; }
};

// Whether the widget is drawn with some opacity: none of its ancestors is faded out (a picture
// asks for its level only when drawn).
bool drawnVisibly(Gtk::Widget& widget) {
    for (Gtk::Widget* w = &widget; w; w = w->get_parent()) {
        if (w->get_opacity() <= 0) return false;
        if (auto* bin = dynamic_cast<EffectBin*>(w); bin && bin->model().current().opacity <= 0) return false;
    }
    return true;
}

// The pictures under `widget` that are mapped, drawn visibly and lie (at least partly) inside
// `within`.
std::vector<VelraPagePreviewImage*> picturesInView(Gtk::Widget& widget, Gtk::Widget& within) {
    std::vector<VelraPagePreviewImage*> found;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
        if (!w.get_mapped()) return;
        if (auto* picture = dynamic_cast<VelraPagePreviewImage*>(&w); picture && drawnVisibly(w)) {
            graphene_rect_t b;
            if (gtk_widget_compute_bounds(w.gobj(), within.gobj(), &b) && b.origin.y < within.get_height() &&
                b.origin.y + b.size.height > 0 && b.size.width > 0)
                found.push_back(picture);
        }
        for (auto* child = w.get_first_child(); child; child = child->get_next_sibling()) walk(*child);
    };
    walk(widget);
    return found;
}
bool allShown(const std::vector<VelraPagePreviewImage*>& pictures) {
    return !pictures.empty() && std::all_of(pictures.begin(), pictures.end(),
                                            [](VelraPagePreviewImage* p) { return p->isShowingLevel(); });
}

// The main window with the root view of a returning user whose recents are the 50 x 10 store.
struct RecentsWindow {
    VelraWindowMotionCoordinator motion;
    VelraCursorCoordinator cursors;
    WindowSizeManager sizer{motion, cursors};
    std::unique_ptr<BorderlessKeyWindow> window;
    ContentView* root = nullptr;

    explicit RecentsWindow(Gtk::Application& app) {
        window = std::make_unique<BorderlessKeyWindow>(420, 260);
        auto* frame = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        frame->add_css_class("velra-window-frame");
        root = Gtk::make_managed<ContentView>(std::make_unique<ContentViewState>(nullptr, &sizer));
        frame->append(*root);
        window->set_child(*frame);
        app.add_window(*window);
        window->present();
        bench::runUntil([&] { return window->get_mapped(); }, 10);
        x11::moveTo(*window, {700, 80});
        sizer.setWindow(&window->port());
    }
    ~RecentsWindow() {
        window.reset();
        bench::runFor(0.1);
    }
    FreeHomeView* home() const { return root->state().homeView(); }
    FreeHomeBody* body() const { return root->homeBody(); }
};

struct ViewsFixture {
    Glib::RefPtr<Gtk::Application> app;
    GrantedPermissions permissions;
    std::unique_ptr<RecentsWindow> window;
    long rssBeforeViewsKiB = 0, rssAfterLoadKiB = 0;

    bool open() {
        if (window) return true;
        if (!Gdk::Display::get_default() && !std::getenv("DISPLAY")) return false;
        corpus();
        // The home's own store: the account's RecentSessions folder.
        const RecentSessionsStore store(files::appDataDir() / "Accounts" / kAccount / "RecentSessions",
                                        corpus().shotsRoot);
        makeStore(store, 50, 10);
        setenv("VELRA_PLACEHOLDER_PHOTO_URL", "http://127.0.0.1:9/id/10/2400/1500.jpg", 0);
        auto& d = UserDefaults::standard();
        d.setBool("velra.didEnterHome", true);
        d.setBool("velra.permissionSetupCompleted", true);
        d.setString("velra.homeUserName", "Ada Lovelace");
        d.setString("velra.activeAccountID", kAccount);
        setPermissionBackendForTesting(&permissions);
        setPermissionProbeExecutableForTesting(std::nullopt);
        rssBeforeViewsKiB = liveResidentKiB();
        app = Gtk::Application::create("com.lomex.velra.recentsbench", Gio::Application::Flags::NON_UNIQUE);
        app->register_application();
        app->hold();
        window = std::make_unique<RecentsWindow>(*app);
        bench::runUntil([&] { return window->home() && window->body(); }, 10);
        return window->home() && window->body();
    }
    void close() {
        window.reset();
        setPermissionBackendForTesting(nullptr);
    }
};

ViewsFixture& views() {
    static ViewsFixture f;
    return f;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// From the frame that first lays a row's picture out in sight to the end of the frame that draws
// every row's picture.
void BM_HomeTrayFirstPaint(benchmark::State& state) {
    auto& f = views();
    if (!f.open()) {
        state.SkipWithError("needs an X display (run under Xvfb)");
        return;
    }
    FreeHomeBody& body = *f.window->body();
    auto& tray = body.recentsSection().tray();
    auto clock = f.window->window->get_frame_clock();
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        // The rows enter after the greeting. The clock starts in the layout of the frame that first
        // places a picture inside the tray and inside the home's body (while the window grows for the
        // rows, a row can lie in the tray's bounds below the body's edge, where the body clips it and
        // nobody sees it), as the window lays it out: that frame draws the row, its picture asked for
        // then. It stops when a frame has drawn with every picture in view showing its level.
        std::optional<Clock::time_point> start, end;
        int frames = 0;
        auto layout = clock->signal_layout().connect([&] {
            if (!start && !picturesInView(tray.homeRows(), tray).empty() &&
                !picturesInView(tray.homeRows(), body).empty())
                start = Clock::now();
        });
        // Connected after the window's own handler: runs once the frame is drawn.
        auto paint = clock->signal_paint().connect([&] {
            if (!start || end) return;
            ++frames;
            if (allShown(picturesInView(tray.homeRows(), tray))) end = Clock::now();
        });
        // The longest the main loop went without turning meanwhile.
        double worstGap = 0;
        std::optional<Clock::time_point> lastTurn;
        bench::runUntil(
            [&] {
                if (start) {
                    const auto now = Clock::now();
                    worstGap = std::max(worstGap, std::chrono::duration<double>(now - lastTurn.value_or(*start)).count());
                    lastTurn = now;
                }
                return end.has_value();
            },
            60);
        layout.disconnect();
        paint.disconnect();
        if (!end) {
            state.SkipWithError("the tray's pictures were never drawn");
            return;
        }
        const double seconds = std::chrono::duration<double>(*end - *start).count();
        state.SetIterationTime(seconds);
        f.rssAfterLoadKiB = liveResidentKiB();
        state.counters["rows"] = tray.homeRows().rowCount();
        state.counters["frames"] = frames;
        state.counters["main_loop_worst_gap_ms"] = worstGap * 1e3;
        state.counters["per_decode"] = seconds / corpus().decodeSeconds;
    }
    state.counters["decode_ms"] = corpus().decodeSeconds * 1e3;
}
BENCHMARK(BM_HomeTrayFirstPaint)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// From the open request to the pictures in the open list's view drawn.
void BM_OpenListFirstPaint(benchmark::State& state) {
    auto& f = views();
    if (!f.open()) {
        state.SkipWithError("needs an X display (run under Xvfb)");
        return;
    }
    FreeHomeView& home = *f.window->home();
    auto& tray = f.window->body()->recentsSection().tray();
    bench::runUntil([&] { return home.captionStage.get() == 3 && !home.isGreetingRetiring.get(); }, 30);
    bench::runUntil([&] { return !f.window->sizer.hasRunningResize(); }, 5);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        home.recents().openAllRecents();
        bench::runUntil(
            [&] {
                return home.recents().allRecentsListProgress.get() == 1 && tray.listRows().rowCount() == 50 &&
                       allShown(picturesInView(tray.listRows(), tray.scrollList()));
            },
            30);
        state.SetIterationTime(secondsSince(start));
        state.counters["pictures_in_view"] = static_cast<double>(picturesInView(tray.listRows(), tray.scrollList()).size());
        state.counters["revealed_rows"] = home.recents().allRecentsRevealedRowCount.get();
        state.counters["per_decode"] = secondsSince(start) / corpus().decodeSeconds;
    }
}
BENCHMARK(BM_OpenListFirstPaint)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The open list scrolled to its end and back a frame at a time, then the first session's ten
// screenshots shown one after another in its viewer: the resident size then.
void BM_ScrolledListAndTenScreenshotsRSS(benchmark::State& state) {
    auto& f = views();
    if (!f.open()) {
        state.SkipWithError("needs an X display (run under Xvfb)");
        return;
    }
    FreeHomeView& home = *f.window->home();
    FreeHomeBody& body = *f.window->body();
    auto& tray = body.recentsSection().tray();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (home.recents().allRecentsListProgress.get() != 1) home.recents().openAllRecents();
        bench::runUntil([&] { return home.recents().allRecentsListProgress.get() == 1; }, 30);
        auto adjustment = tray.scrollList().get_vadjustment();
        const double end = adjustment->get_upper() - adjustment->get_page_size();
        for (double y = 0; y <= end; y += 40) {
            adjustment->set_value(y);
            bench::runUntil([&] { return allShown(picturesInView(tray.listRows(), tray.scrollList())); }, 5);
        }
        for (double y = end; y >= 0; y -= 120) {
            adjustment->set_value(y);
            bench::runFor(0.016);
        }
        const long afterScroll = liveResidentKiB();

        const auto sessions = home.recents().accountRecentSessions();
        home.recents().openRecentSessionDetail(sessions.front());
        bench::runUntil([&] { return body.recentSessionDetail().viewerCard() != nullptr; }, 10);
        int shown = 0;
        for (int i = 0; i < 10; ++i) {
            if (i > 0) home.recents().stepRecentScreenshot(+1);
            bench::runUntil(
                [&] {
                    auto* card = body.recentSessionDetail().viewerCard();
                    return card && allShown(picturesInView(*card, *card));
                },
                10);
            ++shown;
        }
        state.SetIterationTime(secondsSince(start));
        state.counters["rss_before_views_MiB"] = static_cast<double>(f.rssBeforeViewsKiB) / 1024.0;
        state.counters["rss_after_load_MiB"] = static_cast<double>(f.rssAfterLoadKiB) / 1024.0;
        state.counters["rss_after_scroll_MiB"] = static_cast<double>(afterScroll) / 1024.0;
        const long rss = liveResidentKiB();
        state.counters["rss_MiB"] = static_cast<double>(rss) / 1024.0;
        const long empty = emptyWindowResidentKiB();
        state.counters["empty_window_rss_MiB"] = static_cast<double>(empty) / 1024.0;
        state.counters["own_rss_MiB"] = empty ? static_cast<double>(rss - empty) / 1024.0 : 0;
        std::string minimalRenderer;
        const long minimal = minimalWindowResidentKiB(minimalRenderer);
        state.counters["minimal_window_rss_MiB"] = static_cast<double>(minimal) / 1024.0;
        state.counters["own_rss_vs_minimal_MiB"] = minimal ? static_cast<double>(rss - minimal) / 1024.0 : 0;
        const std::string renderer = rendererOf(*f.window->window);
        state.SetLabel(renderer + (minimalRenderer == renderer ? "" : ", minimal window: " + minimalRenderer));
        state.counters["screenshots_shown"] = shown;
            // What of that the levels of pictures are: the recents' own (rows, screenshots) and the
        // shared cache's.
        const std::size_t levelBytes = VelraCanvasImageLevelCache::shared().totalCost() +
                                       recentRowPreviewLevels().totalCost() +
                                       recentScreenshotViewerLevels().totalCost();
        state.counters["level_cache_MiB"] = static_cast<double>(levelBytes) / (1024.0 * 1024.0);
        state.counters["level_cache_count"] = static_cast<double>(
            VelraCanvasImageLevelCache::shared().count() + recentRowPreviewLevels().count() +
            recentScreenshotViewerLevels().count());
        state.counters["list_overflow_pt"] = end;
    }
}
BENCHMARK(BM_ScrolledListAndTenScreenshotsRSS)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == kEmptyWindowOption) return runEmptyWindow();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    views().close();
    return 0;
}
