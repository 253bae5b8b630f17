/*
 * Reads the public key from hexadecimal text and checks a file's signature by feeding its content
 * to libsodium in pieces of up to 1 MiB. Whatever goes wrong on the way, from opening to reading,
 * comes out as false.
 */
#include "updates/engine/UpdateSignature.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace velra::updates {

std::optional<UpdatePublicKey> parseUpdatePublicKey(std::string_view hex) {
    UpdatePublicKey key{};
    std::size_t length = 0;
    if (hex.size() != 64) return std::nullopt;
    if (sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &length, nullptr) != 0 ||
        length != key.size())
        return std::nullopt;
    return key;
}

bool verifyUpdateSignature(const std::filesystem::path& file, std::span<const std::uint8_t> signature,
                           const UpdatePublicKey& key) {
    // sodium_init returns 1 when the library was already initialised, so only a negative result is
    // a failure.
    if (signature.size() != crypto_sign_BYTES || sodium_init() < 0) return false;
    // O_NOFOLLOW makes the open fail when the file's own name is a symlink.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    crypto_sign_state state;
    crypto_sign_init(&state);
    std::vector<unsigned char> buffer(1 << 20);
    bool readAll = true;
    while (true) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        // A read error ends the loop like the end of the file does, so it is remembered to refuse
        // the result.
        if (n < 0) readAll = false;
        if (n <= 0) break;
        crypto_sign_update(&state, buffer.data(), static_cast<unsigned long long>(n));
    }
    ::close(fd);
    return readAll &&
           crypto_sign_final_verify(&state, const_cast<unsigned char*>(signature.data()), key.data()) == 0;
}

}  // namespace velra::updates
