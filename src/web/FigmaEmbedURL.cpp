/*
 * Turns a prototype link into the address the live preview loads, and decides which links count as
 * prototypes. The rewrite works on the link's text, cutting it at its query and fragment and
 * joining it again around the embed items. The checks work on the parsed address and build on each
 * other: domain first, then path, then https. The outermost check can be swapped for another
 * function, held in one static that the whole process shares.
 */
#include "web/FigmaEmbedURL.h"

#include <glib.h>

#include <array>
#include <string>
#include <string_view>

#include "core/Text.h"

namespace velra {

namespace {

constexpr std::array<std::string_view, 3> kEmbedItemNames{"hide-ui", "scaling", "content-scaling"};
constexpr std::string_view kEmbedItems = "hide-ui=1&scaling=scale-down-width&content-scaling=fixed";

std::function<bool(const Url&)>& linkCheckForTesting() {
    static std::function<bool(const Url&)> check;
    return check;
}

// The name is percent-decoded before it is compared, so "hide%2Dui=0" counts as "hide-ui". A name
// that cannot be decoded is compared as written, and an item without '=' is all name.
bool isEmbedItem(std::string_view rawItem) {
    const std::string rawName(rawItem.substr(0, rawItem.find('=')));
    gchar* decoded = g_uri_unescape_string(rawName.c_str(), nullptr);
    std::string name = text::lowercased(decoded ? decoded : rawName);
    g_free(decoded);
    for (auto embedName : kEmbedItemNames)
        if (name == embedName) return true;
    return false;
}

}  // namespace

Url figmaEmbedURL(const Url& url) {
    const std::string& text = url.string();
    const auto query = url.query();
    const auto fragment = url.fragment();

    std::size_t baseEnd = text.size();
    if (fragment) baseEnd = text.size() - fragment->size() - 1;
    if (query) baseEnd -= query->size() + 1;

    std::string rebuilt = text.substr(0, baseEnd);
    rebuilt += '?';
    if (query && !query->empty()) {
        // The other items are kept exactly as written, so their values reach Figma unchanged.
        for (const auto& item : text::split(*query, '&')) {
            if (isEmbedItem(item)) continue;
            rebuilt += item;
            rebuilt += '&';
        }
    }
    rebuilt += kEmbedItems;
    if (fragment) {
        rebuilt += '#';
        rebuilt += *fragment;
    }
    auto embed = Url::parse(rebuilt);
    return embed ? *embed : url;
}

bool isOnFigmaWebDomain(const Url& url) {
    std::string host = text::lowercased(url.host());
    while (!host.empty() && host.back() == '.') host.pop_back();
    return host == kFigmaWebDomain || text::endsWith(host, std::string(".") + kFigmaWebDomain);
}

bool isFigmaPrototypeLink(const Url& url) {
    if (!isOnFigmaWebDomain(url)) return false;
    const std::string path = text::lowercased(url.path());
    return path == "/proto" || text::startsWith(path, "/proto/");
}

bool isLoadableFigmaPrototypeLink(const Url& url) { return url.scheme() == "https" && isFigmaPrototypeLink(url); }

bool mayLoadFigmaPrototypeLink(const Url& url) {
    if (const auto& check = linkCheckForTesting()) return check(url);
    return isLoadableFigmaPrototypeLink(url);
}

void setFigmaLinkCheckForTesting(std::function<bool(const Url&)> check) { linkCheckForTesting() = std::move(check); }

}  // namespace velra
