// A fetched page's bytes: decoded as UTF-8 or Latin-1, then scanned for the social image (meta
// tags, the image_src link, embedded JSON). Whatever the page holds, the text is valid UTF-8 and
// every address found is an absolute one that parses again.

#include <span>

#include "FuzzSupport.h"
#include "core/Text.h"
#include "web/SocialImageDiscovery.h"

using namespace velra;

namespace {

void checkFound(const std::optional<Url>& found) {
    if (!found) return;
    FUZZ_CHECK(!found->scheme().empty());
    auto again = Url::parse(found->string());
    FUZZ_CHECK(again && *again == *found);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = decodePageText(std::span<const std::uint8_t>(data, size));
    FUZZ_CHECK(text.has_value() == (size > 0));
    if (!text) return 0;
    FUZZ_CHECK(text::isValidUtf8(*text));
    const std::string_view raw = fuzz::asText(data, size);
    if (text::isValidUtf8(raw)) FUZZ_CHECK(*text == raw);
    else FUZZ_CHECK(text->size() >= size && text->size() <= 2 * size);

    static const Url base = *Url::parse("https://www.example.com/dir/page.html?q=1#top");
    checkFound(socialImageURLFromMetaTags(*text, base));
    checkFound(imageSourceURLFromLinkTags(*text, base));
    checkFound(thumbnailURLFromEmbeddedJSON(*text, base));
    return 0;
}
