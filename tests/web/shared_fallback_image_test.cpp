// The shared fallback photo: one fetch for any number of callers, kept after a success, fetched
// again after a failure; served here by a loopback server standing in for the photo service.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "FakeHttpClient.h"
#include "WebTestSupport.h"
#include "core/Task.h"
#include "core/Url.h"
#include "support/MainLoop.h"
#include "web/FetchedImage.h"
#include "web/SharedFallbackPresentationImage.h"

namespace velra {
namespace {

using testing::LoopbackServer;

// Also the path the last test expects of the built-in address, so the two must stay the same.
constexpr const char* kPath = "/id/10/2400/1500.jpg";

// `paddedTo` is the size of the whole body, not an amount to add. It must be at least the size of
// the encoded JPEG, since `resize` would otherwise cut the image short; 0 leaves the encoding as
// it is.
std::string jpegOf(int w, int h, std::size_t paddedTo = 0) {
    auto jpeg = *codec::encodeJPEG(*Image::filled(w, h, 0xFF8090A0));
    // Bytes after the end-of-image marker are ignored by decoders: a body of any size that is an image.
    if (paddedTo) jpeg.resize(paddedTo, 0);
    return std::string(jpeg.begin(), jpeg.end());
}

LoopbackServer::Response answer(int status, std::string body, std::string type = "image/jpeg") {
    LoopbackServer::Response r;
    r.status = status;
    r.contentType = std::move(type);
    r.body = std::move(body);
    return r;
}

// Points the fallback at the loopback server for one test, with nothing cached.
class PlaceholderService {
public:
    PlaceholderService() {
        // Copied into a string before `setenv` runs, because changing the variable may invalidate
        // the pointer `getenv` gave.
        if (const char* old = std::getenv("VELRA_PLACEHOLDER_PHOTO_URL")) previous_ = old;
        setenv("VELRA_PLACEHOLDER_PHOTO_URL", server.url(kPath).c_str(), 1);
        // An image kept from an earlier test would be answered without a request, and the request
        // counts would be wrong.
        resetSharedFallbackPresentationImageForTesting();
    }
    // The members are destroyed after this body, so the server still exists while the fallback is
    // reset. A variable that was unset before is unset again, not left empty.
    ~PlaceholderService() {
        resetSharedFallbackPresentationImageForTesting();
        if (previous_)
            setenv("VELRA_PLACEHOLDER_PHOTO_URL", previous_->c_str(), 1);
        else
            unsetenv("VELRA_PLACEHOLDER_PHOTO_URL");
    }
    int requests() const { return server.hits(kPath); }

    LoopbackServer server;

private:
    std::optional<std::string> previous_;
};

// Asks for the image and waits for the answer.
ImageRef askAndWait() {
    // The outer optional tells "not answered yet" from "answered with null", which is what a
    // failed fetch gives.
    std::optional<ImageRef> result;
    requestSharedFallbackPresentationImage([&](ImageRef image) { result = std::move(image); });
    EXPECT_TRUE(testing::pumpUntil([&] { return result.has_value(); }, nullptr, 15));
    return result.value_or(nullptr);
}

TEST(SharedFallbackPresentationImage, CallersShareOneFetchAndTheImageIsKept) {
    PlaceholderService service;
    service.server.set(kPath, answer(200, jpegOf(240, 150)));

    std::vector<ImageRef> received;
    int answers = 0;
    auto collect = [&](ImageRef image) {
        ++answers;
        received.push_back(std::move(image));
    };
    // Nothing pumps the loop between these calls and the wait below, so the callers overlap rather
    // than follow one another.
    requestSharedFallbackPresentationImage(collect);
    requestSharedFallbackPresentationImage(collect);
    // A task awaits it like the loaders' fallback tasks do.
    Task task = [](std::function<void(ImageRef)> done) -> Task {
        // The callback comes in as a parameter because parameters are copied into the coroutine's
        // frame. A capture would live in the lambda object, a temporary gone before the coroutine
        // resumes.
        auto image = co_await sharedFallbackPresentationImage();
        done(std::move(image));
    }(collect);
    ASSERT_TRUE(testing::pumpUntil([&] { return answers == 3; }, nullptr, 15));
    EXPECT_EQ(service.requests(), 1);
    ASSERT_TRUE(received[0]);
    EXPECT_EQ(received[0]->pixelWidth(), 240);
    EXPECT_EQ(received[0]->pixelHeight(), 150);
    EXPECT_EQ(received[1], received[0]);
    EXPECT_EQ(received[2], received[0]);
    EXPECT_EQ(service.server.lastRequestHeader("Accept"), "image/jpeg");
    // No User-Agent header goes out here, unlike the social image requests, which send
    // `kVelraUserAgent`.
    EXPECT_FALSE(service.server.lastRequestHeader("User-Agent"));

    // Cached: answered at once, without a request, even when the service is gone.
    service.server.set(kPath, answer(500, ""));
    ImageRef again;
    requestSharedFallbackPresentationImage([&](ImageRef image) { again = std::move(image); });
    // Checked before the loop is pumped: the callback has to run inside the call itself.
    EXPECT_EQ(again, received[0]);
    // Gives a stray request time to reach the server before the count is read again.
    testing::pumpFor(0.05);
    EXPECT_EQ(service.requests(), 1);
}

TEST(SharedFallbackPresentationImage, AFailedFetchGivesNoneAndTheNextCallFetchesAgain) {
    PlaceholderService service;
    struct Case {
        const char* name;
        LoopbackServer::Response response;
    } failures[] = {
        {"404", answer(404, "not found", "text/plain")},
        {"an image with status 500", answer(500, jpegOf(20, 10))},
        {"200 but no image", answer(200, "<html>placeholder</html>", "text/html")},
        {"200 and empty", answer(200, "")},
    };
    // Goes up by one for each answer: 4 after the failures, 5 after the good image. A remembered
    // failure would leave the server's count behind.
    int expectedRequests = 0;
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        service.server.set(kPath, c.response);
        EXPECT_FALSE(askAndWait());
        EXPECT_EQ(service.requests(), ++expectedRequests);
    }
    service.server.set(kPath, answer(200, jpegOf(32, 20)));
    EXPECT_TRUE(askAndWait());
    EXPECT_EQ(service.requests(), ++expectedRequests);
}

TEST(SharedFallbackPresentationImage, ABodyOfExactlyTheCapIsTakenOneByteMoreIsNot) {
    PlaceholderService service;
    // The body that is too large goes first. A success is kept, so in the other order the second
    // call would not reach the server and the count would stay at 1.
    service.server.set(kPath, answer(200, jpegOf(64, 40, kMaxFetchedImageBytes + 1)));
    EXPECT_FALSE(askAndWait());
    service.server.set(kPath, answer(200, jpegOf(64, 40, kMaxFetchedImageBytes)));
    auto image = askAndWait();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 64);
    EXPECT_EQ(service.requests(), 2);
}

TEST(SharedFallbackPresentationImage, AsksTheConfiguredAddressElseThePlaceholderServiceWithin15Seconds) {
    const char* configured = std::getenv("VELRA_PLACEHOLDER_PHOTO_URL");
    const std::optional<std::string> saved = configured ? std::optional<std::string>(configured) : std::nullopt;
    testing::FakeHttpClient client;
    resetSharedFallbackPresentationImageForTesting(&client);

    // Nothing connects to this address; the fake client just records the request.
    setenv("VELRA_PLACEHOLDER_PHOTO_URL", "http://127.0.0.1:1/photo.jpg", 1);
    requestSharedFallbackPresentationImage([](ImageRef) {});
    ASSERT_EQ(client.requests.size(), 1u);
    EXPECT_EQ(client.requests[0].url, "http://127.0.0.1:1/photo.jpg");
    EXPECT_EQ(client.requests[0].timeout, 15);
    EXPECT_EQ(client.requests[0].maxBodyBytes, 12'000'000u);
    // Ends the first fetch as a failure. While it was outstanding, the next call would join it
    // instead of making the second request.
    client.completions[0](testing::FakeHttpClient::answer(404, {}));

    // An empty variable counts as not set, so the built-in address is used.
    setenv("VELRA_PLACEHOLDER_PHOTO_URL", "", 1);
    requestSharedFallbackPresentationImage([](ImageRef) {});
    ASSERT_EQ(client.requests.size(), 2u);
    const auto builtIn = Url::parse(client.requests[1].url);
    ASSERT_TRUE(builtIn);
    EXPECT_EQ(builtIn->scheme(), "https");
    EXPECT_EQ(builtIn->path(), kPath);

    // Done while `client` is still alive, so that the fallback does not keep using a local object
    // of this test.
    resetSharedFallbackPresentationImageForTesting();
    if (saved)
        setenv("VELRA_PLACEHOLDER_PHOTO_URL", saved->c_str(), 1);
    else
        unsetenv("VELRA_PLACEHOLDER_PHOTO_URL");
}

}  // namespace
}  // namespace velra
