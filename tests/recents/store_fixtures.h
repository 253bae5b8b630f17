/*
 * Gives store tests a fixture that writes store files and pictures by hand, runs a real store over
 * them, and reads back what it left on disk and in the log. Tests usually build JSON with the
 * record helper from URLs that the shot helper returns, put it into the store folder, then load or
 * save through a newly made store. Store, files and log checks share the fixture's two paths, its
 * fixed clock and its list of log lines. The log sink points into the fixture, so it is installed
 * before each test and removed after it.
 */
#pragma once
// A recents store in the test's temporary HOME: the account's store folder, a shots root, small
// real PNGs, the log lines written, and readers for the files.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Image.h"
#include "core/Log.h"
#include "core/Url.h"
#include "recents/RecentSessionsStore.h"
#include "support/TestEnvironment.h"

namespace velra::testing {

inline const std::string kStoreAccount = "5F1C2B7A-9D3E-4C1B-8A6F-2E4D7B9C0A13";
inline const std::string kOtherAccount = "0A4B9C7D-2E4D-4B6F-8C1B-9D3E5F1C2B7A";

inline std::vector<std::uint8_t> smallPNG(int width = 8, int height = 6, std::uint32_t argb = 0xFF336699) {
    return *codec::encodePNG(*Image::filled(width, height, argb));
}

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same here.
inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the parent folders first and replaces what the file held.
inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    writeBytes(path, std::string(bytes.begin(), bytes.end()));
}

inline std::string fileURL(const std::filesystem::path& path) { return Url::fromFilePath(path.string()).string(); }

// The same JSON as the store writes it: compact, keys in their order, numbers as the writer spells them.
inline std::string compactJSON(const std::string& json) { return nlohmann::ordered_json::parse(json).dump(); }

class StoreTest : public ::testing::Test {
protected:
    // Only the shots folder is created here. The store folder is just named, so a test can start
    // without one or put something else in its place.
    void SetUp() override {
        folder = testHome() / ".local/share/velra/Accounts" / kStoreAccount / "RecentSessions";
        root = testHome() / "Pictures/My Velra Shots";
        std::filesystem::create_directories(root / "Session");
        Logger::setSinkForTesting([this](const std::string&, LogLevel, const std::string& line) { logs.push_back(line); });
    }
    void TearDown() override { Logger::setSinkForTesting(nullptr); }

    // A new store object for each call. Its clock reads the field at the time of use, so a test
    // may change the time even after making the store.
    RecentSessionsStore store() const {
        return RecentSessionsStore(folder, root, [this] { return now; });
    }
    // A PNG in the root's session folder; its file URL.
    std::string shot(const std::string& name, const std::vector<std::uint8_t>& bytes = smallPNG()) {
        writeBytes(root / "Session" / name, bytes);
        return fileURL(root / "Session" / name);
    }
    std::string file(std::string_view name) const { return readText(folder / std::string(name)); }
    void put(std::string_view name, const std::string& bytes) const { writeBytes(folder / std::string(name), bytes); }
    // Both pieces must stand in the same line, so a path from one message and a cause from another
    // do not count. An empty second piece matches any line.
    bool logged(const std::string& a, const std::string& b = "") const {
        for (const auto& line : logs)
            if (line.find(a) != std::string::npos && line.find(b) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        // With the error code a missing folder gives an empty list instead of an exception. Names
        // are sorted because directory order is unspecified.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // One stored record with the given screenshot file URLs (ids "...0001", "...0002", ...).
    static std::string record(const std::string& id, const std::vector<std::string>& shotURLs,
                              const std::string& kind = "Image", const std::string& owner = kStoreAccount,
                              const std::string& title = "Deck", double date = 700000000) {
        std::string shots;
        int n = 0;
        for (const auto& url : shotURLs) {
            char shotID[40];
            // Takes the first eight characters of the session's id and a running number: session
            // B's second screenshot gets B0000000-0000-4000-8000-000000000002. The 36 characters
            // and the closing NUL fit the buffer.
            std::snprintf(shotID, sizeof shotID, "%.8s-0000-4000-8000-%012d", id.c_str(), ++n);
            shots += std::string(shots.empty() ? "" : ",") + R"({"id":")" + shotID + R"(","fileURL":")" + url +
                     R"(","capturedAt":)" + std::to_string(date + n) + "}";
        }
        // An empty owner leaves the key out altogether rather than storing an empty string.
        std::string ownerField = owner.empty() ? "" : R"("ownerAccountID":")" + owner + R"(",)";
        // Values go in unescaped, so a title must not contain quotes or backslashes. Dates are
        // spelled with six decimals (700000000.000000), which is why text saved by the store is
        // compared through compactJSON.
        return R"({"id":")" + id + R"(",)" + ownerField + R"("date":)" + std::to_string(date) + R"(,"kind":")" +
               kind + R"(","title":")" + title + R"(","screenshotCount":)" + std::to_string(shotURLs.size()) +
               R"(,"screenshots":[)" + shots + "]}";
    }

    std::filesystem::path folder;
    std::filesystem::path root;
    double now = 1796000000;  // 2026-11-30 00:53:20 UTC
    std::vector<std::string> logs;
};

// The ids differ within their first eight characters, which keeps the screenshot ids made from
// them distinct between sessions.
inline const std::string kSessionA = "A0000000-0000-4000-8000-00000000000A";
inline const std::string kSessionB = "B0000000-0000-4000-8000-00000000000B";
inline const std::string kSessionC = "C0000000-0000-4000-8000-00000000000C";

}  // namespace velra::testing
