// The defaults file as an earlier version, a crash or another program may have left it. Loading a
// whole JSON object writes nothing; loading a damaged file writes back at once what still reads in
// it (a JSON object of whole members), or nothing when nothing does; every typed read agrees with
// the stored value; the next write keeps every value that was read.

#include <fstream>
#include <vector>

#include "FuzzSupport.h"
#include "core/JsonNesting.h"
#include "core/UserDefaults.h"

using namespace velra;
using Json = nlohmann::json;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto folder = fuzz::scratchFolder() / "defaults";
    fuzz::emptyFolder(folder);
    const auto file = folder / "defaults.json";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    std::vector<std::string> written;
    auto writer = [&](const std::filesystem::path&, const std::string& text, std::string*) {
        written.push_back(text);
        return true;
    };
    Json before;
    {
        UserDefaults defaults(file, writer);
        // The keys as the store sees them: a file that is not one JSON object reads as empty.
        const std::string_view text = fuzz::asText(data, size);
        const Json parsed = jsonNestingWithin(text, UserDefaults::kMaximumNesting) ? Json::parse(text, nullptr, false)
                                                                                   : Json(Json::value_t::discarded);
        if (!parsed.is_discarded() && parsed.is_object()) {
            before = parsed;
            defaults.flush();
            FUZZ_CHECK(written.empty());
        } else {
            defaults.flush();
            FUZZ_CHECK(written.size() <= 1);
            before = written.empty() ? Json::object() : Json::parse(written.front(), nullptr, false);
            FUZZ_CHECK(before.is_object());
            FUZZ_CHECK(written.empty() || !before.empty());
            written.clear();
        }
        for (const auto& [key, value] : before.items()) {
            FUZZ_CHECK(defaults.hasObject(key));
            FUZZ_CHECK(defaults.boolValue(key).has_value() == value.is_boolean());
            FUZZ_CHECK(defaults.stringValue(key).has_value() == value.is_string());
            FUZZ_CHECK(defaults.doubleValue(key).has_value() == value.is_number());
            if (auto integer = defaults.integerValue(key)) FUZZ_CHECK(value.is_number_integer());
            if (auto date = defaults.dateValue(key)) FUZZ_CHECK(std::isfinite(*date) && value.is_object());
            if (auto bytes = defaults.dataValue(key)) {
                FUZZ_CHECK(value.is_object());
                // Well-formed base64 decodes to bytes that encode back to the same length.
                FUZZ_CHECK(UserDefaults::dataObject(*bytes)["$data"].get<std::string>().size() ==
                           value["$data"].get<std::string>().size());
            }
        }
        defaults.flush();
        FUZZ_CHECK(written.empty());
        defaults.setInteger("velra.fuzz.added", 1);
        defaults.flush();
        // The same value again writes nothing.
        FUZZ_CHECK(written.size() == (before.contains("velra.fuzz.added") && before["velra.fuzz.added"] == 1 &&
                                      before["velra.fuzz.added"].dump() == "1" ? 0u : 1u));
        if (written.empty()) return 0;
        FUZZ_CHECK(defaults.lastError().empty());
    }
    const Json after = Json::parse(written.front(), nullptr, false);
    FUZZ_CHECK(after.is_object());
    FUZZ_CHECK(after.size() == before.size() + (before.contains("velra.fuzz.added") ? 0 : 1));
    FUZZ_CHECK(after["velra.fuzz.added"] == 1);
    for (const auto& [key, value] : before.items())
        if (key != "velra.fuzz.added") FUZZ_CHECK(after.contains(key) && after[key] == value);
    return 0;
}
