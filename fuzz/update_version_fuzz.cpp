// Versions come from the feed. Comparison must be a total order over what parses (so a release is
// never both newer and older than another), and nothing that does not parse is ever newer.

#include "FuzzSupport.h"
#include "updates/engine/UpdateVersion.h"

using namespace velra;
using namespace velra::updates;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::asText(data, size);
    const std::size_t newline = input.find('\n');
    const std::string_view a = input.substr(0, newline);
    const std::string_view b = newline == input.npos ? std::string_view("1.26") : input.substr(newline + 1);
    const auto va = UpdateVersion::parse(a), vb = UpdateVersion::parse(b);
    if (!va || !vb) {
        FUZZ_CHECK(!isNewerVersion(a, b) && !isNewerVersion(b, a));
        return 0;
    }
    FUZZ_CHECK(va->parts.size() >= 1 && va->parts.size() <= 8);
    FUZZ_CHECK(va->compare(*va) == 0);
    const int ab = va->compare(*vb), ba = vb->compare(*va);
    FUZZ_CHECK((ab > 0) == (ba < 0) && (ab == 0) == (ba == 0));
    FUZZ_CHECK(isNewerVersion(a, b) == (ab > 0));
    FUZZ_CHECK(!(isNewerVersion(a, b) && isNewerVersion(b, a)));
    return 0;
}
