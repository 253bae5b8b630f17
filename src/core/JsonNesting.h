#pragma once
// A guard to run before parsing stored JSON: nlohmann's values copy, compare, print and free
// themselves recursively, so arbitrarily deep input would exhaust the stack somewhere after the
// parse.

#include <string_view>

namespace velra {

// Whether no array or object in `text` lies deeper than `limit` levels (strings and their escapes
// skipped). Linear; says nothing about whether the text is valid JSON.
bool jsonNestingWithin(std::string_view text, int limit);

}  // namespace velra
