// Text typed or pasted into the website field: what it accepts is an http(s) address with a host,
// accepted again unchanged, and shown and checked against the blocked sites without failing.

#include "FuzzSupport.h"
#include "core/Text.h"
#include "home/HomeSourceOptionsModel.h"
#include "web/AdultSiteGuard.h"
#include "web/FigmaEmbedURL.h"

using namespace velra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::asText(data, size);
    auto url = HomeSourceOptionsModel::normalizedWebsiteURL(input);
    if (!url) return 0;
    FUZZ_CHECK(url->scheme() == "https" || url->scheme() == "http");
    FUZZ_CHECK(!url->host().empty());
    auto again = HomeSourceOptionsModel::normalizedWebsiteURL(url->string());
    FUZZ_CHECK(again && *again == *url);
    const std::string shown = HomeSourceOptionsModel::websiteDisplayString(*url);
    FUZZ_CHECK(!shown.empty());
    (void)isAdultURL(url->string());
    (void)isFigmaPrototypeLink(*url);
    return 0;
}
