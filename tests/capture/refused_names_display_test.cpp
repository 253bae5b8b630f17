// The real executable with a Pictures folder whose file system refuses names with dashes (as a
// FUSE FAT mount refused the em and en dashes with EPERM) and cannot set file modes (ENOSYS): the
// screenshots an earlier run kept waiting are written at launch into a session folder of plain
// names, and listed; nothing stays in the account's waiting folder.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "core/Files.h"
#include "recents/RecentSessionsStore.h"
#include "core/Image.h"
#include "support/VelraProcess.h"

namespace velra::testing {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& text) {
    ASSERT_TRUE(files::writeAtomically(path, std::string_view(text), 0600)) << path;
}

std::vector<fs::path> filesIn(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        if (entry.path().extension() == extension && entry.path().filename().string()[0] != '.')
            found.push_back(entry.path());
    return found;
}

TEST(RefusedNamesDisplay, WaitingShotsAreWrittenUnderPlainNamesAndListed) {
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr) << "display tests need an X server (tools/run-tests starts one)";
    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
    setReturningUser();
    const fs::path shim = fs::path(std::getenv("VELRA_BUILD_DIR")) / "libvelra_refused_names_shim.so";
    ASSERT_TRUE(fs::exists(shim)) << shim;

    // Two full-screen shots of one session that an earlier run could not write.
    const fs::path account = files::appDataDir() / "Accounts" / kReturningAccountID;
    const fs::path waiting = account / "UnsavedShots";
    fs::create_directories(waiting);
    const Uuid session = Uuid::generate();
    nlohmann::ordered_json record = {{"id", session.toString()},     {"ownerAccountID", kReturningAccountID},
                                     {"date", 800000000.0},          {"kind", "Image"},
                                     {"title", "Quarterly review"},  {"screenshotCount", 0},
                                     {"screenshots", nlohmann::json::array()}};
    std::set<std::string> shotIDs;
    for (int i = 0; i < 2; ++i) {
        const Uuid shot = Uuid::generate();
        shotIDs.insert(shot.toString());
        const auto png = codec::encodePNG(*Image::filled(16, 9, 0xFF336699u));
        ASSERT_TRUE(png);
        writeFile(waiting / (shot.toString() + ".png"), std::string(png->begin(), png->end()));
        nlohmann::ordered_json description = {
            {"folder", ""},
            {"owner", kReturningAccountID},
            {"title", "Quarterly review"},
            {"session", session.toString()},
            {"order", i + 1},
            {"listing", {{"record", record}, {"screenshot", shot.toString()}, {"capturedAt", 800000000.0 + i}}}};
        writeFile(waiting / (shot.toString() + ".json"), description.dump());
    }

    const fs::path pictures = std::getenv("XDG_PICTURES_DIR");
    fs::create_directories(pictures);
    LaunchOptions options;
    options.environment = {{"LD_PRELOAD", shim.string()},
                           {"VELRA_REFUSED_NAMES_UNDER", pictures.string()},
                           {"VELRA_REFUSED_FCHMOD", "1"}};
    const fs::path log = fs::path(std::getenv("HOME")) / "velra-output.txt";
    options.output = log;
    Child app = start(bus.address, options);
    auto g = waitForWindow(dpy, app.pid);
    ASSERT_TRUE(g) << "no window appeared: " << files::readText(log).value_or("");

    const fs::path root = pictures / "My Velra Shots";
    std::vector<fs::path> written;
    EXPECT_TRUE(waitUntil([&] { return (written = filesIn(root, ".png")).size() == 2; }, 60))
        << written.size() << " written; waiting: " << filesIn(waiting, ".png").size();
    const fs::path store = account / "RecentSessions" / "sessions.json";
    std::optional<std::vector<FreeHomeView::SavedRecentSession>> records;
    EXPECT_TRUE(waitUntil(
        [&] {
            records = RecentSessionsStore::decodeRecords(files::readText(store).value_or(""));
            return records && records->size() == 1 && (*records)[0].screenshots.size() == 2;
        },
        60))
        << files::readText(store).value_or("(no list)");
    sendClose(dpy, g->window);
    EXPECT_TRUE(app.waitExit(30));

    EXPECT_TRUE(filesIn(waiting, ".png").empty()) << "shots still waiting";
    std::sort(written.begin(), written.end());
    ASSERT_EQ(written.size(), 2u);
    const std::string folderName = written[0].parent_path().filename().string();
    EXPECT_EQ(folderName.rfind("Quarterly review - ", 0), 0u) << folderName;
    EXPECT_EQ(written[0].filename(), "Quarterly review - Screenshot 1.png");
    EXPECT_EQ(written[1].filename(), "Quarterly review - Screenshot 2.png");
    ASSERT_TRUE(records && records->size() == 1);
    std::set<std::string> listed;
    for (const auto& shot : (*records)[0].screenshots) listed.insert(shot.id.toString());
    EXPECT_EQ(listed, shotIDs);
    XCloseDisplay(dpy);
}

}  // namespace
}  // namespace velra::testing
