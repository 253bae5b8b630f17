#pragma once
// PKCE (S256) and the random values of a sign-in, on libsodium.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velra::pkce {

// Base64url without padding.
std::string base64URL(const std::uint8_t* data, std::size_t length);
// `bytes` random bytes as base64url (32 bytes: 43 characters).
std::string randomToken(std::size_t bytes = 32);
// A fresh code verifier: 32 random bytes as base64url.
inline std::string makeCodeVerifier() { return randomToken(32); }
// base64url(SHA-256(verifier)).
std::string codeChallenge(std::string_view verifier);
// Equality that takes the same time wherever the texts differ (the length may show).
bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace velra::pkce
