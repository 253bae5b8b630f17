// Image files judged by their content: a GIF whose frame is larger than its own screen is refused
// before gdk-pixbuf allocates the frame.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/Image.h"
#include "support/TestEnvironment.h"

namespace velra {

namespace {

std::vector<char> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path written(const std::vector<char>& bytes, const std::string& name) {
    const auto path = velra::testing::testHome() / name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

}  // namespace

TEST(DecodeImageFile, RefusesGifFramesLargerThanTheirScreen) {
    // A 7 × 5 GIF whose one frame covers its screen; the frame's size is patched per case.
    const std::vector<char> gif = readBytes(velra::testing::sourceDir() / "fuzz/corpus/image_decode/seed.gif");
    ASSERT_EQ(gif.size(), 72u);
    constexpr std::size_t kFrameWidth = 0x32, kFrameHeight = 0x34;
    ASSERT_EQ(gif[kFrameWidth - 5], '\x2c');
    struct Case {
        int width, height;
        bool decodes;
    };
    const Case cases[] = {{7, 5, true}, {3, 2, true}, {8, 5, false}, {7, 6, false}, {65535, 65535, false}};
    for (const auto& c : cases) {
        std::vector<char> patched = gif;
        patched[kFrameWidth] = static_cast<char>(c.width & 0xFF);
        patched[kFrameWidth + 1] = static_cast<char>(c.width >> 8);
        patched[kFrameHeight] = static_cast<char>(c.height & 0xFF);
        patched[kFrameHeight + 1] = static_cast<char>(c.height >> 8);
        std::string error;
        const ImageRef image = codec::decodeImageFile(written(patched, "frame.gif"), &error);
        EXPECT_EQ(image != nullptr, c.decodes) << c.width << " x " << c.height << ": " << error;
        if (image) {
            EXPECT_EQ(image->pixelWidth(), 7);
        }
    }
    // As found by fuzzing: a 7 × 14 screen with a 1831 × 1371 frame.
    std::string error;
    EXPECT_FALSE(codec::decodeImageFile(velra::testing::sourceDir() / "fuzz/regressions/image_decode/gif-frame-beyond-screen.gif", &error));
    EXPECT_FALSE(error.empty());
}

TEST(DecodeImageFile, RefusesBmpHeadersThatLieAboutTheirLengthOrPixelOffset) {
    const auto fixtures = velra::testing::sourceDir() / "fuzz";
    const ImageRef valid = codec::decodeImageFile(fixtures / "corpus/image_decode/seed.bmp");
    ASSERT_TRUE(valid);
    EXPECT_EQ(valid->pixelWidth(), 7);
    // As found by fuzzing: each made gdk-pixbuf's loader ask for about 4 GB.
    for (const char* name : {"bmp-header-length-4gb.bmp", "bmp-pixel-offset-4gb.bmp"}) {
        std::string error;
        EXPECT_FALSE(codec::decodeImageFile(fixtures / "regressions/image_decode" / name, &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

}  // namespace velra
