// What a deletion's commit costs the main thread when its undo window runs out: one 4K PNG screenshot to the
// Trash, and a session folder of 100 screenshots to the Trash. Both are renames into the freedesktop Trash
// plus its info file, so they stay on the main thread. Reference, in the same run: `gio trash` on the same
// kind of file or folder (a process of its own, so its start-up is in the figure too).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>

#include "FrameBenchSupport.h"
#include "account/OnboardingSequence.h"
#include "capture/SystemScreenshotSessionTracker.h"
#include "capture/VelraShotsStorage.h"
#include "core/Files.h"
#include "core/Image.h"
#include "core/UserDefaults.h"
#include "home/FreeHomeView.h"
#include "recents/RecentsModel.h"
#include "recents/DeleteConfirmationCandidate.h"
#include "recents/RecentRetentionPeriod.h"
#include "ui/WindowSizeManager.h"
#include "updates/VelraUpdater.h"

using namespace velra;
namespace fs = std::filesystem;

namespace {

// One id serves as the active account in the defaults, the loaded account of the recents model and
// the owner of each session record, so the three match.
const std::string kAccount = "5F1C2B7A-9D3E-4C1B-8A6F-2E4D7B9C0A13";

// Ignores the requested height and never calls the function it is given, so code that waits for
// that call does not run here.
class NoWindowSizer : public MainWindowSizer {
public:
    void resizeToHeight(double, std::optional<double>, bool, std::function<void()>) override {}
};

// A 3840 × 2160 screenshot with enough texture for a realistic file size.
const std::vector<std::uint8_t>& screenshotPNG() {
    // Built on the first call and kept, so the drawing and encoding happen once and every file
    // written gets the same bytes.
    static const std::vector<std::uint8_t> bytes = [] {
        constexpr int w = 3840, h = 2160;
        std::vector<std::uint32_t> px(std::size_t(w) * h);
        // The fixed seed gives the same noise, and so the same picture, on each run.
        std::mt19937 rng(7);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Integer gradients: bits 16 to 23 run from 30 to 109 across the width, bits 8 to
                // 15 from 40 to 129 down the height.
                std::uint32_t c = 0xFF000000u | ((30 + x * 80 / w) << 16) | ((40 + y * 90 / h) << 8) | 120;
                // The mask touches the low five bits of the three colour bytes only, so alpha
                // stays 0xFF. The noise covers 1999 × 959 pixels, about 23% of the picture, and
                // keeps the PNG from shrinking to the size of a plain gradient.
                if (y > 1200 && x > 600 && x < 2600) c ^= rng() & 0x1F1F1F;
                px[std::size_t(y) * w + x] = c;
            }
        return *codec::encodePNG(*Image::fromPixels(w, h, std::move(px)), 1);
    }();
    return bytes;
}

void writeFile(const fs::path& path) {
    const auto& png = screenshotPNG();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a commit or gio can move the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

struct Bench {
    Bench() {
        home = bench::makeBenchHome("velra-delete-bench");
        UserDefaults::resetStandardForTesting();
        UserDefaults::standard().setString("velra.activeAccountID", kAccount);
        root = *VelraShotsStorage::shared().prepareRootFolder();
        view =
            std::make_unique<FreeHomeView>(VelraUpdater::shared(), sequence, 412, tracker, permissionSheet,
                                           pendingDeletion, dangerAction, showingSettings, showingNickname,
                                           savedRetention, draftRetention, 0, FreeHomeViewServices{&sizer, nullptr});
        // Both functions are empty, so calls through this store add no work to the timed commit.
        view->recents().recentsStore = {[] {}, [] {}};
        view->recents().loadedRecentAccountID = kAccount;
    }
    fs::path newFolder(const std::string& title) {
        return *VelraShotsStorage::shared().createSessionFolder(title, VelraShotsStorage::Clock::now());
    }

    fs::path home, root;
    OnboardingSequence sequence;
    SystemScreenshotSessionTracker tracker;
    NoWindowSizer sizer;
    Observable<std::optional<PermissionSetupKind>> permissionSheet;
    Observable<std::optional<DeleteConfirmationCandidate>> pendingDeletion;
    Observable<std::optional<ProfileDangerAction>> dangerAction;
    Observable<bool> showingSettings{false}, showingNickname{false};
    Observable<RecentRetentionPeriod> savedRetention{RecentRetentionPeriod::thirtyDays};
    Observable<RecentRetentionPeriod> draftRetention{RecentRetentionPeriod::thirtyDays};
    // Declared last, so it is destroyed first, while the sizer it holds a pointer to still exists.
    std::unique_ptr<FreeHomeView> view;
};

// Built on first use and shared by both benchmarks. The function does not hide the namespace of
// the same name: a name before :: is looked up among namespaces and types only, so bench::median
// still works.
Bench& bench() {
    static Bench made;
    return made;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Returns seconds, or -1 when the command exits with an error. The time includes the shell that
// std::system starts. The quotes keep a path with spaces as one argument.
double gioTrash(const fs::path& path) {
    const std::string command = "gio trash '" + path.string() + "'";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return seconds(start);
}

// A folder of `count` screenshots for a commit or for the reference.
fs::path filledFolder(const std::string& title, int count) {
    // With a count of 0 the loop is skipped and the folder stays empty, which is how the
    // screenshot benchmark gets its folder.
    const fs::path folder = bench().newFolder(title);
    for (int i = 0; i < count; ++i) writeFile(folder / ("Shot \u2013 Screenshot " + std::to_string(i + 1) + ".png"));
    return folder;
}

void BM_ScreenshotCommit(benchmark::State& state) {
    auto& b = bench();
    const fs::path folder = filledFolder("Screenshot commit", 0);
    std::vector<double> commits, references;
    int n = 0;
    for (auto _ : state) {
        // Writing the two PNGs is preparation, so the timer is stopped for it. The commit takes
        // its file away, hence a new pair under a new number in each pass.
        state.PauseTiming();
        const fs::path file = folder / ("Shot \u2013 Screenshot " + std::to_string(++n) + ".png");
        const fs::path other = folder / ("Reference " + std::to_string(n) + ".png");
        writeFile(file);
        writeFile(other);
        PendingScreenshotUndo record{
            Uuid::generate(), Uuid::generate(), {Uuid::generate(), ImageSource::file(file, 3840, 2160), file, 0}, 0, 1};
        b.view->recents().pendingScreenshotUndo = record;
        state.ResumeTiming();
        // A clock of its own, started after the timer resumes, gives one figure per pass for the
        // medians below.
        const auto start = std::chrono::steady_clock::now();
        b.view->recents().commitScreenshotDeletion(record);
        commits.push_back(seconds(start));
        state.PauseTiming();
        // Without this check a commit that did nothing would show up as a very fast one.
        if (fs::exists(file)) state.SkipWithError("the commit left the file in place");
        references.push_back(gioTrash(other));
        state.ResumeTiming();
    }
    state.counters["png_MB"] = double(screenshotPNG().size()) / 1e6;
    state.counters["commit_ms"] = bench::median(commits) * 1e3;
    state.counters["gio_trash_ms"] = bench::median(references) * 1e3;
    // Below 1 the commit is the faster: 2 ms against 20 ms gives 0.1.
    state.counters["commit_per_gio_trash"] = bench::median(commits) / bench::median(references);
}
BENCHMARK(BM_ScreenshotCommit)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SessionCommit(benchmark::State& state) {
    auto& b = bench();
    std::vector<double> commits, references;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++n;
        // Two folders alike, one for the commit and one for gio, so each pass writes 200 PNGs with
        // the timer stopped.
        const fs::path folder = filledFolder("Session commit " + std::to_string(n), 100);
        const fs::path other = filledFolder("Reference " + std::to_string(n), 100);
        PendingSessionUndo record;
        record.id = Uuid::generate();
        record.session.id = Uuid::generate();
        record.session.ownerAccountID = kAccount;
        record.session.shotsFolderURL = folder;
        b.view->recents().pendingSessionUndo = record;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        b.view->recents().commitSessionDeletion(record);
        commits.push_back(seconds(start));
        state.PauseTiming();
        if (fs::exists(folder)) state.SkipWithError("the commit left the folder in place");
        references.push_back(gioTrash(other));
        state.ResumeTiming();
    }
    state.counters["files"] = 100;
    state.counters["commit_ms"] = bench::median(commits) * 1e3;
    state.counters["gio_trash_ms"] = bench::median(references) * 1e3;
    state.counters["commit_per_gio_trash"] = bench::median(commits) / bench::median(references);
}
// Ten passes write 2,000 PNGs in all, so a run takes far longer than the time it reports.
BENCHMARK(BM_SessionCommit)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
