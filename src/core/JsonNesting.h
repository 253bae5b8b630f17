#pragma once
// A guard to run before parsing JSON from outside or from disk: nlohmann's values copy, compare and
// print themselves recursively, so arbitrarily deep input would exhaust the stack somewhere after
// the parse.

#include <nlohmann/json.hpp>

#include <string_view>

namespace velra {

// Deeper than any value of ours nests (a few levels), shallow enough for every recursive walk.
inline constexpr int kJsonNestingLimit = 64;

// Whether no array or object in `text` lies deeper than `limit` levels (strings and their escapes
// skipped). Linear; says nothing about whether the text is valid JSON.
bool jsonNestingWithin(std::string_view text, int limit);

// `text` parsed, or a discarded value when it is not JSON or nests deeper than `limit`. Never throws.
nlohmann::json parseJsonWithin(std::string_view text, int limit = kJsonNestingLimit);

}  // namespace velra
