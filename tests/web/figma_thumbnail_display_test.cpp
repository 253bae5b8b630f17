// The Figma thumbnail loader with its real render page and HTTP client, on prototype-shaped pages
// and images served from loopback (Figma cannot be reached from tests). Each source is given a
// page that only it can read; the thumbnails handed over are saved under test-artifacts/.
#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "RawHttpServer.h"
#include "WebTestSupport.h"
#include "support/ImageFixtures.h"
#include "support/Memory.h"
#include "support/TestEnvironment.h"
#include "web/FigmaEmbedURL.h"
#include "web/FigmaPrototypeThumbnailLoader.h"
#include "web/SharedFallbackPresentationImage.h"

namespace velra {
namespace {

using testing::LoopbackServer;
using testing::runUntil;

constexpr std::uint32_t kMetaColour = 0xFF1F4FD8, kJsonColour = 0xFF2E9E5B, kImageSourceColour = 0xFFD8891F,
                        kScriptColour = 0xFF8E3BC4, kFallbackColour = 0xFF6B7280;

// A 640 × 360 picture in one colour with its source's name written across it.
ImageRef labelled(const std::string& label, std::uint32_t argb) {
    const int w = 640, h = 360;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, (argb >> 16 & 0xFF) / 255.0, (argb >> 8 & 0xFF) / 255.0, (argb & 0xFF) / 255.0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 56);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, label.c_str(), &extents);
    cairo_move_to(cr, (w - extents.width) / 2 - extents.x_bearing, (h - extents.height) / 2 - extents.y_bearing);
    cairo_show_text(cr, label.c_str());
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    ImageRef image = Image::copyFrom(w, h, cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface));
    cairo_surface_destroy(surface);
    return image;
}

LoopbackServer::Response imageResponse(const std::vector<std::uint8_t>& bytes, const char* type) {
    LoopbackServer::Response r;
    r.contentType = type;
    r.body.assign(bytes.begin(), bytes.end());
    return r;
}

// Top-left pixel, where no letter reaches.
std::uint32_t cornerOf(const ImageRef& image) { return image->pixelAt(2, 2) | 0xFF000000; }

class FigmaThumbnailDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureGtk();
        // Loopback pages stand in for prototype links; the fallback photo comes from loopback too.
        setFigmaLinkCheckForTesting(
            [](const Url& url) { return url.host() == "127.0.0.1" && url.path().starts_with("/proto/"); });
        if (const char* old = std::getenv("VELRA_PLACEHOLDER_PHOTO_URL")) previousPhotoURL_ = old;
        setenv("VELRA_PLACEHOLDER_PHOTO_URL", server.url("/id/10/2400/1500.jpg").c_str(), 1);
        resetSharedFallbackPresentationImageForTesting();
        server.set("/id/10/2400/1500.jpg",
                   imageResponse(*codec::encodeJPEG(*labelled("FALLBACK PHOTO", kFallbackColour)), "image/jpeg"));
    }
    void TearDown() override {
        resetSharedFallbackPresentationImageForTesting();
        if (previousPhotoURL_)
            setenv("VELRA_PLACEHOLDER_PHOTO_URL", previousPhotoURL_->c_str(), 1);
        else
            unsetenv("VELRA_PLACEHOLDER_PHOTO_URL");
        setFigmaLinkCheckForTesting(nullptr);
    }

    void servePng(const std::string& path, const std::string& label, std::uint32_t argb) {
        server.set(path, imageResponse(*codec::encodePNG(*labelled(label, argb)), "image/png"));
    }

    // Loads `path` as the home does (the page transition ends at once) and waits for the first
    // thumbnail; it is saved as test-artifacts/figma-thumbnail-<name>.png.
    ImageRef thumbnailOf(FigmaPrototypeThumbnailLoader& loader, const std::string& path, const std::string& name) {
        std::vector<ImageRef> received;
        loader.load(*Url::parse(server.url(path)), [&](ImageRef image) { received.push_back(std::move(image)); });
        loader.pageTransitionDidComplete();
        EXPECT_TRUE(runUntil([&] { return !received.empty(); }, testing::kPageTimeout)) << name;
        if (received.empty() || !received[0]) return nullptr;
        codec::writePNG(*received[0], testing::artifactsDir() / ("figma-thumbnail-" + name + ".png"));
        return received[0];
    }

    LoopbackServer server;

private:
    std::optional<std::string> previousPhotoURL_;
};

// Removes what matches `selector` from the rendered page, so only the HTML requests see it.
std::string removedOnceParsed(const char* selector) {
    return std::string("<script>document.querySelectorAll('") + selector + "').forEach(e => e.remove())</script>";
}

TEST_F(FigmaThumbnailDisplay, EachSourceFindsTheThumbnailThatOnlyItCanSee) {
    servePng("/meta.png", "HTML META TAG", kMetaColour);
    servePng("/json.png", "EMBEDDED JSON", kJsonColour);
    servePng("/image-src.png", "LINK image_src", kImageSourceColour);
    servePng("/rendered.png", "PAGE SCRIPT", kScriptColour);
    server.page("/proto/Meta", "<html><head><meta property='og:image' content='/meta.png'></head><body>" +
                                   removedOnceParsed("meta") + "</body></html>");
    server.page("/proto/Json", "<html><body><script>window.state = {\"file\":{\"thumbnail_url\":\"" +
                                   server.url("/json.png") + "\"}}</script></body></html>");
    server.page("/proto/Linked", "<html><head><link rel='image_src' href='/image-src.png'></head><body>" +
                                     removedOnceParsed("link") + "</body></html>");
    server.page("/proto/Rendered",
                "<html><head></head><body><script>const m = document.createElement('meta');"
                "m.setAttribute('property', 'og:image'); m.setAttribute('content', '/rendered.png');"
                "document.head.appendChild(m);</script></body></html>");

    FigmaPrototypeThumbnailLoader loader;
    struct Case {
        const char* path;
        const char* name;
        std::uint32_t colour;
    } cases[] = {
        {"/proto/Meta", "meta-tag", kMetaColour},
        {"/proto/Json", "embedded-json", kJsonColour},
        {"/proto/Linked", "link-image-src", kImageSourceColour},
        {"/proto/Rendered", "page-script", kScriptColour},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRef thumbnail = thumbnailOf(loader, c.path, c.name);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->pixelWidth(), 640);
        EXPECT_EQ(cornerOf(thumbnail), c.colour);
        EXPECT_FALSE(loader.isThumbnailLoading.get());
        EXPECT_FALSE(loader.page().isRendererActive());
        EXPECT_EQ(loader.cachedThumbnail(*Url::parse(server.url(c.path))), thumbnail);
    }
    EXPECT_EQ(server.hits("/id/10/2400/1500.jpg"), 0);
    // The two page requests and the render page's own.
    EXPECT_EQ(server.hits("/proto/Rendered"), 3);
}

TEST_F(FigmaThumbnailDisplay, APageThatNamesNothingGetsTheFallbackPhotoAndTheRendererRetires) {
    server.page("/proto/Plain", "<html><body><canvas width=1200 height=675></canvas>"
                                "<img src='/big-photo.png'></body></html>");
    servePng("/big-photo.png", "NOT A THUMBNAIL", 0xFF000000);  // large, but its address names no thumbnail
    FigmaPrototypeThumbnailLoader loader;
    ImageRef thumbnail = thumbnailOf(loader, "/proto/Plain", "fallback");
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->pixelWidth(), 640);
    EXPECT_EQ(cornerOf(thumbnail) & 0xFFF0F0F0, kFallbackColour & 0xFFF0F0F0);  // a JPEG: nearly the colour
    EXPECT_EQ(server.hits("/id/10/2400/1500.jpg"), 1);
    EXPECT_FALSE(loader.isThumbnailLoading.get());
    // The page script gave its final answer before the photo was asked for: the render is over.
    EXPECT_FALSE(loader.page().isRendererActive());
    EXPECT_FALSE(loader.cachedThumbnail(*Url::parse(server.url("/proto/Plain"))));
}

TEST_F(FigmaThumbnailDisplay, APageThatNeverFinishesLoadingGetsTheFallbackPhotoAfter25Seconds) {
    server.hang("/never.png");
    server.page("/proto/Busy", "<html><body><p>Loading</p><img src='/never.png'></body></html>");
    FigmaPrototypeThumbnailLoader loader;
    const auto started = std::chrono::steady_clock::now();
    ImageRef thumbnail = thumbnailOf(loader, "/proto/Busy", "never-finishes-fallback");
    ASSERT_TRUE(thumbnail);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(waited, FigmaPrototypeThumbnailLoader::kRenderStartDelay + FigmaPrototypeThumbnailLoader::kRenderTimeout);
    EXPECT_EQ(cornerOf(thumbnail) & 0xFFF0F0F0, kFallbackColour & 0xFFF0F0F0);
    EXPECT_FALSE(loader.isThumbnailLoading.get());
    EXPECT_FALSE(loader.page().isRendererActive());
}

// Images that would take gigabytes: one whose header claims 60000 × 60000 pixels, one whose
// declared length is 10^12 bytes. Both are refused before any pixel or body memory is taken, and
// the fallback photo stands in.
TEST_F(FigmaThumbnailDisplay, HostileImagesCostLittleMemory) {
    FigmaPrototypeThumbnailLoader loader;
    // WebKit's first render costs this process memory of its own: one before measuring.
    servePng("/warm.png", "WARM UP", kScriptColour);
    server.page("/proto/Warm", "<script>const m = document.createElement('meta');"
                               "m.setAttribute('property', 'og:image'); m.setAttribute('content', '/warm.png');"
                               "document.head.appendChild(m);</script>");
    ASSERT_TRUE(thumbnailOf(loader, "/proto/Warm", "warm-up"));

    const auto small = *codec::encodePNG(*Image::filled(16, 16, 0xFF00FF00));
    server.set("/lying.png", imageResponse(testing::pngClaiming(small, 60000, 60000), "image/png"));
    server.page("/proto/Lying", "<meta property='og:image' content='/lying.png'>");
    testing::RawHttpServer endless(testing::RawHttpServer::Answer::hugeContentLength);
    server.page("/proto/Endless", "<meta property='og:image' content='" + endless.url("/huge.png") + "'>");

    const long peakBefore = testing::peakResidentKiB();
    for (const char* path : {"/proto/Lying", "/proto/Endless"}) {
        SCOPED_TRACE(path);
        ImageRef thumbnail = thumbnailOf(loader, path, std::string("hostile-") + (path + 7));
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(cornerOf(thumbnail) & 0xFFF0F0F0, kFallbackColour & 0xFFF0F0F0);
        EXPECT_FALSE(loader.isThumbnailLoading.get());
    }
    EXPECT_GE(server.hits("/lying.png"), 1);
    EXPECT_GE(endless.connections(), 1);
    EXPECT_LT(testing::peakResidentKiB() - peakBefore, 16 * 1024);
}

}  // namespace
}  // namespace velra
