// Session titles come from page titles, file names and links: whatever they hold, the folder and
// file names made of them are valid UTF-8, capped in bytes and characters, free of separators and
// never empty.

#include "FuzzSupport.h"
#include "capture/VelraShotsStorage.h"
#include "core/Text.h"

using namespace velra;

namespace {

void checkName(const std::string& name, std::size_t graphemeCap) {
    FUZZ_CHECK(!name.empty());
    FUZZ_CHECK(text::isValidUtf8(name));
    FUZZ_CHECK(name.size() <= 200);
    FUZZ_CHECK(text::graphemeCount(name) <= graphemeCap);
    FUZZ_CHECK(name.find('/') == std::string::npos);
    FUZZ_CHECK(name.find('\0') == std::string::npos);
    for (unsigned char c : name) FUZZ_CHECK(c >= 0x20 && c != 0x7F);
    FUZZ_CHECK(name != "." && name != "..");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::asText(data, size);
    const std::string title = sanitizedSessionTitle(input);
    checkName(title, 64);
    FUZZ_CHECK(title.front() != ' ' && title.back() != ' ' && title.front() != '.' && title.back() != '.');
    // Already sanitized titles come back unchanged.
    FUZZ_CHECK(sanitizedSessionTitle(title) == title);
    const std::string shortName = shortScreenshotBaseName(input);
    checkName(shortName, 22);
    FUZZ_CHECK(shortScreenshotBaseName(title) == shortName);
    return 0;
}
