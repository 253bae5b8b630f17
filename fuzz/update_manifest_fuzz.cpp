// The manifest an installed version carries, read to tell which version a folder holds: whatever
// a damaged or planted file holds, the version read is the manifest's "version" string, and
// nothing but a regular file of at most 64 KiB is read.

#include <fstream>

#include "FuzzSupport.h"
#include "core/JsonNesting.h"
#include "updates/engine/UpdateArchive.h"

using namespace velra;
using namespace velra::updates;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto folder = fuzz::scratchFolder() / "version";
    fuzz::emptyFolder(folder);
    std::ofstream(folder / kUpdateManifestName, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const auto version = readUpdateManifestVersion(folder);
    if (version) {
        FUZZ_CHECK(size < 65536);
        const auto json = parseJsonWithin(fuzz::asText(data, size));
        FUZZ_CHECK(json.is_object());
        const auto it = json.find("version");
        FUZZ_CHECK(it != json.end() && it->is_string() && it->get<std::string>() == *version);
    }
    return 0;
}
