// Hostile store files and stored paths: each gives a defined list and a log line naming the file
// and the cause, opens nothing it must not (a FIFO would hang the load), and keeps the bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "recents/store_fixtures.h"
#include "support/ImageFixtures.h"

namespace velra::testing {
namespace {

namespace fs = std::filesystem;

// "sessions.json" itself is bad: the backup's one session shows, and after the next save the bad
// bytes are still on disk, moved aside.
TEST_F(StoreTest, BadStoreFilesFallBackToTheBackupAndAreKept) {
    struct Row {
        const char* name;
        std::function<void(const fs::path&)> write;
        const char* cause;
    };
    const std::vector<Row> rows = {
        {"truncated", [](const fs::path& p) { writeBytes(p, std::string(R"([{"id":"A0000000-0000-4000-8000-0)")); },
         "is not valid JSON"},
        {"empty", [](const fs::path& p) { writeBytes(p, std::string()); }, "is empty"},
        {"NUL-filled", [](const fs::path& p) { writeBytes(p, std::string(4096, '\0')); }, "is not valid JSON"},
        {"100 MB",
         [](const fs::path& p) {
             writeBytes(p, std::string("["));
             ASSERT_EQ(::truncate(p.c_str(), 100 << 20), 0);
         },
         "is larger than"},
        {"100,000 deep",
         [](const fs::path& p) { writeBytes(p, std::string(100000, '[') + std::string(100000, ']')); },
         "nested deeper"},
        {"no screenshotCount",
         [](const fs::path& p) {
             writeBytes(p, R"([{"id":"A0000000-0000-4000-8000-00000000000A","date":1,"kind":"Image","title":"","screenshots":[]}])");
         },
         "no \"screenshotCount\""},
    };
    const std::string backup = "[" + record(kSessionB, {shot("b.png")}) + "]";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(folder);
        logs.clear();
        fs::create_directories(folder);
        row.write(folder / "sessions.json");
        put("sessions.previous.json", backup);
        const auto size = fs::file_size(folder / "sessions.json");

        auto loaded = store().load(kStoreAccount);
        ASSERT_EQ(loaded.sessions.size(), 1u);
        EXPECT_TRUE(logged((folder / "sessions.json").string(), row.cause));

        ASSERT_TRUE(store().save({}));
        EXPECT_EQ(file("sessions.previous.json"), backup);
        EXPECT_EQ(fs::file_size(folder / "sessions.corrupt-20261130T005320Z.json"), size);
    }
}

// One bad record or stored path next to a good session: the good one shows, the bad one is not
// shown, is named in the log with its cause, and the next save writes it back unchanged.
TEST_F(StoreTest, BadRecordsAndPathsAreNamedAndKept) {
    const std::string outsideFile = (testHome() / "outside.png").string();
    writeBytes(outsideFile, smallPNG());
    const std::vector<std::uint8_t> png = smallPNG();
    struct Row {
        const char* name;
        std::function<std::string()> fileURLOf;  // the bad session's screenshot
        std::string kind;
        const char* logged;  // naming the file
        const char* cause;
        bool shows;
    };
    const std::vector<Row> rows = {
        {"kind \"image\"", [&] { return shot("k.png"); }, "image", "session B0000000", "kind \"image\"", false},
        {"/dev/zero", [] { return std::string("file:///dev/zero"); }, "Image", "/dev/zero", "outside the shots folder",
         false},
        {"a FIFO",
         [&] {
             const fs::path fifo = root / "Session/fifo.png";
             ::mkfifo(fifo.c_str(), 0600);
             return fileURL(fifo);
         },
         "Image", "fifo.png", "not a regular file", false},
        {"a link to /etc/passwd",
         [&] {
             const fs::path link = root / "Session/passwd.png";
             fs::create_symlink("/etc/passwd", link);
             return fileURL(link);
         },
         "Image", "passwd.png", "links outside the shots folder", false},
        {"a file outside the root", [&] { return fileURL(outsideFile); }, "Image", "outside.png", "outside the shots folder",
         false},
        {"a 65535 x 65535 PNG header", [&] { return shot("huge.png", pngClaiming(png, 65535, 65535)); }, "Image",
         "huge.png", "65535 x 65535", false},
        {"a truncated PNG",
         [&] { return shot("cut.png", std::vector<std::uint8_t>(png.begin(), png.begin() + 20)); }, "Image", "cut.png",
         "no readable PNG or JPEG header", false},
        {"a not-a-picture", [&] { return shot("text.png", std::vector<std::uint8_t>{'h', 'i'}); }, "Image", "text.png",
         "no readable PNG or JPEG header", false},
        // The header decides, not the name: a JPEG named .png shows as the JPEG it is.
        {"a JPEG named .png",
         [&] { return shot("photo.png", *codec::encodeJPEG(*Image::filled(9, 7, 0xFF808080))); }, "Image", "", "", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(folder);
        fs::remove_all(root / "Session");
        fs::create_directories(root / "Session");
        logs.clear();
        const std::string good = record(kSessionA, {shot("a.png")}, "Image", kStoreAccount, "Good", 700000200);
        const std::string bad = record(kSessionB, {row.fileURLOf()}, row.kind);
        const std::string stored = "[" + good + "," + bad + "]";
        put("sessions.json", stored);

        auto loaded = store().load(kStoreAccount);
        ASSERT_EQ(loaded.sessions.size(), row.shows ? 2u : 1u);
        EXPECT_EQ(loaded.sessions[0].title, "Good");
        if (row.shows) {
            EXPECT_EQ(loaded.sessions[1].fullScreenScreenshots[0].image.pixelWidth(), 9);
            continue;
        }
        EXPECT_TRUE(logged(row.logged, row.cause));

        RecentSessionsStore::SaveRequest request{
            {RecentSessionsStore::savedRecord(loaded.sessions[0], kStoreAccount)}, loaded.carried, {}};
        ASSERT_TRUE(store().save(request));
        EXPECT_EQ(file("sessions.json"), compactJSON(stored));
        EXPECT_EQ(file("sessions.previous.json"), stored);
    }
}

TEST_F(StoreTest, DuplicateIDsKeepTheFirstRecordAndScreenshot) {
    const std::string a = shot("a.png");
    const std::string first = record(kSessionA, {a, a}, "Image", kStoreAccount, "First");
    const std::string second = record(kSessionA, {shot("b.png")}, "Image", kStoreAccount, "Second");
    put("sessions.json", "[" + first + "," + second + "]");
    auto loaded = store().load(kStoreAccount);
    ASSERT_EQ(loaded.sessions.size(), 1u);
    EXPECT_EQ(loaded.sessions[0].title, "First");
    EXPECT_EQ(loaded.sessions[0].fullScreenScreenshots.size(), 2u) << "distinct ids, the same file";
    EXPECT_TRUE(logged(kSessionA, "stored twice"));
}

TEST_F(StoreTest, SaveNeverThrowsAndReportsWhy) {
    // The account folder is a file: the store folder cannot be made.
    fs::create_directories(folder.parent_path().parent_path());
    writeBytes(folder.parent_path(), std::string("not a folder"));
    std::string error;
    EXPECT_FALSE(store().save({}, &error));
    EXPECT_TRUE(logged("Velra could not save recent sessions: ", folder.string()));
}

}  // namespace
}  // namespace velra::testing
