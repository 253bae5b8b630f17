// What a page script hands back as the address of a page's image (the page decides: its meta tags,
// or, for the Figma thumbnail lookup, the script's own world). The loaders parse the answer and
// ask for that image: an address that parses is one the request carries unchanged and that
// parses again to itself, an adult site's is known as such whichever form is asked about, and
// the HTTP client sends nothing but http and https addresses with a host.

#include <libsoup/soup.h>

#include "FuzzSupport.h"
#include "core/Text.h"
#include "core/Url.h"
#include "web/AdultSiteGuard.h"
#include "web/SocialImageDiscovery.h"

using namespace velra;

namespace {

const Url& page() {
    static const Url url = *Url::parse("https://www.figma.com/proto/AbC/Shop?node-id=1-2");
    return url;
}

// libsoup's reading of an address, as the HTTP client makes it before sending.
bool sendable(const std::string& address) {
    GUri* uri = g_uri_parse(address.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
    if (!uri) return false;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    const bool ok = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
                    host && *host;
    g_uri_unref(uri);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view answer = fuzz::asText(data, size);
    const auto url = Url::parse(answer);
    if (!url) return 0;
    const std::string address = url->string();
    const auto again = Url::parse(address);
    FUZZ_CHECK(again && *again == *url && again->string() == address);
    FUZZ_CHECK(isAdultURL(address) == isAdultURL(again->string()));

    const HttpRequest request = socialImageRequest(*url, page());
    FUZZ_CHECK(request.url == address);
    FUZZ_CHECK(request.method == "GET" && request.maxBodyBytes > 0);
    // What libsoup refuses (a NUL escaped in the user part, say) the client answers as unsendable.
    if (sendable(address)) {
        const std::string scheme = text::lowercased(url->scheme());
        FUZZ_CHECK((scheme == "http" || scheme == "https") && !url->host().empty());
    }
    return 0;
}
