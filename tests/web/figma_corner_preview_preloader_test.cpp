// The corner preview preloader without a display: its strip maths on made-up snapshot bitmaps, and
// its preload, measurement, strip and hand-over rules on fake pages and the virtual scheduler.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Scheduler.h"
#include "web/FigmaCornerPreviewPreloader.h"
#include "web/FigmaPrototypeLivePreviewCoordinator.h"

namespace velra {
namespace {

using Preloader = FigmaCornerPreviewPreloader;

constexpr std::uint32_t kBlack = 0xFF000000;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kSoftEdge = 0xFF161616;  // luminance 0.086: neither band nor page

// Later entries are painted over earlier ones, so a list can lay a soft edge or a coloured row on
// top of a band. An empty range such as {0, 0} paints nothing.
struct Rows {
    int from, to;  // pixel rows, `to` excluded
    std::uint32_t argb;
};

// A white bitmap with rows painted over it.
ImageRef bitmap(int width, int height, std::vector<Rows> rows = {}) {
    // The cast comes first so that the multiplication is done in size_t and not in int. The row
    // ranges are not checked against the height, so a caller must keep them inside the bitmap.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, kWhite);
    for (const Rows& r : rows)
        for (int y = r.from; y < r.to; ++y)
            std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * width, width, r.argb);
    return Image::fromPixels(width, height, std::move(pixels));
}

// A measuring snapshot (780 × 228 pixels) whose dark band is `inset` points, or a black,
// unpainted one for none.
ImageRef measuring(std::optional<double> inset) {
    // An inset of none and an inset of 0 are different inputs: none gives a wholly black image,
    // which measures as nothing, while 0 gives a wholly white one, which measures as a page
    // without a band.
    if (!inset) return Image::filled(780, 228, kBlack);
    // 780 pixels stand for 390 points, so a point is two rows: 10 points paint rows 0 to 19, and
    // 10.5 points paint 21 rows. The cast cuts off anything finer than half a point.
    return bitmap(780, 228, {{0, static_cast<int>(*inset * 2), kBlack}});
}

TEST(FigmaStripMaths, MeasuresTheDarkBandAtTheTopInPointsOfTheReferenceWidth) {
    std::vector<std::uint32_t> logo(780 * 180, kWhite);
    // The top 20 rows are black except for the single column 97, which stays white. A check that
    // looked at too few columns, or at an average, would take this for a 10-point band.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 780; ++x) logo[y * 780 + x] = x == 97 ? kWhite : kBlack;  // light at one sample column

    // An expected 0 means the page was measured and has no band; none means the image cannot be
    // measured. Pixels become points through the width: 40 rows at 1560 pixels are 40 / (1560 /
    // 390) = 10 points. The depth limits leave room for a 60-point strip: a 90-point snapshot is
    // searched down to 30 points, and a 114-point one to 48. With a soft edge the inset ends where
    // the light page starts, so row 21 gives 10.5.
    struct Case {
        const char* name;
        ImageRef image;
        std::optional<double> inset;
    } cases[] = {
        {"10-point band at 2 px a point", bitmap(780, 180, {{0, 20, kBlack}}), 10},
        {"10-point band at 4 px a point", bitmap(1560, 360, {{0, 40, kBlack}}), 10},
        {"no band", bitmap(780, 180), 0},
        {"one black row, under a point", bitmap(780, 180, {{0, 1, kBlack}}), 0},
        {"30 points: the deepest a 90-point snapshot finds", bitmap(780, 180, {{0, 60, kBlack}}), 30},
        {"31 points: the search ends at row 60", bitmap(780, 180, {{0, 62, kBlack}}), 0},
        {"48 points in a measuring or strip snapshot", bitmap(780, 228, {{0, 96, kBlack}}), 48},
        {"49 points: deeper than a band may be", bitmap(780, 228, {{0, 98, kBlack}}), 0},
        {"soft edge below the band", bitmap(780, 180, {{0, 20, kBlack}, {20, 21, kSoftEdge}}), 10.5},
        {"no page within 4 points below the band", bitmap(780, 180, {{0, 20, kBlack}, {20, 40, kSoftEdge}}), 0},
        {"a band with something light in it is no band", Image::fromPixels(780, 180, logo), 0},
        {"dark content at 1/6 and 1/2 only", bitmap(780, 180, {{0, 20, kBlack}, {25, 35, kBlack}, {85, 95, kBlack}}),
         10},
        // The live preview makes a page's dark background transparent: below an opaque band the
        // stage's white shows, and that is where the page begins.
        {"band over a page made transparent",
         bitmap(780, 180, {{0, 20, kBlack}, {20, 80, 0}, {96, 180, 0}}), 10},
        {"half-transparent black under the band is still band",
         bitmap(780, 180, {{0, 20, kBlack}, {20, 30, 0xF0000000}, {30, 80, 0}}), 15},
        {"unpainted: black", Image::filled(780, 180, kBlack), std::nullopt},
        {"unpainted: transparent", Image::filled(780, 180, 0), std::nullopt},
        {"shorter than a strip", bitmap(780, 100, {{0, 20, kBlack}}), std::nullopt},
        {"no snapshot", nullptr, std::nullopt},
    };
    // The comparison is between optionals, so a result of 0 fails a case that expects none, and
    // the other way round.
    for (const Case& c : cases) EXPECT_EQ(Preloader::measureStripTopInset(c.image), c.inset) << c.name;
}

// The marker colours sit on the first and last rows the strip should hold, so a crop that is off
// by a single pixel row shows up as white, black or green.
TEST(FigmaStripMaths, AStripIsTheSixtyPointsBelowTheBand) {
    // Rows 20 (red) to 139 (blue) below a 10-point band; green after the strip.
    ImageRef snapshot =
        bitmap(780, 228, {{0, 20, kBlack}, {20, 21, 0xFFFF0000}, {139, 140, 0xFF0000FF}, {140, 228, 0xFF00FF00}});
    // The band ends at row 20 and 60 points are 120 rows, so the strip takes rows 20 to 139 of the
    // snapshot, and row 119 of the strip is the blue row 139.
    ImageRef strip = Preloader::makeVisibleStripImage(snapshot);
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->pixelWidth(), 780);
    EXPECT_EQ(strip->pixelHeight(), 120);
    EXPECT_EQ(strip->pointSize(), (Size{390, 60}));
    EXPECT_EQ(strip->pixelAt(400, 0), 0xFFFF0000u);
    EXPECT_EQ(strip->pixelAt(400, 119), 0xFF0000FFu);

    // A snapshot that cannot be measured gives no strip at all, rather than a strip cut from the
    // very top.
    EXPECT_FALSE(Preloader::makeVisibleStripImage(Image::filled(780, 228, kBlack)));
    EXPECT_FALSE(Preloader::makeVisibleStripImage(nullptr));
}

// A page that records what the preloader asks of it and answers snapshots when told (or by itself
// after `answerDelay`). Its snapshot callbacks outlive it, as those of a host the option page
// still shows do.
struct FakePageLog {
    Url url = *Url::parse("about:blank");
    Size renderSize;
    // Holding the coordinator here keeps it readable after the preloader has let go of it, so a
    // test can still look at its render generation.
    std::shared_ptr<FigmaPrototypeLivePreviewCoordinator> coordinator;
    std::function<void()> onReady;
    struct Snapshot {
        Rect rect;
        int pixelWidth;
        double at;
    };
    // Every request is listed here, whether or not it has been answered, so the size is the number
    // of snapshots asked for so far.
    std::vector<Snapshot> snapshots;
    std::deque<std::function<void(ImageRef)>> pending;
    // While this is empty, callbacks wait in `pending` for answer(). Once it is set, later
    // requests are answered by the scheduler and do not enter the queue.
    std::function<ImageRef()> autoAnswer;
    double answerDelay = 0.05;
    int stops = 0;
    bool windowOpen = true;
    bool destroyed = false;

    // Answers the oldest waiting request. The callback is taken off the queue before it runs,
    // because it may ask for another snapshot at once and so push to the same queue.
    void answer(ImageRef image) {
        ASSERT_FALSE(pending.empty());
        auto done = std::move(pending.front());
        pending.pop_front();
        done(std::move(image));
    }
};

// All state lives in the shared log and none in the page, so a test can inspect the stops, the
// window and the pending callbacks after the preloader has destroyed the page.
class FakeCornerPage final : public FigmaCornerPreviewPage {
public:
    explicit FakeCornerPage(std::shared_ptr<FakePageLog> log) : log_(std::move(log)) {}
    ~FakeCornerPage() override { log_->destroyed = true; }

    void takeSnapshot(const Rect& rect, int pixelWidth, std::function<void(ImageRef)> done) override {
        // The request is logged with the virtual time before anything is answered, which lets
        // tests check when a retry was made as well as how many there were.
        log_->snapshots.push_back({rect, pixelWidth, Scheduler::main().now()});
        if (!log_->autoAnswer) {
            log_->pending.push_back(std::move(done));
            return;
        }
        // The image is made now, when the lambda is built, and delivered after the delay, just as
        // a real snapshot shows the page at the time of the request.
        Scheduler::main().post(log_->answerDelay, [done = std::move(done), image = log_->autoAnswer()] { done(image); });
    }
    void stop() override { ++log_->stops; }
    bool hasRenderingWindow() const override { return log_->windowOpen; }
    void closeRenderingWindow() override { log_->windowOpen = false; }
    // With no real view to hand out, the result of takePreloadedHost says nothing in these tests;
    // they look at wasTaken() and the window flag instead.
    std::shared_ptr<FigmaPrototypePreviewHostView> host() const override { return nullptr; }

private:
    std::shared_ptr<FakePageLog> log_;
};

const Url kCornerLink = *Url::parse("https://www.figma.com/proto/AbC/Shop?node-id=1-2");
const Url kOtherCornerLink = *Url::parse("https://www.figma.com/proto/XyZ/Other");

// Runs a preloader on fake pages and virtual time. Each preload that needs a page adds a log to
// `pages`; the test then plays the web view by calling onReady and answer() on that log and moves
// the clock to let retries and passes fall due.
class PreloaderTest : public ::testing::Test {
protected:
    VirtualScheduler clock;
    // The fake page reads and posts through Scheduler::main(), so this must be in place before a
    // page is asked for a snapshot. It is declared after the clock it refers to, and so is
    // destroyed before it.
    ScopedMainScheduler scoped{clock};
    std::vector<std::shared_ptr<FakePageLog>> pages;

    FigmaCornerPreviewPageFactory fakePages() {
        return [this](const std::shared_ptr<FigmaPrototypeLivePreviewCoordinator>& coordinator, const Url& url,
                      Size renderSize, std::function<void()> onReady) {
            auto log = std::make_shared<FakePageLog>();
            log->url = url;
            log->renderSize = renderSize;
            log->coordinator = coordinator;
            log->onReady = std::move(onReady);
            // The log is shared between this list and the page, so the log of a retired page stays
            // here at its old index.
            pages.push_back(log);
            return std::make_unique<FakeCornerPage>(log);
        };
    }
    // Declared after the clock, the scheduler scope and the page list, so that it is destroyed
    // while they still exist.
    Preloader preloader{fakePages()};
    // The newest page. It needs at least one preload before it, and after a second preload it
    // means another page, so tests that care about the old one keep its log.
    FakePageLog& page() { return *pages.back(); }

    // Collects answers to inset requests, in the order they came.
    std::vector<std::string> answers;
    // The text is the first four characters of a six-decimal number: 10 becomes "10.0" and 6
    // becomes "6.00". Expected answers must be written with that uneven precision.
    Preloader::InsetCompletion record(std::string name) {
        return [this, name](std::optional<double> inset) {
            answers.push_back(name + "=" + (inset ? std::to_string(*inset).substr(0, 4) : "none"));
        };
    }
};

TEST_F(PreloaderTest, PreloadingTheSameLinkKeepsItAnotherLinkRetiresItAndAnswersItsWaitingRequests) {
    preloader.preload(kCornerLink);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(page().url, kCornerLink);
    EXPECT_EQ(page().renderSize, (Size{1440, 900}));
    EXPECT_EQ(preloader.previewCoordinator(), page().coordinator);
    EXPECT_TRUE(preloader.hasRenderingWindow());
    preloader.preload(kCornerLink);
    EXPECT_EQ(pages.size(), 1u);

    // The forced request starts a snapshot that nobody answers yet, so the request is still
    // waiting when the other link replaces the preload.
    preloader.requestPreviewStripTopInset(kCornerLink, true, record("a"));
    auto first = pages[0];
    const int generation = first->coordinator->renderGeneration;
    preloader.preload(kOtherCornerLink);
    ASSERT_EQ(pages.size(), 2u);
    // The answer is there without moving the clock: replacing a preload settles its waiting
    // requests during the call itself.
    EXPECT_EQ(answers, std::vector<std::string>{"a=none"});
    EXPECT_TRUE(first->destroyed);
    EXPECT_EQ(first->stops, 1);
    EXPECT_FALSE(first->windowOpen);
    EXPECT_GT(first->coordinator->renderGeneration, generation);  // its pending probes end

    // The first page's snapshot arrives late: it belongs to a retired preload.
    first->answer(measuring(10));
    // The late answer carried a good 10-point band. Neither that answer nor five seconds of timers
    // may give the new preload an inset or make its page take a snapshot.
    clock.advance(5);
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_FALSE(preloader.previewStripTopInset());
    EXPECT_TRUE(page().snapshots.empty());
    EXPECT_EQ(preloader.sourceURL(), kOtherCornerLink);
}

TEST_F(PreloaderTest, ReadinessMeasuresOnceAKnownInsetIsAnsweredAtOnceAndForcedRequestsShareAMeasurement) {
    preloader.preload(kCornerLink);
    // Readiness alone starts a measurement, with no request waiting for it.
    page().onReady();
    ASSERT_EQ(page().snapshots.size(), 1u);
    // 390 by 114 points at 780 pixels wide is two pixels a point, which gives the 780 by 228
    // bitmap that measuring() makes.
    EXPECT_EQ(page().snapshots[0].rect, (Rect{0, 0, 390, 114}));
    EXPECT_EQ(page().snapshots[0].pixelWidth, 780);
    page().answer(measuring(10));
    EXPECT_EQ(preloader.previewStripTopInset(), 10);

    preloader.requestPreviewStripTopInset(kCornerLink, false, record("known"));
    // A second readiness finds the inset known, so the snapshot count stays at one. The unforced
    // request before it was answered from the same stored value.
    page().onReady();
    EXPECT_EQ(answers, std::vector<std::string>{"known=10.0"});
    EXPECT_EQ(page().snapshots.size(), 1u);

    preloader.requestPreviewStripTopInset(kCornerLink, true, record("a"));
    // The second forced request joins the measurement already running: the count rises from one to
    // two, not three, and the one answer settles both in the order they were made.
    preloader.requestPreviewStripTopInset(kCornerLink, true, record("b"));
    EXPECT_EQ(page().snapshots.size(), 2u);
    // 10.5 lies half a point from the known 10, so one snapshot is enough. A bigger change would
    // have to be measured a second time before it counted.
    page().answer(measuring(10.5));
    EXPECT_EQ(answers, (std::vector<std::string>{"known=10.0", "a=10.5", "b=10.5"}));
    EXPECT_FALSE(preloader.snapshotInFlight());
}

TEST_F(PreloaderTest, AChangedInsetCountsOnlyWhenMeasuredTwiceWithinFourSnapshots) {
    struct Case {
        const char* name;
        std::optional<double> known;
        std::vector<std::optional<double>> measured;
        std::string answer;
        std::optional<double> stored;
    } cases[] = {
        {"measured twice", 6, {10, 10}, "x=10.0", 10},
        {"never agreeing", 6, {10, 14, 18, 22}, "x=6.00", 6},
        {"within half a point", 6, {6.5}, "x=6.50", 6.5},
        {"confirmed after an unpainted snapshot", 6, {10, std::nullopt, 10}, "x=10.0", 10},
        {"nothing usable, an inset known", 6, {std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "x=6.00", 6},
        {"nothing usable", std::nullopt, {std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "x=none",
         std::nullopt},
    };
    // Take known 6 and then 10, 10: the first 10 is too far from 6 and only becomes a candidate, a
    // second snapshot follows 0.25 s later, and its 10 confirms it. An unpainted snapshot in
    // between uses up a try but does not drop the candidate. After four snapshots without
    // agreement the known inset is the answer, or none if there is none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the inset of the previous case; without this the last case would start with a
        // known value.
        preloader.tearDown();
        preloader.preload(kCornerLink);
        if (c.known) {
            // Sets the known inset. With nothing stored yet, a single measurement is accepted, so
            // one answer is enough. The request also shows that an empty completion is allowed.
            preloader.requestPreviewStripTopInset(kCornerLink, true, nullptr);
            page().answer(measuring(c.known));
        }
        answers.clear();
        const std::size_t before = page().snapshots.size();
        const double start = clock.now();
        preloader.requestPreviewStripTopInset(kCornerLink, true, record("x"));
        for (std::size_t i = 0; i < c.measured.size(); ++i) {
            ASSERT_EQ(page().snapshots.size(), before + i + 1);
            // The first snapshot is taken at the request itself and each further one a quarter of
            // a second later: 0, 0.25, 0.5 and 0.75 s.
            EXPECT_DOUBLE_EQ(page().snapshots.back().at, start + 0.25 * i);
            EXPECT_TRUE(answers.empty());
            page().answer(measuring(c.measured[i]));
            clock.advance(0.25);
        }
        // Leaves time for a fifth try or a second answer, so the counts below also prove that the
        // measurement has ended.
        clock.advance(5);
        EXPECT_EQ(page().snapshots.size(), before + c.measured.size());
        EXPECT_EQ(answers, std::vector<std::string>{c.answer});
        EXPECT_EQ(preloader.previewStripTopInset(), c.stored);
        EXPECT_FALSE(preloader.snapshotInFlight());
    }
}

TEST_F(PreloaderTest, RequestsForAnotherLinkOrWithNothingPreloadedAreAnsweredWithNoneAtOnce) {
    int strips = 0, noStrips = 0;
    // Counts both outcomes, because here a null strip must really be reported; a callback that was
    // dropped would leave noStrips at 0.
    auto strip = [&](ImageRef image) { ++(image ? strips : noStrips); };
    preloader.requestPreviewStripTopInset(kCornerLink, true, record("nothing"));
    preloader.refreshVisibleSnapshot(kCornerLink, false, strip);
    preloader.preload(kCornerLink);
    preloader.requestPreviewStripTopInset(kOtherCornerLink, false, record("other"));
    preloader.refreshVisibleSnapshot(kOtherCornerLink, true, strip);
    // The refused strip request was a progressive one, so the long wait shows that it left no
    // later passes behind.
    clock.advance(30);
    EXPECT_EQ(answers, (std::vector<std::string>{"nothing=none", "other=none"}));
    EXPECT_EQ(noStrips, 2);
    EXPECT_EQ(strips, 0);
    EXPECT_TRUE(page().snapshots.empty());
}

TEST_F(PreloaderTest, StripRequestsShareTheSnapshotInFlight) {
    preloader.preload(kCornerLink);
    std::vector<ImageRef> first, second;
    preloader.refreshVisibleSnapshot(kCornerLink, false, [&](ImageRef i) { first.push_back(i); });
    preloader.refreshVisibleSnapshot(kCornerLink, false, [&](ImageRef i) { second.push_back(i); });
    ASSERT_EQ(page().snapshots.size(), 1u);
    EXPECT_EQ(page().snapshots[0].rect, (Rect{0, 0, 390, 114}));
    EXPECT_EQ(page().snapshots[0].pixelWidth, 780);
    page().answer(bitmap(780, 228, {{0, 20, kBlack}}));
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    ASSERT_TRUE(first[0]);
    EXPECT_EQ(first[0]->pointSize(), (Size{390, 60}));
    EXPECT_EQ(first[0], second[0]);

    // A snapshot with no strip in it is not reported; the next request takes another.
    preloader.refreshVisibleSnapshot(kCornerLink, false, [&](ImageRef i) { first.push_back(i); });
    // The snapshot came back but holds no strip, so the callback is not run, not even with null.
    // This differs from a request for the wrong link, which gets a null at once.
    page().answer(Image::filled(780, 228, kBlack));
    EXPECT_EQ(first.size(), 1u);
    EXPECT_FALSE(preloader.visibleSnapshotInFlight());
    preloader.refreshVisibleSnapshot(kCornerLink, false, [&](ImageRef i) { first.push_back(i); });
    EXPECT_EQ(page().snapshots.size(), 3u);
}

TEST_F(PreloaderTest, AProgressiveRefreshDeliversNineStripsOverTwentySecondsAndRestartsOnANewRequest) {
    preloader.preload(kCornerLink);
    page().autoAnswer = [] { return bitmap(780, 228, {{0, 20, kBlack}}); };
    std::vector<double> delivered;
    auto collect = [&](ImageRef strip) {
        ASSERT_TRUE(strip);
        delivered.push_back(clock.now());
    };
    preloader.refreshVisibleSnapshot(kCornerLink, true, collect);
    clock.advance(30);
    // Each time is a snapshot plus the fake page's 0.05 s delay, so the snapshots are taken at 0,
    // 0.2, 0.6, 1.2, 2.2, 4.2, 7.2, 12.2 and 20.2 s after the request, give or take that the
    // second is at 0.25 s.
    const std::vector<double> expected{0.05, 0.30, 0.65, 1.25, 2.25, 4.25, 7.25, 12.25, 20.25};
    ASSERT_EQ(delivered.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(delivered[i], expected[i], 1e-9) << i;

    // Restarted at 1 s into a second run: the old schedule delivers nothing more.
    delivered.clear();
    const double start = clock.now();
    preloader.refreshVisibleSnapshot(kCornerLink, true, collect);
    clock.advance(1.0);
    preloader.refreshVisibleSnapshot(kCornerLink, true, collect);
    clock.advance(30);
    std::vector<double> offsets;
    // The second run starts at 30 s, so the subtraction leaves small floating-point errors;
    // rounding to hundredths allows the exact comparison below.
    for (double t : delivered) offsets.push_back(std::round((t - start) * 100) / 100);
    // The first run gives three strips before the restart at 1 s, and its pass due at 1.2 s is
    // gone. The new run then gives all nine, each shifted by one second, up to 20.25 + 1 = 21.25.
    EXPECT_EQ(offsets, (std::vector<double>{0.05, 0.30, 0.65, 1.05, 1.30, 1.65, 2.25, 3.25, 5.25, 8.25, 13.25,
                                            21.25}));
}

TEST_F(PreloaderTest, TheHandOverGivesCoordinatorAndHostOnceAndSnapshotsGoOn) {
    preloader.preload(kCornerLink);
    EXPECT_FALSE(preloader.takePreloadedCoordinator(kOtherCornerLink));
    // Taking the coordinator does not yet count as the hand-over; taking the host does. The order
    // matters to callers, since after the host is taken the coordinator is no longer given out.
    EXPECT_EQ(preloader.takePreloadedCoordinator(kCornerLink), page().coordinator);
    EXPECT_FALSE(preloader.takePreloadedHost(kOtherCornerLink));
    EXPECT_FALSE(preloader.wasTaken());

    preloader.takePreloadedHost(kCornerLink);
    EXPECT_TRUE(preloader.wasTaken());
    EXPECT_FALSE(page().windowOpen);
    EXPECT_FALSE(preloader.takePreloadedCoordinator(kCornerLink));
    preloader.takePreloadedHost(kCornerLink);
    EXPECT_EQ(page().snapshots.size(), 0u);

    // The preloader still measures and makes strips through the page after the hand-over, although
    // the page's own window is closed.
    preloader.requestPreviewStripTopInset(kCornerLink, true, record("after"));
    page().answer(measuring(10));
    ImageRef strip;
    preloader.refreshVisibleSnapshot(kCornerLink, false, [&](ImageRef i) { strip = i; });
    page().answer(bitmap(780, 228, {{0, 20, kBlack}}));
    EXPECT_EQ(answers, std::vector<std::string>{"after=10.0"});
    EXPECT_TRUE(strip);
    // Preloading the same link again keeps the preload that was handed over.
    preloader.preload(kCornerLink);
    EXPECT_EQ(pages.size(), 1u);
}

TEST_F(PreloaderTest, TearingDownAnswersEachWaitingRequestOnceAndRetiresEverySnapshotRetryAndPass) {
    preloader.preload(kCornerLink);
    auto old = pages[0];
    int oldStrips = 0, newStrips = 0;
    preloader.requestPreviewStripTopInset(kCornerLink, true, record("a"));
    preloader.refreshVisibleSnapshot(kCornerLink, true, [&](ImageRef) { ++oldStrips; });
    // Too short for the second progressive pass at 0.25 s, so exactly two snapshots, one measuring
    // and one for the strip, are waiting when the preload is torn down.
    clock.advance(0.1);
    preloader.tearDown();
    EXPECT_EQ(answers, std::vector<std::string>{"a=none"});
    EXPECT_EQ(old->stops, 1);
    EXPECT_FALSE(old->windowOpen);
    EXPECT_FALSE(preloader.sourceURL());
    EXPECT_FALSE(preloader.hasPreload());

    // The same link again, and the old page's snapshots come back (as from a host still on
    // screen) while the new ones run: they belong to the retired preload.
    preloader.preload(kCornerLink);
    auto fresh = pages[1];
    preloader.requestPreviewStripTopInset(kCornerLink, true, record("b"));
    preloader.refreshVisibleSnapshot(kCornerLink, false, [&](ImageRef) { ++newStrips; });
    ASSERT_EQ(old->pending.size(), 2u);
    // 30 points differ from the 10 given later, so if the old measurement leaked into the new
    // preload, "b" would show it.
    old->answer(measuring(30));
    old->answer(bitmap(780, 228, {{0, 20, kBlack}}));
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(newStrips, 0);
    // The old answers must not clear the in-flight marks of the new preload either, or a further
    // request would start a snapshot beside the one still running.
    EXPECT_TRUE(preloader.snapshotInFlight());
    EXPECT_TRUE(preloader.visibleSnapshotInFlight());
    fresh->answer(measuring(10));
    fresh->answer(bitmap(780, 228, {{0, 20, kBlack}}));
    EXPECT_EQ(answers, (std::vector<std::string>{"a=none", "b=10.0"}));
    EXPECT_EQ(newStrips, 1);

    // A measuring retry due after the tear-down never runs.
    preloader.requestPreviewStripTopInset(kCornerLink, true, record("c"));
    // An unpainted snapshot makes the preloader plan another try 0.25 s later; tearing down before
    // then has to cancel it.
    fresh->answer(measuring(std::nullopt));
    preloader.tearDown();
    clock.advance(30);
    // Two snapshots for "b" and the strip and one for "c"; a fourth would be the cancelled retry.
    EXPECT_EQ(fresh->snapshots.size(), 3u);
    EXPECT_EQ(old->snapshots.size(), 2u);
    EXPECT_EQ(oldStrips, 0);
    EXPECT_EQ(answers, (std::vector<std::string>{"a=none", "b=10.0", "c=none"}));
}

TEST_F(PreloaderTest, ADroppedPreloaderCallsNobodyBack) {
    // A preloader of its own, because the fixture's one cannot be destroyed in the middle of a
    // test.
    auto owned = std::make_unique<Preloader>(fakePages());
    owned->preload(kCornerLink);
    auto log = pages.back();
    int strips = 0;
    owned->requestPreviewStripTopInset(kCornerLink, true, record("a"));
    owned->refreshVisibleSnapshot(kCornerLink, true, [&](ImageRef) { ++strips; });
    log->onReady();
    // Destruction differs from tearDown(): waiting inset requests are not answered with none, they
    // are dropped, since whoever asked may be gone as well.
    owned.reset();
    EXPECT_TRUE(log->destroyed);
    while (!log->pending.empty()) log->answer(bitmap(780, 228, {{0, 20, kBlack}}));
    // The page's readiness callback may be called after its preloader is gone, so it must do
    // nothing then and not reach into the destroyed object.
    log->onReady();
    clock.advance(30);
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(strips, 0);
}

}  // namespace
}  // namespace velra
