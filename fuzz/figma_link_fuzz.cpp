// Links typed or pasted into the Figma field, and the embed address made of them: the rules agree
// with each other, and the embed address keeps the link's own items and ends with its three.

#include <algorithm>

#include "FuzzSupport.h"
#include "core/Text.h"
#include "home/HomeSourceOptionsModel.h"
#include "web/FigmaEmbedURL.h"

using namespace velra;

namespace {

bool isEmbedItem(const QueryItem& item) {
    const std::string name = text::lowercased(item.name);
    return name == "hide-ui" || name == "scaling" || name == "content-scaling";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::asText(data, size);
    if (auto validated = HomeSourceOptionsModel::validatedFigmaPrototypeURL(input)) {
        FUZZ_CHECK(validated->scheme() == "https");
        FUZZ_CHECK(isOnFigmaWebDomain(*validated));
        FUZZ_CHECK(isFigmaPrototypeLink(*validated) && isLoadableFigmaPrototypeLink(*validated));
    }

    auto url = Url::parse(input);
    if (!url) return 0;
    if (isLoadableFigmaPrototypeLink(*url)) FUZZ_CHECK(url->scheme() == "https" && isFigmaPrototypeLink(*url));
    if (isFigmaPrototypeLink(*url)) FUZZ_CHECK(isOnFigmaWebDomain(*url));

    const Url embed = figmaEmbedURL(*url);
    if (embed == *url) return 0;  // not rebuilt
    FUZZ_CHECK(embed.scheme() == url->scheme() && embed.host() == url->host() && embed.path() == url->path());
    FUZZ_CHECK(isFigmaPrototypeLink(embed) == isFigmaPrototypeLink(*url));
    // Items whose escapes decode to no text are kept as written: the raw query still ends with ours.
    const auto query = embed.query();
    FUZZ_CHECK(query && query->ends_with("hide-ui=1&scaling=scale-down-width&content-scaling=fixed"));
    auto items = embed.queryItems();
    if (!items) return 0;
    FUZZ_CHECK(items->size() >= 3);
    const std::vector<QueryItem> tail(items->end() - 3, items->end());
    FUZZ_CHECK((tail == std::vector<QueryItem>{{"hide-ui", "1"}, {"scaling", "scale-down-width"}, {"content-scaling", "fixed"}}));
    FUZZ_CHECK(std::none_of(items->begin(), items->end() - 3, isEmbedItem));
    // Made again from its own result, the address does not change.
    FUZZ_CHECK(figmaEmbedURL(embed) == embed);
    return 0;
}
