/*
 * Measures, cuts, converts and compares UTF-8 text, with ICU supplying the Unicode rules. The
 * functions that count or cut by user-perceived character work from one list of byte offsets, in
 * which neighbouring entries enclose one cluster. Case mapping goes through UTF-16 and back, while
 * trimming, validation and decoding walk the bytes one code point at a time. Ill-formed bytes turn
 * into U+FFFD where text is converted, but slicing by offset copies them as they are.
 */
#include "core/Text.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace velra::text {

namespace {

// Byte offsets of the grapheme cluster boundaries in `utf8`, 0 and size() included.
// UText over UTF-8 reports native (byte) indices, so no conversion is needed; ill-formed bytes
// are read as U+FFFD and still occupy their own bytes.
std::vector<std::size_t> graphemeBoundaries(std::string_view utf8) {
    // Holds one entry more than there are clusters, so empty text yields just 0 and counts as
    // none.
    std::vector<std::size_t> out{0};
    if (utf8.empty()) return out;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status) && it) it->setText(ut, status);
    if (U_FAILURE(status) || !it) {
        // Without ICU data, fall back to code points so callers still get whole characters.
        utext_close(ut);
        out.clear();
        int32_t i = 0, n = static_cast<int32_t>(utf8.size());
        while (i < n) {
            // Records where each code point starts: "aé" gives 0 and 1, then 3 is added as the
            // end.
            out.push_back(static_cast<std::size_t>(i));
            UChar32 c;
            U8_NEXT(utf8.data(), i, n, c);
            (void)c;
        }
        out.push_back(utf8.size());
        return out;
    }
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next())
        out.push_back(static_cast<std::size_t>(b));
    it.reset();
    utext_close(ut);
    if (out.back() != utf8.size()) out.push_back(utf8.size());
    return out;
}

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    if (utf8.empty()) return out;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr,
                         &status);
    // The first call only measures and reports a buffer overflow. ICU functions return at once on
    // a failed status, so it is cleared before the real conversion.
    status = U_ZERO_ERROR;
    out.resize(static_cast<std::size_t>(length));
    u_strFromUTF8WithSub(out.data(), length, nullptr, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD,
                         nullptr, &status);
    if (U_FAILURE(status)) out.clear();
    return out;
}

std::string fromUtf16(const std::u16string& s) {
    std::string out;
    if (s.empty()) return out;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8WithSub(nullptr, 0, &length, s.data(), static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &status);
    status = U_ZERO_ERROR;
    out.resize(static_cast<std::size_t>(length));
    u_strToUTF8WithSub(out.data(), length, nullptr, s.data(), static_cast<int32_t>(s.size()), 0xFFFD, nullptr,
                       &status);
    if (U_FAILURE(status)) out.clear();
    return out;
}

using CaseMap = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Tries a buffer as long as the source, which is enough unless the mapping grows: "ß" is one unit
// but uppercases to "SS", so the first call reports 2 and the second writes into a buffer of that
// size. If ICU fails, the text comes back unchanged.
std::string mapCase(std::string_view utf8, CaseMap map) {
    std::u16string src = toUtf16(utf8);
    if (src.empty()) return {};
    std::u16string dest(src.size(), u'\0');
    UErrorCode status = U_ZERO_ERROR;
    // "" is ICU's root locale: the same result whatever the user's language (no Turkish dotless i).
    int32_t length = map(dest.data(), static_cast<int32_t>(dest.size()), src.data(), static_cast<int32_t>(src.size()),
                         "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        dest.assign(static_cast<std::size_t>(length), u'\0');
        length = map(dest.data(), length, src.data(), static_cast<int32_t>(src.size()), "", &status);
    }
    if (U_FAILURE(status)) return std::string(utf8);
    dest.resize(static_cast<std::size_t>(length));
    return fromUtf16(dest);
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::size_t graphemeCount(std::string_view utf8) { return graphemeBoundaries(utf8).size() - 1; }

std::vector<std::string> graphemes(std::string_view utf8) {
    auto b = graphemeBoundaries(utf8);
    std::vector<std::string> out;
    out.reserve(b.size() - 1);
    for (std::size_t i = 0; i + 1 < b.size(); ++i) out.emplace_back(utf8.substr(b[i], b[i + 1] - b[i]));
    return out;
}

std::string prefixGraphemes(std::string_view utf8, std::size_t count) {
    auto b = graphemeBoundaries(utf8);
    // With n clusters the list has n + 1 entries. For "abc" it is 0, 1, 2, 3: a count of 2 cuts at
    // byte 2, and a count of 3 returns the whole text.
    if (count + 1 >= b.size()) return std::string(utf8);
    return std::string(utf8.substr(0, b[count]));
}

std::string prefixGraphemesFittingBytes(std::string_view utf8, std::size_t maxBytes) {
    if (utf8.size() <= maxBytes) return std::string(utf8);
    // Only the part up to the limit and the code point after it is broken into clusters: a break
    // before the window's end depends on nothing beyond it, so a long text costs no more than a
    // short one.
    std::size_t window = std::min(utf8.size(), maxBytes + 1);
    while (window < utf8.size() && (static_cast<unsigned char>(utf8[window]) & 0xC0) == 0x80) ++window;
    // Take "abc" with a two-byte combining accent on the c and a limit of 3: the window grows from
    // 4 to 5 bytes to take in the whole accent, the boundaries are 0, 1, 2, 5, and the result is
    // "ab" rather than a c stripped of its accent.
    auto b = graphemeBoundaries(utf8.substr(0, window));
    std::size_t end = 0;
    for (std::size_t offset : b) {
        if (offset > maxBytes || (offset == window && window < utf8.size())) break;
        end = offset;
    }
    return std::string(utf8.substr(0, end));
}

bool isWhitespace(char32_t c) { return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

std::string trimmed(std::string_view utf8) {
    const char* s = utf8.data();
    int32_t n = static_cast<int32_t>(utf8.size());
    int32_t start = 0;
    while (start < n) {
        int32_t i = start;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        // c is negative for ill-formed bytes, which count as content and end the trimming.
        if (c < 0 || !isWhitespace(static_cast<char32_t>(c))) break;
        start = i;
    }
    int32_t end = n;
    // Text that is all white space has start equal to n by now, so this loop is skipped and the
    // result is empty.
    while (end > start) {
        int32_t i = end;
        UChar32 c;
        U8_PREV(s, start, i, c);
        if (c < 0 || !isWhitespace(static_cast<char32_t>(c))) break;
        end = i;
    }
    return std::string(utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

std::string lowercased(std::string_view utf8) { return mapCase(utf8, u_strToLower); }
std::string uppercased(std::string_view utf8) { return mapCase(utf8, u_strToUpper); }

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view s, std::string_view suffix) {
    // The size check comes first because the subtraction would wrap round for a suffix longer than
    // s, and substr throws on a start past the end.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Only A to Z are folded, so bytes outside ASCII have to match exactly.
bool startsWithIgnoringCase(std::string_view s, std::string_view asciiPrefix) {
    if (s.size() < asciiPrefix.size()) return false;
    for (std::size_t i = 0; i < asciiPrefix.size(); ++i)
        if (asciiLower(s[i]) != asciiLower(asciiPrefix[i])) return false;
    return true;
}

std::u32string toUtf32(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    const char* s = utf8.data();
    int32_t n = static_cast<int32_t>(utf8.size());
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string toUtf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) {
        // Surrogates and values past U+10FFFF have no UTF-8 form. Replacing them here means the
        // append below cannot fail and four bytes are enough.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        char buf[4];
        int32_t len = 0;
        UBool error = false;
        U8_APPEND(buf, len, 4, static_cast<UChar32>(c), error);
        (void)error;
        out.append(buf, static_cast<std::size_t>(len));
    }
    return out;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isValidUtf8(std::string_view s) {
    const char* p = s.data();
    int32_t n = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        // Overlong forms, encoded surrogates and truncated sequences all come back negative.
        if (c < 0) return false;
    }
    return true;
}

std::vector<std::string> split(std::string_view s, char sep, bool omitEmpty) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = s.find(sep, start);
        // A separator at the very end leaves start equal to the size, which substr accepts, so
        // "a," gives "a" and an empty piece. Empty input gives one empty piece, or none with
        // omitEmpty.
        std::string_view piece = s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!omitEmpty || !piece.empty()) out.emplace_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

std::string withASCIIDigits(std::string_view utf8) {
    std::u32string out;
    for (char32_t c : toUtf32(utf8)) {
        const int value = u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER ? u_charDigitValue(static_cast<UChar32>(c)) : -1;
        // U+0663 has the value 3 and becomes U'0' + 3, the ASCII "3", while -1 keeps the
        // character.
        out += value >= 0 && value <= 9 ? static_cast<char32_t>(U'0' + value) : c;
    }
    return toUtf8(out);
}

}  // namespace velra::text
