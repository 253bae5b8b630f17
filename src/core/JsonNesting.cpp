/*
 * One pass over the raw text tracks bracket depth, and the parser runs only on text that stays
 * within the limit.
 */
#include "core/JsonNesting.h"

namespace velra {

bool jsonNestingWithin(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            // With limit 2, the third open bracket returns false.
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') --depth;
    }
    return true;
}

nlohmann::json parseJsonWithin(std::string_view text, int limit) {
    if (!jsonNestingWithin(text, limit)) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace velra
