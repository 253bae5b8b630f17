// Files chosen as the image in the real executable, by XTest, as a returning user: a FIFO and a
// poster padded past the size limit are refused at once (the home stays on its source rows and
// the log says why), and then a JPEG stored on its side and tagged to be turned opens upright: at
// width 1200 its presentation is 1200 × 750 with the poster's green corner at the bottom left.
// Pictures of each step go to test-artifacts/hostile-files/.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "support/ImageFixtures.h"
#include "support/PresentationRoad.h"

namespace velra {
namespace {

using testing::AppRoad;
using testing::PresentationRoad;

// The poster as a camera in portrait would store it: turned a quarter anticlockwise, tagged to be
// turned back clockwise.
bool writePosterStoredOnItsSide(const std::filesystem::path& file) {
    const auto png = testing::testHome() / "poster-for-jpeg.png";
    if (!testing::writePoster(png)) return false;
    const ImageRef poster = codec::decodeFile(png);
    if (!poster) return false;
    const int w = poster->pixelWidth(), h = poster->pixelHeight();
    std::vector<std::uint32_t> turned(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < h; ++x) turned[static_cast<std::size_t>(y) * h + x] = poster->pixelAt(w - 1 - y, x);
    const auto jpeg = codec::encodeJPEG(*Image::fromPixels(h, w, std::move(turned)), 95);
    if (!jpeg) return false;
    const auto tagged = testing::jpegWithOrientation(*jpeg, 6);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(tagged.data()), std::streamsize(tagged.size()));
    return true;
}

std::string logOf(const std::string& area) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::ifstream in(testing::artifactsDir() / area / (std::string(test->name()) + ".log"));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(HostileFilesDisplay, AFifoAndAnOversizedFileAreRefusedAndATaggedJpegPresentsUpright) {
    AppRoad road("hostile-files");
    ASSERT_TRUE(road.ready()) << "needs Xvfb and dbus-daemon";
    PresentationRoad page(road);
    auto& input = road.input();

    const auto pipe = testing::testHome() / "Pipe.png";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto padded = testing::testHome() / "Padded.png";
    ASSERT_TRUE(testing::writePoster(padded));
    ASSERT_EQ(::truncate(padded.c_str(), static_cast<off_t>(codec::kMaxImageFileBytes + 1)), 0);
    const auto portrait = testing::testHome() / "Portrait.jpg";
    ASSERT_TRUE(writePosterStoredOnItsSide(portrait));
    testing::setReturningUser();

    ASSERT_TRUE(road.launch()) << "no window appeared";
    ASSERT_TRUE(page.waitForHomeRows("1-home")) << "height " << road.main().height;

    struct Refused {
        std::filesystem::path file;
        const char* cause;
    };
    for (const Refused& refused : {Refused{pipe, "is not a regular file"}, Refused{padded, "is too large"}}) {
        SCOPED_TRACE(refused.file);
        ASSERT_TRUE(page.pickInChooser(refused.file, "2-chooser-" + refused.file.stem().string()));
        EXPECT_TRUE(road.waitFor([&] { return logOf("hostile-files").find(refused.cause) != std::string::npos; }, 10))
            << "no refusal logged";
        AppRoad::pause(1.0);
        road.picture("3-refused-" + refused.file.stem().string());
        EXPECT_NE(road.main().height, 660) << "the option page opened";
    }

    // The tagged JPEG opens, upright.
    ASSERT_TRUE(page.chooseImageFile(portrait, "4-chooser-portrait")) << "no option page; height " << road.main().height;
    AppRoad::pause(0.8);
    const auto w = road.main();
    road.picture("5-option-page");
    input.moveTo(w.x + testing::kWidthCellX, w.y + testing::kWidthCellY);
    input.click();
    AppRoad::pause(0.4);
    input.keyChord({XK_Control_L, XK_a});
    input.typeText("1200");
    input.keyChord({XK_Return});
    AppRoad::pause(0.6);
    ASSERT_GT(page.scrollToStart("6-option-page-foot"), 0) << "no Start button in view";
    page.pressStartButton();
    std::optional<testing::Geometry> presented;
    ASSERT_TRUE(road.waitFor([&] { return (presented = road.windowSized(1200, 750)).has_value(); }, 20))
        << "no 1200 × 750 presentation window: the picture is not upright";
    EXPECT_TRUE(road.waitForPixel(presented->x + 30, presented->y + 720, testing::isPosterCorner, 20))
        << "the poster's green corner is not at the bottom left";
    road.screen("7-presenting");
    input.moveTo(presented->x + 700, presented->y + 450);
    input.keyChord({XK_Control_L, XK_q});
    ASSERT_TRUE(road.waitFor([&] { return !road.windowSized(1200, 750); }, 15)) << "the presentation window stayed";
    EXPECT_TRUE(road.quit());
}

}  // namespace
}  // namespace velra
