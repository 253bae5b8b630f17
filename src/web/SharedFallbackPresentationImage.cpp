/*
 * Downloads one image, decodes it in the background and hands it to everyone who asked meanwhile.
 * A request is answered from the cache, or queues its callback and starts a fetch if none is
 * running. Success and failure both end in finishFetch, which settles the shared state before it
 * empties the queue.
 */
#include "web/SharedFallbackPresentationImage.h"

#include <cstdlib>
#include <vector>

#include "core/BackgroundWork.h"
#include "web/FetchedImage.h"
#include "web/HttpClient.h"

namespace velra {

namespace {

constexpr double kFallbackRequestTimeout = 15;

// Process-wide, main thread only.
struct FallbackImageState {
    ImageRef cached;
    bool fetching = false;
    std::vector<std::function<void(ImageRef)>> waiters;
    HttpClient* client = nullptr;  // tests; else the shared client
    int generation = 0;            // a reset makes an older fetch's answer stale
};

FallbackImageState& state() {
    static FallbackImageState s;
    return s;
}

// Only the fetch stores its result (none stays none); every waiter then gets it.
void finishFetch(int generation, ImageRef image) {
    auto& s = state();
    // After a reset from generation 0 to 1, the flag and the waiters belong to generation 1, so an
    // answer still carrying 0 must stop here and touch neither.
    if (generation != s.generation) return;
    s.cached = image;
    s.fetching = false;
    // The list is moved out and the flag cleared before any callback runs: a waiter given null may
    // ask again at once, which adds to s.waiters and starts a new fetch.
    auto waiters = std::move(s.waiters);
    s.waiters.clear();
    for (auto& waiter : waiters) waiter(image);
}

HttpRequest fallbackImageRequest() {
    HttpRequest request;
    request.url = fallbackPresentationImageURL();
    request.headers = {{"Accept", "image/jpeg"}};
    request.timeout = kFallbackRequestTimeout;
    request.maxBodyBytes = kMaxFetchedImageBytes;
    request.overflow = HttpRequest::Overflow::refuse;
    return request;
}

void startFetch() {
    auto& s = state();
    s.fetching = true;
    const int generation = s.generation;
    HttpClient& client = s.client ? *s.client : HttpClient::shared();
    // Not cancellable: the fetch ends on its own even when every caller has gone.
    client.send(fallbackImageRequest(), [generation](HttpResponse response) {
        // An error page with a body, such as a 404, counts as a failure and is not decoded.
        const bool ok = response.completed() && response.status >= 200 && response.status <= 299;
        if (!ok || response.body.empty()) {
            finishFetch(generation, nullptr);
            return;
        }
        // The fetching flag stays set during decoding, so a caller arriving now joins the queue
        // instead of downloading again.
        runInBackground([body = std::move(response.body)] { return decodeFetchedImage(body.data(), body.size()); },
                        [generation](ImageRef image) { finishFetch(generation, std::move(image)); });
    });
}

}  // namespace

std::string fallbackPresentationImageURL() {
    const char* configured = std::getenv("VELRA_PLACEHOLDER_PHOTO_URL");
    return configured && *configured ? configured : kDefaultFallbackPresentationImageURL;
}

void requestSharedFallbackPresentationImage(std::function<void(ImageRef)> done) {
    auto& s = state();
    if (s.cached) {
        done(s.cached);
        return;
    }
    s.waiters.push_back(std::move(done));
    if (!s.fetching) startFetch();
}

CallbackAwaiter<ImageRef> sharedFallbackPresentationImage() {
    return awaitCallback<ImageRef>(
        [](std::function<void(ImageRef)> resume) { requestSharedFallbackPresentationImage(std::move(resume)); });
}

void resetSharedFallbackPresentationImageForTesting(HttpClient* client) {
    auto& s = state();
    s.cached = nullptr;
    s.fetching = false;
    s.waiters.clear();
    s.client = client;
    ++s.generation;
}

}  // namespace velra
