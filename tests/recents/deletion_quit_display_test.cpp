// A deletion still inside its undo window when the real executable ends: the user's stored session of two
// screenshots, screenshot 1 slid to the Trash and the process sent SIGTERM at once (the file is in the
// freedesktop Trash when it has exited), then the last screenshot (which takes its session) slid to the
// Trash and the process killed (the next launch moves the session folder there). The recents store lacks
// each item before the signal, so the file left in place would never be listed or deleted again. Pictures
// go to test-artifacts/deletion-quit/.
#include <gtest/gtest.h>

#include <glib.h>
#include <signal.h>

#include <functional>

#include "capture/VelraShotsStorage.h"
#include "core/Files.h"
#include "recents/RecentSessionsStore.h"
#include "support/AppRoad.h"
#include "support/TrashInfo.h"

namespace velra {
namespace {

namespace fs = std::filesystem;
using testing::AppRoad;

ImageRef plainScreenshotPicture(std::uint32_t argb) {
    constexpr int w = 1440, h = 900;
    std::vector<std::uint32_t> pixels(std::size_t(w) * h, argb);
    for (int y = 120; y < 200; ++y)
        for (int x = 160; x < 1280; ++x) pixels[std::size_t(y) * w + x] = 0xFFEDEDED;
    return Image::fromPixels(w, h, std::move(pixels));
}

// Where the Trash's item `name` came from; empty when there is none.
std::string trashedFrom(const fs::path& trash, const std::string& name) {
    return testing::trashInfoPath(trash / "info" / (name + ".trashinfo"));
}

class DeletionQuitDisplay : public ::testing::Test {
protected:
    // The returning user's one session of two PNGs in its owned folder, stored in the account's store.
    void storeSession() {
        auto& storage = VelraShotsStorage::shared();
        ASSERT_TRUE(storage.prepareRootFolder());
        const auto made = storage.createSessionFolder("Pricing page", VelraShotsStorage::Clock::now());
        ASSERT_TRUE(made);
        folder = *made;
        RecentPresentationSession session;
        session.id = Uuid::generate();
        session.ownerAccountID = testing::kReturningAccountID;
        session.date = double(g_get_real_time()) / 1e6;
        session.kind = RecentSessionKind::url;
        session.title = "Pricing page";
        session.shotsFolderURL = folder;
        session.previewImage = ImageSource::bitmap(plainScreenshotPicture(0xFF2D6CDF));
        for (std::uint32_t colour : {0xFF1E9E6Au, 0xFFE2572Bu}) {
            const auto file = storage.nextScreenshotURL(folder, session.title, "png");
            ASSERT_TRUE(file);
            ASSERT_TRUE(codec::writePNG(*plainScreenshotPicture(colour), *file));
            files.push_back(*file);
            session.fullScreenScreenshots.push_back(
                {Uuid::generate(), ImageSource::file(*file, 1440, 900), *file, session.date});
        }
        RecentSessionsStore::SaveRequest request;
        request.records.push_back(RecentSessionsStore::savedRecord(session, testing::kReturningAccountID));
        ASSERT_TRUE(store().save(request));
    }
    RecentSessionsStore store() const {
        return RecentSessionsStore(files::appDataDir() / "Accounts" / testing::kReturningAccountID / "RecentSessions",
                                   VelraShotsStorage::shared().rootFolderURL());
    }
    // The screenshot files the store lists.
    std::vector<fs::path> listed() const {
        std::vector<fs::path> out;
        const auto text = files::readText(store().folder() / "sessions.json");
        if (!text) return out;
        if (const auto records = RecentSessionsStore::decodeRecords(*text))
            for (const auto& record : *records)
                for (const auto& shot : record.screenshots)
                    if (const auto url = Url::parse(shot.fileURL)) out.push_back(url->filePath());
        return out;
    }

    // Opens the home's only row, then slides the detail's selected screenshot to the Trash until `confirmed`
    // holds: the detail's controls and the sheet's slider where a 420-point window shows them.
    void deleteFirstScreenshot(AppRoad& road, const std::string& step, const std::function<bool()>& confirmed) {
        auto& input = road.input();
        ASSERT_TRUE(road.waitFor([&] { return road.main().height == 624; }, 40)) << "no recents row";
        road.waitForSettledHeight(20);
        AppRoad::pause(0.8);
        road.picture(step + "-1-home");
        auto w = road.main();
        input.moveTo(w.x + 300, w.y + 522);
        input.click();
        ASSERT_TRUE(road.waitFor([&] { return road.main().height == 616; }, 15)) << "no detail";
        road.waitForSettledHeight(10);
        AppRoad::pause(1.0);
        road.picture(step + "-2-detail");
        // The slider's handle at rest: red beside its white arrow.
        const auto handleShown = [&] {
            const auto g = road.main();
            auto p = road.pictureOf({g.x + 36, g.y + 527, 1, 1}, "");
            if (!p) return false;
            const std::uint32_t c = p->pixelAt(0, 0);
            return ((c >> 16) & 0xFF) > 180 && ((c >> 8) & 0xFF) < 90;
        };
        for (int attempt = 0; attempt < 3; ++attempt) {
            w = road.main();
            if (!handleShown()) {
                input.moveTo(w.x + 292, w.y + 456);
                input.click();
                if (!road.waitFor(handleShown, 10)) continue;
                AppRoad::pause(0.6);
            }
            road.picture(step + "-3-sheet");
            input.moveTo(w.x + 58, w.y + 527);
            AppRoad::pause(0.2);
            input.button(true);
            AppRoad::pause(0.2);
            for (int dx = 20; dx <= 340; dx += 20) {
                input.moveTo(w.x + 58 + dx, w.y + 527);
                AppRoad::pause(0.03);
            }
            input.button(false);
            if (road.waitFor(confirmed, 5)) return;
        }
        FAIL() << "the deletion was not confirmed";
    }

    fs::path folder;
    std::vector<fs::path> files;
};

TEST_F(DeletionQuitDisplay, ADeletionInsideItsUndoWindowReachesTheTrashAtSigtermOrAtTheNextLaunch) {
    AppRoad road("deletion-quit");
    ASSERT_TRUE(road.ready()) << "needs Xvfb and dbus-daemon";
    testing::setReturningUser();
    storeSession();
    const fs::path trash = files::dataHome() / "Trash";

    // Screenshot 1, then SIGTERM while its toast still offers Undo.
    ASSERT_TRUE(road.launch()) << "no window appeared";
    ASSERT_NO_FATAL_FAILURE(
        deleteFirstScreenshot(road, "a", [&] { return listed() == std::vector<fs::path>{files[1]}; }));
    road.picture("a-4-toast");
    ASSERT_TRUE(road.signal(SIGTERM)) << "SIGTERM did not end it";
    EXPECT_FALSE(fs::exists(files[0])) << "left in place";
    EXPECT_TRUE(fs::exists(trash / "files" / files[0].filename()));
    EXPECT_EQ(trashedFrom(trash, files[0].filename().string()), files[0].string());
    EXPECT_EQ(listed(), std::vector<fs::path>{files[1]});

    // The last screenshot takes its session: killed inside the window, carried out by the next launch.
    ASSERT_TRUE(road.launch()) << "no window after the relaunch";
    // The store drops the session once the detail has closed.
    ASSERT_NO_FATAL_FAILURE(deleteFirstScreenshot(road, "b", [&] { return listed().empty(); }));
    road.picture("b-4-toast");
    ASSERT_TRUE(road.signal(SIGKILL));
    ASSERT_TRUE(fs::exists(files[1])) << "the kill came after the window";

    ASSERT_TRUE(road.launch()) << "no window after the kill";
    EXPECT_TRUE(road.waitFor([&] { return !fs::exists(folder); }, 20)) << "the session folder stayed";
    EXPECT_TRUE(fs::exists(trash / "files" / folder.filename() / files[1].filename()));
    EXPECT_EQ(trashedFrom(trash, folder.filename().string()), folder.string());
    road.waitForSettledHeight(20);
    // Drawn: a loaded machine shows the window's first frame late.
    road.pictureWhen("c-home-after-the-kill", [](const Image& home) {
        return home.pixelWidth() > 200 && testing::brightness(home.pixelAt(200, 40)) > 20;
    });
    EXPECT_TRUE(road.quit());
}

}  // namespace
}  // namespace velra
