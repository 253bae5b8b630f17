#pragma once
// The pictures behind ProfileBadge: a chosen file read at once, or the provider's picture fetched
// once per badge. Only regular files are read; only addresses acceptableAvatarURL allows are
// fetched, at most kMaxBytes, their size checked in the header before decoding. A failure gives
// null (the badge keeps its placeholder) and is not retried.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "core/Image.h"
#include "web/HttpClient.h"

namespace velra {

class ProfileBadgeImages {
public:
    static constexpr std::size_t kMaxBytes = 5'000'000;

    // The picture of a file: URL naming a regular file; null for anything else. Decoded once per
    // file version and shared by every badge.
    static ImageRef fileImage(const std::string& url);
    // Fetches a web picture; `done` runs once on the main loop (null: refused or failed).
    static HttpRequestHandle fetch(const std::string& url, HttpClient& client, std::function<void(ImageRef)> done);
};

}  // namespace velra
