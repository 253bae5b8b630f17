// What the permission-status child prints, read by its parent: any bytes (another program at our
// path, a crash mid-write). A snapshot is read only from a JSON object with both flags Boolean,
// and a snapshot written is read back as it was.

#include "FuzzSupport.h"
#include "capture/VelraPermissionSnapshot.h"
#include "core/JsonNesting.h"

using namespace velra;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::asText(data, size);
    const auto snapshot = VelraPermissionSnapshot::fromJSON(input);
    if (snapshot) {
        const auto json = parseJsonWithin(input);
        FUZZ_CHECK(json.is_object());
        FUZZ_CHECK(json.at("screen").is_boolean() && json.at("screen").get<bool>() == snapshot->screen);
        FUZZ_CHECK(json.at("input").is_boolean() && json.at("input").get<bool>() == snapshot->input);
        FUZZ_CHECK(VelraPermissionSnapshot::fromJSON(snapshot->toJSON()) == snapshot);
    }
    // The child's own output always reads back, whatever it read as.
    for (bool screen : {false, true})
        for (bool in : {false, true}) {
            const VelraPermissionSnapshot written{screen, in};
            FUZZ_CHECK(VelraPermissionSnapshot::fromJSON(written.toJSON()) == written);
        }
    return 0;
}
