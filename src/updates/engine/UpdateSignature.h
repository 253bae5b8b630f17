#pragma once
// Ed25519ph signatures over whole update archives, streamed so a large archive is never held in
// memory. Runs on any thread.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace velra::updates {

using UpdatePublicKey = std::array<std::uint8_t, 32>;

// The key releases are signed with, compiled in; none when the build has no key (such a build
// cannot install updates).
std::optional<UpdatePublicKey> builtInUpdatePublicKey();
// 64 hexadecimal digits; none otherwise.
std::optional<UpdatePublicKey> parseUpdatePublicKey(std::string_view hex);

// True only when `signature` is the key's Ed25519ph signature of the file's whole content.
bool verifyUpdateSignature(const std::filesystem::path& file, std::span<const std::uint8_t> signature,
                           const UpdatePublicKey& key);

}  // namespace velra::updates
