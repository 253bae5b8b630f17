/*
 * Turns random bytes and SHA-256 digests into unpadded base64url text for a sign-in, setting
 * libsodium up before either is made, and compares such texts in constant time.
 */
#include "account/Pkce.h"

#include <sodium.h>

#include <cstdlib>
#include <vector>

namespace velra::pkce {

namespace {
void ensureSodium() {
    // Thread-safe and cheap after the first call; without it the random source is not set up.
    if (sodium_init() < 0) std::abort();
}
}  // namespace

std::string base64URL(const std::uint8_t* data, std::size_t length) {
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The encoded length counts the terminating NUL, so 32 bytes need 44 characters here and the
    // resize below leaves 43.
    std::string text(sodium_base64_ENCODED_LEN(length, variant), '\0');
    sodium_bin2base64(text.data(), text.size(), data, length, variant);
    text.resize(text.find('\0'));
    return text;
}

std::string randomToken(std::size_t bytes) {
    ensureSodium();
    std::vector<std::uint8_t> buffer(bytes);
    randombytes_buf(buffer.data(), buffer.size());
    std::string token = base64URL(buffer.data(), buffer.size());
    // A plain memset just before the free could be optimised away; this wipe is not.
    sodium_memzero(buffer.data(), buffer.size());
    return token;
}

std::string codeChallenge(std::string_view verifier) {
    ensureSodium();
    std::uint8_t digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
    return base64URL(digest, sizeof digest);
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    // sodium_memcmp reads the same number of bytes from both sides, so unequal lengths must leave
    // first.
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace velra::pkce
