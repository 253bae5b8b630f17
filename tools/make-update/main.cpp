// velra-make-update: signs update archives.
//   velra-make-update keygen SECRET-KEY-FILE
//       makes a new key pair, writes the secret key (hex, mode 0600; keep it out of the tree) and
//       prints the public key for -DVELRA_UPDATE_PUBLIC_KEY=…
//   velra-make-update sign SECRET-KEY-FILE ARCHIVE VERSION URL [NOTES-FILE]
//       checks that ARCHIVE's manifest (velra-update.json) names VERSION and holds an executable
//       "velra", signs the archive (Ed25519ph over the whole file) and prints its feed entry.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <glib.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

// Returns 2, so a caller can tell a wrong command line from a failed run, which returns 1.
int usage() {
    std::cerr << "usage: velra-make-update keygen SECRET-KEY-FILE\n"
                 "       velra-make-update sign SECRET-KEY-FILE ARCHIVE VERSION URL [NOTES-FILE]\n";
    return 2;
}

// sodium_bin2hex also writes a terminating NUL, so the buffer has one byte more than the digits
// and pop_back drops it: 32 bytes give 64 digits.
std::string hex(const unsigned char* data, std::size_t size) {
    std::string out(size * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), data, size);
    out.pop_back();
    return out;
}

int keygen(const std::string& file) {
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES], secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(publicKey, secretKey);
    // O_EXCL makes the call fail when the file exists, so a key already in use is not overwritten.
    // The mode is given at creation, which leaves no moment with wider permissions.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::cerr << file << ": cannot create (it must not exist yet)\n";
        return 1;
    }
    const std::string text = hex(secretKey, sizeof secretKey) + "\n";
    // A short write counts as a failure, and the public key is printed only after fsync has
    // succeeded, so it is not handed out for a secret key that was not stored.
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    sodium_memzero(secretKey, sizeof secretKey);
    if (!ok) return 1;
    std::cout << hex(publicKey, sizeof publicKey) << std::endl;
    return 0;
}

// The manifest's version and whether a regular "velra" is in the archive.
bool checkArchive(const std::string& path, const std::string& version) {
    archive* a = archive_read_new();
    // Compression is detected from the data, but the container inside must be a tar.
    archive_read_support_filter_all(a);
    archive_read_support_format_tar(a);
    if (archive_read_open_filename(a, path.c_str(), 1 << 20) != ARCHIVE_OK) {
        std::cerr << path << ": " << archive_error_string(a) << "\n";
        archive_read_free(a);
        return false;
    }
    std::string manifest;
    bool executable = false;
    archive_entry* entry = nullptr;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        std::string name = archive_entry_pathname(entry);
        // Archives packed from "." store "./velra", others "velra"; both match after this, while
        // "bin/velra" does not.
        if (name.rfind("./", 0) == 0) name = name.substr(2);
        if (name == "velra" && archive_entry_filetype(entry) == AE_IFREG) executable = true;
        if (name == "velra-update.json") {
            // The data has to be read before the next header is, since advancing skips it. If the
            // name occurs twice, the last entry wins.
            manifest.resize(static_cast<std::size_t>(archive_entry_size(entry)));
            archive_read_data(a, manifest.data(), manifest.size());
        }
    }
    archive_read_free(a);
    // With exceptions off, a missing manifest (still an empty string) parses to a discarded value,
    // which is no object and so ends in the message below.
    const auto json = nlohmann::json::parse(manifest, nullptr, false);
    const bool named = json.is_object() && json.value("version", "") == version;
    if (!named) std::cerr << path << ": velra-update.json must be {\"version\": \"" << version << "\"}\n";
    if (!executable) std::cerr << path << ": no executable \"velra\" at the archive's root\n";
    return named && executable;
}

// Takes the words after "sign"; main makes sure there are four or five, so only args[4] needs a
// check.
int sign(const std::vector<std::string>& args) {
    const std::string &keyFile = args[0], &archivePath = args[1], &version = args[2], &url = args[3];
    std::ifstream keyIn(keyFile);
    std::string keyHex;
    keyIn >> keyHex;
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    std::size_t keyLength = 0;
    // Decoding fails on a non-hex character or too many digits; the length comparison catches a
    // key that is too short.
    if (sodium_hex2bin(secretKey, sizeof secretKey, keyHex.data(), keyHex.size(), nullptr, &keyLength, nullptr) != 0 ||
        keyLength != sizeof secretKey) {
        std::cerr << keyFile << ": not a secret key made by keygen\n";
        return 1;
    }
    if (!checkArchive(archivePath, version)) return 1;

    std::ifstream in(archivePath, std::ios::binary);
    crypto_sign_state state;
    // The multi-part calls hash the file piece by piece and sign the hash, so a verifier needs the
    // matching multi-part calls, not the one-shot ones.
    crypto_sign_init(&state);
    std::vector<char> buffer(1 << 20);
    std::uint64_t length = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto n = in.gcount();
        // The last, partial read sets the stream's fail state but still delivers bytes, so gcount
        // decides: 2.5 MiB is signed as 1, 1 and 0.5 MiB.
        if (n <= 0) break;
        crypto_sign_update(&state, reinterpret_cast<unsigned char*>(buffer.data()), static_cast<unsigned long long>(n));
        length += static_cast<std::uint64_t>(n);
    }
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_final_create(&state, signature, nullptr, secretKey);
    sodium_memzero(secretKey, sizeof secretKey);

    gchar* encoded = g_base64_encode(signature, sizeof signature);
    // The JSON value copies the encoded text, so it can be freed right after.
    nlohmann::json entry = {{"version", version}, {"url", url}, {"length", length}, {"signature", encoded}};
    g_free(encoded);
    if (args.size() > 4) {
        std::ifstream notes(args[4]);
        entry["notes"] = std::string(std::istreambuf_iterator<char>(notes), {});
    }
    std::cout << entry.dump(2) << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before other libsodium calls; only a negative result is a failure, as 1 means
    // already initialised.
    if (sodium_init() < 0) return 1;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "keygen") return keygen(args[1]);
    if ((args.size() == 5 || args.size() == 6) && args[0] == "sign") return sign({args.begin() + 1, args.end()});
    return usage();
}
