/*
 * Tests for a cache of scaled-down pictures, each stored under a string key with its pixel bytes
 * as cost. A request to levelImage answers at once with a cached level, the bitmap it came from,
 * or null for a file, and where a level must be made it puts a job on the queue. The tests step
 * that queue by hand: a job's work makes the level, and its done step stores it and runs the
 * waiting completions, which record() collects as Delivery entries. Because nothing moves until
 * the queue is stepped, the states in between can be checked. The decoding and downsampling
 * functions are also tested directly, without a cache.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Files.h"
#include "core/Image.h"
#include "core/ImageSource.h"
#include "core/Log.h"
#include "support/TestEnvironment.h"
#include "ui/SteppedLevelQueue.h"
#include "ui/VelraCanvasImageLevelCache.h"

namespace velra {

namespace fs = std::filesystem;

namespace {

using SteppedQueue = velra::testing::SteppedLevelQueue;

// Quadrants of four colours, so a level shows which way round it was scaled.
ImageRef quadrants(int w, int h) {
    // One factor is widened to size_t first, so the product is not computed in int; the pixel
    // index below does the same.
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    // Clockwise from top left the colours are red, blue, white and green. The halves come from
    // integer division, so an odd side gives its extra pixel to the right or lower half, and a
    // side of 1 has only that half: a 1000×1 picture is green and white.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[std::size_t(y) * w + x] = x < w / 2 ? (y < h / 2 ? 0xFFFF0000 : 0xFF00FF00)
                                                   : (y < h / 2 ? 0xFF0000FF : 0xFFFFFFFF);
    return Image::fromPixels(w, h, std::move(px));
}

// One completion as it ran. The level is null when decoding failed; otherwise the entry keeps a
// reference, so the level stays in use for as long as the vector lives.
struct Delivery {
    std::string tag, key;
    ImageRef level;
};

// The vector is captured by reference and must outlive every queue step that could still run the
// completion. The tag is copied, so requests for the same key can be told apart.
VelraCanvasImageLevelCache::Completion record(std::vector<Delivery>& into, std::string tag) {
    return [&into, tag](const std::string& key, const ImageRef& level) { into.push_back({tag, key, level}); };
}

// Dereferences the image without a check, so the level must not be null.
int longSide(const ImageRef& image) { return std::max(image->pixelWidth(), image->pixelHeight()); }

// A failed write is recorded but the path is still returned: gtest's ASSERT macros return void and
// cannot be used in a function with a result.
fs::path writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path path = velra::testing::testHome() / name;
    EXPECT_TRUE(files::writeAtomically(path, std::span<const std::uint8_t>(bytes)));
    return path;
}

}  // namespace

// The expected sizes follow from long side × scale × zoom × 1.12, taken up to the next level and
// capped at the source's long side. For 300×200 at scale 2 and zoom 1 that is 300 × 2 × 1.12 =
// 672, so level 1024, or 1000 when the source has no more than that.
TEST(LevelCache, LevelChoice) {
    struct Case {
        double scale;
        Size size;
        double zoom;
        int sourceLongSide;
        int expected;
    } cases[] = {
        {2, {300, 200}, 1, 1000, 1000},    // 672 needed: level 1024, but the source is smaller
        {2, {300, 200}, 1, 4000, 1024},    // 672 needed
        {2, {300, 200}, 0, 4000, 256},     // zoom floor 0.05: 33.6
        {2, {300, 200}, -3, 4000, 256},
        {1, {8036, 10}, 1, 20000, 8192},   // 9000 needed: the largest level
        {0.5, {300, 200}, 1, 4000, 512},   // a scale below 1 counts as 1: 336
        {1, {200, 300}, 1, 4000, 512},     // the long side of the view, either way
        {2, {300, 200}, 4, 20000, 4096},   // 2688 needed
        {1, {228, 100}, 1, 4000, 256},     // 255.36 needed: still 256
        {1, {229, 100}, 1, 4000, 512},     // 256.48 needed
    };
    for (const auto& c : cases)
        EXPECT_EQ(VelraCanvasImageLevelCache::levelPixelSize(c.scale, c.size, c.zoom, c.sourceLongSide), c.expected)
            << c.scale << " " << c.size.width << "×" << c.size.height << " zoom " << c.zoom;
}

TEST(LevelCache, KeysCarryTheItemThePictureAndTheSize) {
    // a and b have equal pixels but are made separately, so their generations differ; aCopy shares
    // the generation of a. The key therefore follows the identity of the picture, not its content.
    const auto a = ImageSource::bitmap(quadrants(8, 8)), b = ImageSource::bitmap(quadrants(8, 8)), aCopy = a;
    const std::string item = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    EXPECT_EQ(VelraCanvasImageLevelCache::requestKey(item, a.generation(), 1024),
              item + "-" + std::to_string(a.generation()) + "-1024");
    // With no item the leading dash goes too, leaving only generation and size.
    EXPECT_EQ(VelraCanvasImageLevelCache::requestKey("", a.generation(), 1024), std::to_string(a.generation()) + "-1024");
    // A replaced picture is another key under the same item; a copy of the same picture is not.
    EXPECT_NE(VelraCanvasImageLevelCache::requestKey(item, a.generation(), 1024),
              VelraCanvasImageLevelCache::requestKey(item, b.generation(), 1024));
    EXPECT_EQ(VelraCanvasImageLevelCache::requestKey(item, a.generation(), 1024),
              VelraCanvasImageLevelCache::requestKey(item, aCopy.generation(), 1024));
}

TEST(LevelCache, ASourceNoLargerThanTheLevelIsItsOwnLevel) {
    auto queue = std::make_shared<SteppedQueue>();
    VelraCanvasImageLevelCache cache(queue);
    const auto source = ImageSource::bitmap(quadrants(1000, 600));
    std::vector<Delivery> delivered;
    // The long side of 1000 equals the level, the boundary case. The answer is the source's own
    // image, so there is nothing to queue, store or complete later.
    EXPECT_EQ(cache.levelImage("k-1000", source, 1000, record(delivered, "a")), source.image());
    EXPECT_TRUE(queue->jobs.empty());
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_FALSE(cache.isPending("k-1000"));
    EXPECT_TRUE(delivered.empty());
}

TEST(LevelCache, RequestsForOneLevelShareOneDecodeAndAnswerInOrder) {
    auto queue = std::make_shared<SteppedQueue>();
    VelraCanvasImageLevelCache cache(queue);
    const auto source = ImageSource::bitmap(quadrants(4000, 2500));
    std::vector<Delivery> delivered;
    // Until the level is made, the source is what there is to show.
    EXPECT_EQ(cache.levelImage("k-1024", source, 1024, record(delivered, "first")), source.image());
    EXPECT_EQ(cache.levelImage("k-1024", source, 1024, record(delivered, "second")), source.image());
    EXPECT_EQ(cache.levelImage("k-512", source, 512, record(delivered, "other size")), source.image());
    // Three requests make two jobs: the second request for k-1024 joins the first one's pending
    // decode, while k-512 is a different key. Completions for one key run in the order they were
    // asked.
    ASSERT_EQ(queue->jobs.size(), 2u);
    EXPECT_TRUE(cache.isPending("k-1024"));
    queue->runAll();

    ASSERT_EQ(delivered.size(), 3u);
    EXPECT_EQ(delivered[0].tag, "first");
    EXPECT_EQ(delivered[1].tag, "second");
    EXPECT_EQ(delivered[2].tag, "other size");
    EXPECT_EQ(delivered[0].level, delivered[1].level);  // one decode served both
    ASSERT_TRUE(delivered[0].level);
    // The short side keeps the aspect: 2500 × 1024 / 4000 = 640.
    EXPECT_EQ(delivered[0].level->pixelWidth(), 1024);
    EXPECT_EQ(delivered[0].level->pixelHeight(), 640);
    EXPECT_EQ(longSide(delivered[2].level), 512);
    // Each quadrant keeps its colour.
    EXPECT_EQ(delivered[0].level->pixelAt(100, 100), 0xFFFF0000u);
    EXPECT_EQ(delivered[0].level->pixelAt(900, 600), 0xFFFFFFFFu);

    // Now cached: returned at once, no decode, no completion.
    EXPECT_EQ(cache.levelImage("k-1024", source, 1024, record(delivered, "late")), delivered[0].level);
    EXPECT_TRUE(queue->jobs.empty());
    EXPECT_EQ(delivered.size(), 3u);
    EXPECT_EQ(cache.count(), 2u);
    // The cost is four bytes a pixel: 2,621,440 for 1024×640 and 655,360 for 512×320, together
    // 3,276,800.
    EXPECT_EQ(cache.totalCost(), std::size_t(1024 * 640 * 4 + 512 * 320 * 4));
}

TEST(LevelCache, FileSourcesDecodeOnTheWorkerAndShowNothingMeanwhile) {
    const ImageRef picture = quadrants(2880, 1800);
    const fs::path png = writeFile("shot.png", *codec::encodePNG(*picture));
    const fs::path jpeg = writeFile("shot.jpg", *codec::encodeJPEG(*picture, 92));
    for (const auto& path : {png, jpeg}) {
        auto queue = std::make_shared<SteppedQueue>();
        VelraCanvasImageLevelCache cache(queue);
        // The pixel size is given by the caller, so a level can be chosen before the file has been
        // read.
        const auto source = ImageSource::file(path, 2880, 1800);
        std::vector<Delivery> delivered;
        EXPECT_EQ(cache.levelImage("k", source, 512, record(delivered, "a")), nullptr) << path;
        queue->runAll();
        ASSERT_EQ(delivered.size(), 1u);
        ASSERT_TRUE(delivered[0].level) << path;
        EXPECT_EQ(delivered[0].level->pixelWidth(), 512) << path;
        EXPECT_EQ(delivered[0].level->pixelHeight(), 320) << path;
        // In a 512×320 level the point (400, 60) lies right of 256 and above 160, in the blue
        // quadrant. The bounds leave room for JPEG loss, which shifts the values slightly.
        const std::uint32_t blue = delivered[0].level->pixelAt(400, 60);
        EXPECT_LT((blue >> 16) & 0xFF, 16u) << path;
        EXPECT_GT(blue & 0xFF, 235u) << path;
        // A file at or under the level's size is decoded whole, once, and then cached.
        EXPECT_EQ(cache.levelImage("whole", source, 2880, record(delivered, "whole")), nullptr);
        queue->runAll();
        ASSERT_EQ(delivered.size(), 2u);
        ASSERT_TRUE(delivered[1].level);
        EXPECT_EQ(delivered[1].level->pixelWidth(), 2880);
        EXPECT_TRUE(cache.contains("whole"));
    }
}

// JPEGs are decoded at a number of eighths, the smallest whose long side still reaches the
// request. For 2048, 5/8 of 2880 is 1800 and falls short, so 6/8 gives 2160. The result may thus
// be larger than the level and still needs scaling to the exact size.
TEST(LevelCache, TheDecoderScalesJpegsToTheSmallestSizeCoveringTheLevel) {
    const auto jpeg = *codec::encodeJPEG(*quadrants(2880, 1800), 92);
    struct Case {
        int longSide, width, height;
    } cases[] = {
        {0, 2880, 1800},     // whole
        {256, 360, 225},     // 1/8
        {512, 720, 450},     // 2/8
        {1024, 1080, 675},   // 3/8
        {2048, 2160, 1350},  // 6/8
        {2880, 2880, 1800},
        {8192, 2880, 1800},  // never enlarged
    };
    for (const auto& c : cases) {
        ImageRef image = codec::decodeForLongSide(jpeg.data(), jpeg.size(), c.longSide);
        ASSERT_TRUE(image) << c.longSide;
        EXPECT_EQ(image->pixelWidth(), c.width) << c.longSide;
        EXPECT_EQ(image->pixelHeight(), c.height) << c.longSide;
    }
    // A PNG is averaged down by the largest whole factor that still covers the level.
    const auto png = *codec::encodePNG(*quadrants(64, 40));
    // 64 / 4 is exactly 16, so a factor of 4 still covers the level.
    EXPECT_EQ(codec::decodeForLongSide(png.data(), png.size(), 16)->pixelWidth(), 16);
    // A factor of 4 would give 16, one short of 17, so 3 is used; 64 / 3 = 21.33 becomes 22
    // because the partial block at the edge counts as a pixel.
    EXPECT_EQ(codec::decodeForLongSide(png.data(), png.size(), 17)->pixelWidth(), 22);
}

TEST(LevelCache, InvalidationDiscardsQueuedAndRunningDecodes) {
    auto queue = std::make_shared<SteppedQueue>();
    VelraCanvasImageLevelCache cache(queue);
    const auto source = ImageSource::bitmap(quadrants(3000, 2000));
    std::vector<Delivery> delivered;
    cache.levelImage("running", source, 1024, record(delivered, "running"));
    cache.levelImage("queued", source, 512, record(delivered, "queued"));
    cache.levelImage("cached", source, 256, record(delivered, "cached"));
    // "cached" is made first so there is something to forget.
    std::swap(queue->jobs[0], queue->jobs[2]);
    // Work and done are run apart here, so that one level can be finished while the other two stay
    // at different stages.
    queue->work(0);
    // The job is taken off the queue before its done step, which leaves "queued" at index 0 and
    // "running" at index 1 for the step below.
    auto first = std::move(queue->jobs.front());
    queue->jobs.pop_front();
    first.done();
    ASSERT_TRUE(cache.contains("cached"));
    delivered.clear();

    queue->work(1);  // "running" has its level made when the viewer closes
    cache.invalidateAll();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.totalCost(), 0u);
    EXPECT_FALSE(cache.isPending("running"));
    EXPECT_FALSE(cache.isPending("queued"));
    // Runs what is left of both old jobs. Their results must neither reach a completion nor enter
    // the emptied cache, although the jobs themselves were still on the queue.
    queue->runAll();
    EXPECT_TRUE(delivered.empty());  // no completion from before the close ever runs
    EXPECT_EQ(cache.count(), 0u);

    // The same key asked again decodes anew.
    cache.levelImage("queued", source, 512, record(delivered, "again"));
    ASSERT_EQ(queue->jobs.size(), 1u);
    queue->runAll();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].tag, "again");
    EXPECT_TRUE(cache.contains("queued"));
}

TEST(LevelCache, AnswersAfterTheCacheIsGoneAreDropped) {
    // The queue is shared and outlives the cache, so its jobs can finish after the cache is
    // destroyed. They must not touch it then.
    auto queue = std::make_shared<SteppedQueue>();
    std::vector<Delivery> delivered;
    {
        VelraCanvasImageLevelCache cache(queue);
        cache.levelImage("k", ImageSource::bitmap(quadrants(3000, 2000)), 512, record(delivered, "a"));
        cache.levelImage("j", ImageSource::bitmap(quadrants(3000, 2000)), 512, record(delivered, "b"));
        // Leaves "k" with its level made but not delivered and "j" not started, so both stages are
        // covered when the cache goes.
        queue->work(0);
    }
    queue->runAll();
    EXPECT_TRUE(delivered.empty());
}

TEST(LevelCache, EvictsTheLeastRecentlyUsedByCostAndCount) {
    // Levels of 256 × 160: 163,840 bytes each.
    constexpr std::size_t kLevel = 256 * 160 * 4;
    // In "by cost" the limit is 327,690 bytes; a third level brings the total to 491,520, so "a"
    // leaves. In "a hit refreshes" the order of use before "d" is b, c, a, so "b" leaves and not
    // "a".
    struct Case {
        const char* name;
        std::size_t costLimit, countLimit;
        std::vector<std::string> requests;  // in order; a repeated key is a cache hit that refreshes it
        std::vector<std::string> kept;
    } cases[] = {
        {"by count", 100 * kLevel, 3, {"a", "b", "c", "d"}, {"b", "c", "d"}},
        {"by cost", 2 * kLevel + 10, 64, {"a", "b", "c"}, {"b", "c"}},
        {"a hit refreshes", 100 * kLevel, 3, {"a", "b", "c", "a", "d"}, {"a", "c", "d"}},
        {"exactly at the limit stays", 3 * kLevel, 64, {"a", "b", "c"}, {"a", "b", "c"}},
        {"larger than the whole limit", kLevel - 1, 64, {"a"}, {}},
    };
    const auto source = ImageSource::bitmap(quadrants(1600, 1000));
    for (const auto& c : cases) {
        auto queue = std::make_shared<SteppedQueue>();
        VelraCanvasImageLevelCache cache(queue, c.costLimit, c.countLimit);
        // This vector holds on to the delivered levels, so they do not count as spare and only the
        // cost and count limits decide what leaves.
        std::vector<Delivery> delivered;
        // Running the queue after each request finishes one level before the next is asked, which
        // fixes the order of use and makes a repeated key a true hit. A hit runs no completion, so
        // the deliveries are compared with the number of distinct keys: five requests give four in
        // "a hit refreshes".
        for (const auto& key : c.requests) {
            cache.levelImage(key, source, 256, record(delivered, key));
            queue->runAll();
        }
        // Every request was answered, kept or not.
        EXPECT_EQ(delivered.size(), std::set<std::string>(c.requests.begin(), c.requests.end()).size()) << c.name;
        std::vector<std::string> kept;
        // Keys are tried in alphabetical order, so the expected lists are written that way and say
        // nothing about the order of use.
        for (const char* key : {"a", "b", "c", "d"})
            if (cache.contains(key)) kept.push_back(key);
        EXPECT_EQ(kept, c.kept) << c.name;
        EXPECT_EQ(cache.totalCost(), kept.size() * kLevel) << c.name;
        EXPECT_EQ(cache.count(), kept.size()) << c.name;
    }
}

TEST(LevelCache, LevelsNoViewHoldsAreKeptOnlyWithinTheSpareLimit) {
    constexpr std::size_t kLevel = 256 * 160 * 4;
    auto queue = std::make_shared<SteppedQueue>();
    // The total limits of 100 levels by cost and 64 by count are out of reach here, so only the
    // spare limit of two levels can push one out.
    VelraCanvasImageLevelCache cache(queue, 100 * kLevel, 64, 2 * kLevel);
    const auto source = ImageSource::bitmap(quadrants(1600, 1000));
    std::map<std::string, ImageRef> views;  // what the views show, by key
    const auto request = [&](const std::string& key, bool shown) {
        // A level counts as shown while the map holds its reference. When shown is false the
        // completion keeps nothing, and the cache is left as the only holder.
        cache.levelImage(key, source, 256, [&views, shown](const std::string& k, const ImageRef& level) {
            if (shown) views[k] = level;
        });
        queue->runAll();
    };
    const auto kept = [&] {
        std::vector<std::string> keys;
        for (const char* key : {"a", "b", "c", "d", "e", "f"})
            if (cache.contains(key)) keys.push_back(key);
        return keys;
    };
    // Shown levels stay whatever they cost; of the others only the latest two.
    for (const char* key : {"a", "b", "c", "d", "e"}) request(key, std::string("ac").find(key[0]) != std::string::npos);
    // "b", "d" and "e" are not shown, which is three spare levels against room for two, so "b" as
    // the oldest leaves. "a" is older still but is held by its view.
    EXPECT_EQ(kept(), (std::vector<std::string>{"a", "c", "d", "e"}));
    EXPECT_EQ(cache.spareCost(), 2 * kLevel);

    // A view lets go of its level: it joins the spare ones, the least recently used leave first.
    views.erase("a");
    // Dropping a reference does not tell the cache anything, so the spare limit is applied to it
    // by an explicit trim. "a", "d" and "e" are then spare, and "a" was used longest ago.
    cache.trim();
    EXPECT_EQ(kept(), (std::vector<std::string>{"c", "d", "e"}));
    // A hit makes a level the latest again.
    cache.levelImage("d", source, 256, nullptr);
    views.erase("c");
    cache.trim();
    EXPECT_EQ(kept(), (std::vector<std::string>{"d", "e"}));

    // With no spare room at all, the level made last still waits for its view.
    VelraCanvasImageLevelCache tight(queue, 100 * kLevel, 64, 0);
    // Without an exemption for the newest level, a limit of 0 would remove "f" before a view could
    // take it. The exemption passes to "e" once that is made, and "f" goes.
    tight.levelImage("f", source, 256, nullptr);
    queue->runAll();
    tight.trim();
    EXPECT_TRUE(tight.contains("f"));
    tight.levelImage("e", source, 256, nullptr);
    queue->runAll();
    EXPECT_TRUE(tight.contains("e"));
    EXPECT_FALSE(tight.contains("f"));
}

TEST(LevelCache, APictureThatCannotBeDecodedAnswersWithoutALevel) {
    const fs::path fifo = velra::testing::testHome() / "fifo.png";
    // mkfifo fails when the path exists, so the test home must not already hold this name.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto truncated = *codec::encodePNG(*quadrants(2880, 1800));
    // Half the bytes keep the start of the PNG intact, so the failure comes only once the pixel
    // data runs out.
    truncated.resize(truncated.size() / 2);
    const fs::path cases[] = {
        writeFile("broken.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}),
        writeFile("truncated.png", truncated),
        writeFile("text.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}),
        velra::testing::testHome() / "missing.png",
        velra::testing::testHome(),  // a folder
        fifo,                         // would block the worker for good
        "/dev/zero",                  // would never end
    };
    for (const fs::path& path : cases) {
        std::vector<std::string> lines;
        // The sink refers to a vector local to this turn of the loop, so it has to be removed
        // before that vector goes.
        Logger::setSinkForTesting([&](const std::string&, LogLevel, const std::string& line) { lines.push_back(line); });
        auto queue = std::make_shared<SteppedQueue>();
        VelraCanvasImageLevelCache cache(queue);
        const auto source = ImageSource::file(path, 2880, 1800);
        std::vector<Delivery> delivered;
        EXPECT_EQ(cache.levelImage("k", source, 512, record(delivered, "a")), nullptr);
        EXPECT_EQ(cache.levelImage("k", source, 512, record(delivered, "b")), nullptr);
        queue->runAll();
        // Reset ahead of the ASSERTs below: a failing one returns from the test at once and would
        // leave the logger writing to a destroyed vector.
        Logger::setSinkForTesting(nullptr);
        ASSERT_EQ(delivered.size(), 2u) << path;  // both told, so their views can show the fallback
        EXPECT_FALSE(delivered[0].level) << path;
        EXPECT_FALSE(delivered[1].level) << path;
        EXPECT_FALSE(cache.contains("k"));
        EXPECT_FALSE(cache.isPending("k"));
        // Two requests shared one decode, so the failure is logged once, and the line names the
        // file.
        ASSERT_EQ(lines.size(), 1u) << path;
        EXPECT_NE(lines[0].find(path.string()), std::string::npos) << lines[0];
        // Asked again, it is tried again.
        cache.levelImage("k", source, 512, record(delivered, "c"));
        EXPECT_EQ(queue->jobs.size(), 1u);
    }
}

// The long side becomes exactly the limit and the short side is scaled by the same ratio, rounded
// to nearest with a minimum of 1, since an image needs at least one row and column.
TEST(LevelCache, DownsamplingRoundsEachSide) {
    struct Case {
        int w, h, max, ew, eh;
    } cases[] = {
        {2880, 1800, 1024, 1024, 640},
        {1800, 2880, 512, 320, 512},
        {1000, 3, 256, 256, 1},     // 0.768 rounds to 1
        {1000, 1, 256, 256, 1},     // 0.256 is raised to 1
        {1001, 333, 500, 500, 166},  // 166.33
        {1000, 333, 500, 500, 167},  // 166.5 rounds away from zero
    };
    for (const auto& c : cases) {
        ImageRef level = downsampleImage(quadrants(c.w, c.h), c.max);
        ASSERT_TRUE(level);
        EXPECT_EQ(level->pixelWidth(), c.ew) << c.w << "×" << c.h;
        EXPECT_EQ(level->pixelHeight(), c.eh) << c.w << "×" << c.h;
    }
    const ImageRef small = quadrants(300, 200);
    // A picture already within the limit comes back as the same reference, not a copy, and is not
    // enlarged.
    EXPECT_EQ(downsampleImage(small, 300), small);
    EXPECT_EQ(downsampleImage(small, 4096), small);
}

TEST(LevelCache, DownsamplingAveragesTheAreaEachPixelCovers) {
    // A one-pixel checkerboard halved is an even grey everywhere: no moiré.
    std::vector<std::uint32_t> checker(1000 * 600);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 1000; ++x) checker[std::size_t(y) * 1000 + x] = (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000;
    ImageRef grey = downsampleImage(Image::fromPixels(1000, 600, std::move(checker)), 500);
    ASSERT_TRUE(grey);
    for (int y = 0; y < grey->pixelHeight(); y += 7)
        for (int x = 0; x < grey->pixelWidth(); x += 5) {
            // Each result pixel covers two white and two black ones, averaging 127.5, so 127 and
            // 128 both pass. The odd steps of 7 and 5 visit even and odd rows and columns, so a
            // leftover pattern would show.
            const std::uint32_t p = grey->pixelAt(x, y);
            ASSERT_EQ(p >> 24, 0xFFu);
            ASSERT_NEAR(int(p & 0xFF), 128, 1) << x << "," << y;
        }
    // A hairline across a 5.625× reduction stays as a tone carrying its share of light, not dropped
    // or doubled.
    std::vector<std::uint32_t> dark(2880 * 1800, 0xFF000000);
    // Column 1500 falls wholly inside result column 266, which covers source columns 1496.25 to
    // 1501.875.
    for (int y = 0; y < 1800; ++y) dark[std::size_t(y) * 2880 + 1500] = 0xFFFFFFFF;
    ImageRef line = downsampleImage(Image::fromPixels(2880, 1800, std::move(dark)), 512);
    ASSERT_TRUE(line);
    // The row is summed so that the check does not depend on which result pixels share the light.
    // The line's share is 255 / 5.625 = 45.3; a dropped line would give 0 and a doubled one about
    // 91.
    int rowTotal = 0;
    for (int x = 0; x < line->pixelWidth(); ++x) rowTotal += int(line->pixelAt(x, 100) & 0xFF);
    EXPECT_NEAR(rowTotal, 255 / 5.625, 1.5);
    // Half transparent stays half transparent (the pixels are premultiplied).
    ImageRef veil = downsampleImage(Image::filled(3000, 2000, 0x80402010), 300);
    // Averaging equal premultiplied pixels must return them unchanged; multiplying by alpha once
    // more would darken the colour channels.
    EXPECT_EQ(veil->pixelAt(150, 100), 0x80402010u);
}

}  // namespace velra
