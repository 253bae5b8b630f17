/*
 * Supplies what an update test serves and compares: archives built in memory, signatures over
 * their bytes, an install root on disk and a digest of a folder. The usual path is releaseEntries
 * into makeTarGz, then the resulting string into TestSigningKey::sign. A test takes treeDigest
 * before and after the step it checks and compares the two strings.
 */
#pragma once
// Update archives made in the test (tar.gz through libarchive, any entry, hostile ones too),
// signed with a key of the test's own; a temporary install root at version 1.26; a digest of a
// whole folder tree to show it unchanged.

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "updates/engine/UpdateSignature.h"

namespace velra::testing {

namespace fs = std::filesystem;

// An aggregate that tests fill by position, so the order of the fields matters. A hard link is
// {path, "", AE_IFREG, 0644, "", target}: the empty fifth field skips the symlink target.
struct ArchiveEntry {
    std::string path;
    std::string content = {};     // regular files
    mode_t type = AE_IFREG;
    unsigned perm = 0644;
    std::string linkTarget = {};  // symlinks
    std::string hardlinkTarget = {};  // hard links
};

inline std::string makeTarGz(const std::vector<ArchiveEntry>& entries) {
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    // The compressed archive must fit in this fixed buffer of 64 << 20 = 67,108,864 bytes, because
    // libarchive does not grow it.
    std::vector<char> buffer(64 << 20);
    std::size_t used = 0;
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, e.perm);
        if (!e.linkTarget.empty()) archive_entry_set_symlink(entry, e.linkTarget.c_str());
        if (!e.hardlinkTarget.empty()) archive_entry_set_hardlink(entry, e.hardlinkTarget.c_str());
        if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
        // The size in the header has to match the data that follows. A hard link is of regular
        // type but carries no data, so it gets 0 like folders and symlinks.
        archive_entry_set_size(entry, e.type == AE_IFREG && e.hardlinkTarget.empty() ? e.content.size() : 0);
        archive_write_header(a, entry);
        if (e.type == AE_IFREG && !e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    // Closing flushes the last compressed bytes into the buffer, so `used` is final only after
    // this call.
    archive_write_close(a);
    archive_write_free(a);
    return std::string(buffer.data(), used);
}

// The entries of a good release of `version`, with `extra` appended.
inline std::vector<ArchiveEntry> releaseEntries(const std::string& version, std::vector<ArchiveEntry> extra = {}) {
    std::vector<ArchiveEntry> entries = {
        {"velra", "#!/bin/sh\necho velra " + version + "\n", AE_IFREG, 0755},
        {"velra-update.json", "{\"version\": \"" + version + "\"}", AE_IFREG, 0644},
        {"share", "", AE_IFDIR, 0755},
        {"share/readme.txt", "release " + version, AE_IFREG, 0644},
        {"share/link", "", AE_IFLNK, 0777, "readme.txt"},
    };
    // The extras come after the valid entries in the archive, so a reader that unpacks in order
    // meets a bad entry with good ones already behind it.
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

// Each instance makes its own random key pair, so a signature from one does not verify with the
// public key of another.
struct TestSigningKey {
    updates::UpdatePublicKey publicKey{};
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES]{};
    TestSigningKey() {
        // libsodium must be initialised before a key is made. A repeated call returns 1, so only a
        // negative result is a failure.
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(publicKey.data(), secretKey);
    }
    // Uses libsodium's multi-part signing, which signs a hash of the data. The result verifies
    // with the matching multi-part calls, not with crypto_sign_verify_detached.
    std::vector<std::uint8_t> sign(const std::string& data) const {
        crypto_sign_state state;
        crypto_sign_init(&state);
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(data.data()), data.size());
        std::vector<std::uint8_t> signature(crypto_sign_BYTES);
        crypto_sign_final_create(&state, signature.data(), nullptr, secretKey);
        return signature;
    }
};

inline void writeFile(const fs::path& path, const std::string& content, fs::perms perms = fs::perms(0644)) {
    fs::create_directories(path.parent_path());
    // The temporary stream is destroyed at the end of this statement, so the content is written
    // and the file closed before its permissions change.
    std::ofstream(path, std::ios::binary) << content;
    fs::permissions(path, perms);
}

// <dir>/versions/1.26/{velra, velra-update.json} and current -> versions/1.26.
inline void makeInstallRoot(const fs::path& root, const std::string& version = "1.26") {
    writeFile(root / "versions" / version / "velra", "#!/bin/sh\necho velra " + version + "\n", fs::perms(0755));
    writeFile(root / "versions" / version / "velra-update.json", "{\"version\": \"" + version + "\"}");
    // The target is relative and resolves from `root`. create_symlink throws if `current` already
    // exists, so a root is made once.
    fs::create_symlink("versions/" + version, root / "current");
}

// Names, kinds, modes, contents and link targets of everything under `folder`.
inline std::string treeDigest(const fs::path& folder) {
    std::map<std::string, std::string> items;
    // The iterator does not descend through folder symlinks, so `current` counts as a link and the
    // version behind it is not read twice.
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        // lstat describes a symlink itself; stat would report the mode of its target.
        struct stat st {};
        ::lstat(p.c_str(), &st);
        std::string item = std::to_string(st.st_mode) + ":";
        if (S_ISLNK(st.st_mode)) item += fs::read_symlink(p).string();
        else if (S_ISREG(st.st_mode)) {
            std::ifstream in(p, std::ios::binary);
            item += std::string(std::istreambuf_iterator<char>(in), {});
        }
        // The map sorts by relative path, which makes the digest independent of the order in which
        // the file system lists entries.
        items[fs::relative(p, folder).string()] = item;
    }
    std::string all;
    for (const auto& [name, item] : items) all += name + "\n" + item + "\n";
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(all.data()), all.size(), nullptr, 0);
    return std::string(reinterpret_cast<const char*>(hash), sizeof hash);
}

}  // namespace velra::testing
