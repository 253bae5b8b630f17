#pragma once
// Text helpers over UTF-8 strings: grapheme clusters (ICU), trimming and case.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velra::text {

// User-perceived characters.
std::size_t graphemeCount(std::string_view utf8);
std::vector<std::string> graphemes(std::string_view utf8);
// The first `count` grapheme clusters.
std::string prefixGraphemes(std::string_view utf8, std::size_t count);
// The longest prefix of whole grapheme clusters of at most `maxBytes` bytes.
std::string prefixGraphemesFittingBytes(std::string_view utf8, std::size_t maxBytes);

// Trims Unicode white space and line breaks from both ends.
std::string trimmed(std::string_view utf8);
// Unicode white space (incl. line breaks), as the platform's whitespacesAndNewlines.
bool isWhitespace(char32_t c);
std::string lowercased(std::string_view utf8);  // locale-independent
std::string uppercased(std::string_view utf8);

bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
bool startsWithIgnoringCase(std::string_view s, std::string_view asciiPrefix);

// Decimal digits of any script ("٣", "३", full-width "３") written as ASCII digits; every other
// character, other numeric signs ("½", "Ⅻ") included, stays as it is.
std::string withASCIIDigits(std::string_view utf8);
// Decodes UTF-8 into code points (invalid bytes become U+FFFD) and back.
std::u32string toUtf32(std::string_view utf8);
std::string toUtf8(std::u32string_view s);
bool isValidUtf8(std::string_view s);

// 0…15 for an ASCII hex digit of either case, -1 for anything else.
int hexDigitValue(char c);

// Pieces between separators, in order. Empty pieces are kept ("a,,b" -> "a", "", "b") unless
// `omitEmpty`, which most "split at spaces dropping empty pieces" callers want.
std::vector<std::string> split(std::string_view s, char sep, bool omitEmpty = false);

}  // namespace velra::text
