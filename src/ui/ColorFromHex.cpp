#include "ui/ColorFromHex.h"

#include <cstdint>

#include "core/Text.h"

namespace velra {

namespace {


bool isScannerSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

Gdk::RGBA colorFromHex(std::string_view hex) {
    std::size_t i = 0;
    while (i < hex.size() && isScannerSpace(hex[i])) ++i;
    // "0x" counts as a prefix only when a digit follows it; otherwise the lone 0 is the number.
    if (i + 2 < hex.size() && hex[i] == '0' && (hex[i + 1] == 'x' || hex[i + 1] == 'X') && text::hexDigitValue(hex[i + 2]) >= 0)
        i += 2;
    // Digits beyond 64 bits saturate; only the low 24 bits matter, and those of a saturated value are
    // all ones, as the platform scanner reports on overflow.
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < hex.size(); ++i) {
        const int d = text::hexDigitValue(hex[i]);
        if (d < 0) break;
        if (value >> 60) overflow = true;
        value = (value << 4) | static_cast<std::uint64_t>(d);
    }
    if (overflow) value = UINT64_MAX;
    Gdk::RGBA colour;
    colour.set_rgba(static_cast<double>((value >> 16) & 0xFF) / 255.0, static_cast<double>((value >> 8) & 0xFF) / 255.0,
                    static_cast<double>(value & 0xFF) / 255.0, 1.0);
    return colour;
}

Gdk::RGBA withOpacity(Gdk::RGBA colour, double opacity) {
    colour.set_alpha(opacity);
    return colour;
}

}  // namespace velra
