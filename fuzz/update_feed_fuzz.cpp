// The update feed comes from the network. Whatever it holds, an entry that is accepted names a
// version, and one that can be downloaded has an address we may fetch, a length and a 64-byte
// signature; an address we may fetch never redirects from https to plain http.

#include "FuzzSupport.h"
#include "updates/engine/UpdateFeed.h"
#include "updates/engine/UpdateVersion.h"

using namespace velra;
using namespace velra::updates;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::asText(data, size);
    const ParsedFeed feed = parseUpdateFeed(input);
    if (feed.item) {
        const UpdateItem& item = *feed.item;
        FUZZ_CHECK(!item.displayVersion.empty() && item.displayVersion.size() <= std::max<std::size_t>(64, item.version.size()));
        // Only a version that parses is ever offered, and only such a version names files.
        if (isNewerVersion(item.version, "0")) {
            for (char c : item.version) FUZZ_CHECK((c >= '0' && c <= '9') || c == '.');
        }
        if (!item.informationOnly) {
            FUZZ_CHECK(isAllowedUpdateAddress(item.url));
            FUZZ_CHECK(item.length > 0);
            FUZZ_CHECK(item.signature.size() == 64);
        }
    }
    // The input as addresses: "from\nto".
    const std::size_t newline = input.find('\n');
    if (newline != input.npos) {
        const std::string_view from = input.substr(0, newline), to = input.substr(newline + 1);
        if (isAllowedUpdateRedirect(from, to)) {
            FUZZ_CHECK(isAllowedUpdateAddress(to));
            FUZZ_CHECK(!(from.substr(0, 6) == "https:" && to.substr(0, 5) == "http:"));
        }
    }
    return 0;
}
