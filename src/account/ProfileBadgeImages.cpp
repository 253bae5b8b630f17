/*
 * Turns an address into a decoded picture by one of two routes. fileImage reads and decodes a
 * local file on the calling thread, behind a cache that holds one picture. fetch downloads the
 * address, checks the reply and decodes it in the background. Both report failure as null.
 */
#include "account/ProfileBadgeImages.h"

#include <filesystem>
#include <map>
#include <memory>
#include <tuple>

#include "account/AccountRecords.h"
#include "core/BackgroundWork.h"
#include "core/Scheduler.h"
#include "core/Url.h"
#include "web/FetchedImage.h"

namespace velra {

ImageRef ProfileBadgeImages::fileImage(const std::string& text) {
    auto url = Url::parse(text);
    if (!url || url->scheme() != "file") return nullptr;
    const std::filesystem::path path = url->filePath();
    std::error_code ec;
    // A FIFO or a device would block the main thread forever.
    if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
    const auto size = std::filesystem::file_size(path, ec);
    const auto modified = std::filesystem::last_write_time(path, ec).time_since_epoch().count();
    using Key = std::tuple<std::string, std::uintmax_t, long long>;
    static std::map<Key, ImageRef> cache;
    // Size and modification time are part of the key, so a file rewritten under the same path is
    // decoded again once either differs.
    const Key key{path.string(), size, static_cast<long long>(modified)};
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    ImageRef image = codec::decodeImageFile(path);
    if (!image) return nullptr;
    // One picture at a time is all the badges show.
    cache.clear();
    cache.emplace(key, image);
    return image;
}

HttpRequestHandle ProfileBadgeImages::fetch(const std::string& text, HttpClient& client, std::function<void(ImageRef)> done) {
    auto url = acceptableAvatarURL(text);
    if (!url) {
        // Posted rather than called directly, so that done runs after fetch has returned:
        // ProfileBadge stores the returned handle, and its callback resets it.
        Scheduler::main().post(0, [done] { done(nullptr); });
        return {};
    }
    HttpRequest request;
    request.url = *url;
    request.maxBodyBytes = kMaxBytes;
    return client.send(std::move(request), [done = std::move(done)](HttpResponse response) {
        if (!response.completed() || response.status < 200 || response.status >= 300 || response.body.empty()) {
            done(nullptr);
            return;
        }
        // Shared ownership keeps the bytes alive for the background decode after this callback has
        // returned.
        auto body = std::make_shared<std::vector<std::uint8_t>>(std::move(response.body));
        runInBackground([body] { return decodeFetchedImage(body->data(), body->size()); },
                        [done](ImageRef image) { done(image); });
    });
}

}  // namespace velra
