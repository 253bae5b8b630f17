/*
 * Makes, reads and writes 16-byte identifiers, with the hyphens before bytes 4, 6, 8 and 10 in
 * both text directions, so that parse turns whatever toString writes back into the same bytes.
 */
#include "core/Uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

#include "core/Text.h"

namespace velra {

Uuid Uuid::generate() {
    Uuid u;
    std::size_t filled = 0;
    while (filled < u.bytes_.size()) {
        ssize_t n = ::getrandom(u.bytes_.data() + filled, u.bytes_.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Without the kernel's random source an identifier could collide; do not guess.
            std::abort();
        }
        // getrandom may deliver fewer bytes than asked for, so the loop resumes behind those
        // already filled.
        filled += static_cast<std::size_t>(n);
    }
    // Only the high nibble changes: a random 0xA7 becomes 0x47.
    u.bytes_[6] = static_cast<std::uint8_t>((u.bytes_[6] & 0x0F) | 0x40);  // version 4
    u.bytes_[8] = static_cast<std::uint8_t>((u.bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return u;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Uuid u;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        // The groups between hyphens have even lengths, so a pair starting here never straddles a
        // hyphen and i + 1 stays below 36.
        int hi = text::hexDigitValue(text[i]), lo = text::hexDigitValue(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        u.bytes_[byte++] = static_cast<std::uint8_t>(hi << 4 | lo);
        i += 2;
    }
    return u;
}

std::string Uuid::toString() const {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[bytes_[i] >> 4];
        out += digits[bytes_[i] & 0x0F];
    }
    return out;
}

bool Uuid::isNil() const {
    for (auto b : bytes_)
        if (b != 0) return false;
    return true;
}

}  // namespace velra
