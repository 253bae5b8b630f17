// The real executable with a Pictures folder whose file system refuses names with dashes (as a
// FUSE FAT mount refused the em and en dashes with EPERM) and cannot set file modes (ENOSYS): the
// screenshots an earlier run kept waiting are written at launch into a session folder of plain
// names, and listed; nothing stays in the account's waiting folder.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <nlohmann/json.hpp>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "core/Files.h"
#include "recents/RecentSessionsStore.h"
#include "core/Image.h"
#include "support/PrivateMounts.h"
#include "support/VelraProcess.h"

namespace velra::testing {
namespace {

const bool kPrivateMountsForFat = privateMountNamespaceEntered() || enterPrivateMountNamespace();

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

// Two full-screen shots an earlier run could not write wait in the account's folder; a launch with
// `environment` writes them into the Pictures folder under plain names and lists them.
void waitingShotsAreWrittenUnderPlainNamesAndListed(const std::vector<std::pair<std::string, std::string>>& environment) {
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr) << "display tests need an X server (tools/run-tests starts one)";
    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
    setReturningUser();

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
    options.environment = environment;
    const fs::path log = fs::path(std::getenv("HOME")) / "velra-output.txt";
    options.output = log;
    Child app = start(bus.address, options);
    auto g = waitForWindow(dpy, app.pid);
    ASSERT_TRUE(g) << "no window appeared: " << files::readText(log).value_or("");

    const fs::path root = pictures / "My Velra Shots";
    std::vector<fs::path> written;
    // Bounded so that both waits fail within the test's time on a file system that refuses them.
    ASSERT_TRUE(waitUntil([&] { return (written = filesIn(root, ".png")).size() == 2; }, 45))
        << written.size() << " written; waiting: " << filesIn(waiting, ".png").size();
    const fs::path store = account / "RecentSessions" / "sessions.json";
    std::optional<std::vector<SavedRecentSession>> records;
    EXPECT_TRUE(waitUntil(
        [&] {
            records = RecentSessionsStore::decodeRecords(files::readText(store).value_or(""));
            return records && records->size() == 1 && (*records)[0].screenshots.size() == 2;
        },
        30))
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

TEST(RefusedNamesDisplay, WaitingShotsAreWrittenUnderPlainNamesAndListed) {
    const fs::path shim = fs::path(std::getenv("VELRA_BUILD_DIR")) / "libvelra_refused_names_shim.so";
    ASSERT_TRUE(fs::exists(shim)) << shim;
    waitingShotsAreWrittenUnderPlainNamesAndListed({{"LD_PRELOAD", shim.string()},
                                                    {"VELRA_REFUSED_NAMES_UNDER", std::getenv("XDG_PICTURES_DIR")},
                                                    {"VELRA_REFUSED_FCHMOD", "1"}});
}

// The same on a real FAT file system through FUSE (fusefat refuses names outside ASCII with EPERM,
// file modes with ENOSYS, unnamed files and hard links), mounted over Pictures in this process's
// own mount namespace.
TEST(RefusedNamesDisplay, OnAFuseFatMountToo) {
    if (!kPrivateMountsForFat) GTEST_SKIP() << "mounting needs root and a mount namespace of our own";
    gchar* fusefat = g_find_program_in_path("fusefat");
    gchar* mkfs = g_find_program_in_path("mkfs.vfat");
    const bool tools = fusefat && mkfs && fs::exists("/dev/fuse");
    g_free(fusefat);
    g_free(mkfs);
    if (!tools) GTEST_SKIP() << "needs fusefat, mkfs.vfat (dosfstools) and /dev/fuse";
    const fs::path pictures = std::getenv("XDG_PICTURES_DIR");
    const fs::path image = fs::path(std::getenv("HOME")) / "pictures-fat.img";
    fs::create_directories(pictures);
    { std::ofstream(image).put('\0'); }
    fs::resize_file(image, 32u << 20);
    auto run = [](std::vector<std::string> argv) {
        std::vector<gchar*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        gint status = -1;
        const bool ran = g_spawn_sync(nullptr, args.data(), nullptr,
                                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                  G_SPAWN_STDERR_TO_DEV_NULL),
                                      nullptr, nullptr, nullptr, nullptr, &status, nullptr);
        return ran && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    ASSERT_TRUE(run({"mkfs.vfat", image.string()}));
    ASSERT_TRUE(run({"fusefat", "-o", "rw+", image.string(), pictures.string()})) << "fusefat did not mount";
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{pictures};
    ASSERT_TRUE(waitUntil([&] { return ::mkdir((pictures / "probe \u2014").c_str(), 0755) != 0 && errno == EPERM; }, 10))
        << "not a file system that refuses the dash";
    waitingShotsAreWrittenUnderPlainNamesAndListed({});
}

}  // namespace
}  // namespace velra::testing
