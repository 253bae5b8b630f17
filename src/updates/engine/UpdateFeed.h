#pragma once
// The update feed: one JSON object describing the newest release.
//   {"version": "1.27", "displayVersion": "1.27", "notes": "<p>…</p>",
//    "url": "https://…/velra-1.27.tar.xz", "length": 123456, "signature": "<base64>",
//    "informationOnly": false}
// "displayVersion", "notes" and "informationOnly" are optional; an information-only entry needs
// no "url", "length" or "signature".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updates/engine/UpdateError.h"

namespace velra::updates {

inline constexpr std::size_t kMaxFeedBytes = 1 << 20;

struct UpdateItem {
    std::string version;
    std::string displayVersion;
    std::string description;
    std::string url;
    std::uint64_t length = 0;
    std::vector<std::uint8_t> signature;  // 64 bytes
    bool informationOnly = false;
};

// The feed's entry, or why it cannot be used.
struct ParsedFeed {
    std::optional<UpdateItem> item;
    UpdateError error;
};
ParsedFeed parseUpdateFeed(std::string_view json);

// https with a host, or http to a loopback host. Anything else is never fetched.
bool isAllowedUpdateAddress(std::string_view url);
// A redirect from `from` to `to`: allowed like any address, and never from https to http.
bool isAllowedUpdateRedirect(std::string_view from, std::string_view to);

}  // namespace velra::updates
