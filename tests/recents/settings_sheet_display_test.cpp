// The recents settings overlay on a display: opened, the period stepped with the chevrons through
// XTest, and "Apply changes" clicked, which stores 10 days and moves the signed-in account's
// session folder dated eleven days back to the Trash while a younger one stays. Pictures go to
// test-artifacts/recents/.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "capture/VelraShotsStorage.h"
#include "core/BackgroundWork.h"
#include "core/Files.h"
#include "core/UserDefaults.h"
#include "platform/X11Window.h"
#include "recents/RecentsSettingsOverlay.h"
#include "ui/ContentShapeButton.h"
#include "ui/PopupSheet.h"
#include "ui/RenderSupport.h"
#include "support/TestEnvironment.h"
#include "ui/WindowSizeManager.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/XInput.h"

namespace velra::testing {

namespace fs = std::filesystem;

namespace {

// The window and the overlay are both given this size, and the height matches the 616 that the
// sizer is expected to receive.
constexpr int kSheetWidth = 420, kSheetHeight = 616;
constexpr const char* kAccount = "5B0C1E8A-3F5D-4C1B-9A0E-2D7C6B4A1F00";

// Only notes the requested heights. The window keeps its size and the completion callback is
// dropped, so nothing in this test may wait for it.
struct RecordingSizer : MainWindowSizer {
    std::vector<double> heights;
    void resizeToHeight(double height, std::optional<double>, bool, std::function<void()>) override {
        heights.push_back(height);
    }
};

// A session folder of the account with one file, last changed `days` ago.
fs::path sessionFolder(const fs::path& root, const std::string& name, int days) {
    const fs::path folder = root / name;
    fs::create_directories(folder);
    // Names the same account that the purge below is called with.
    files::writeAtomically(folder / ".velra-owner", std::string(kAccount));
    files::writeAtomically(folder / "Site – Screenshot 1.png", std::string("not really a png"));
    // Set after both files are written, because creating an entry in a folder renews its
    // modification time. For 11 days this is 11 * 24 * 3600 = 950400 seconds before now.
    const time_t when = time(nullptr) - time_t(days) * 24 * 3600;
    struct timespec times[2] = {{when, 0}, {when, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    return folder;
}

// Turns the widget's centre into screen coordinates by adding the window's frame origin: a centre
// at (210, 300) in a window at (100, 50) is clicked at (310, 350). The assertions here end only
// this helper, not the calling test, so callers check the click's effect themselves.
void clickCentre(XInput& input, Gtk::Widget& widget, Gtk::Window& window) {
    graphene_point_t in = GRAPHENE_POINT_INIT(float(widget.get_width() / 2.0), float(widget.get_height() / 2.0));
    graphene_point_t out{};
    ASSERT_TRUE(gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(window.gobj()), &in, &out));
    const auto frame = x11::frameOf(window);
    ASSERT_TRUE(frame);
    // Away first, so GTK sees the pointer enter where it clicks.
    input.moveTo(int(frame->x) + 2, int(frame->y) + 2);
    // Lets GTK handle this motion on its own before the next one arrives.
    pump(0.05);
    input.moveTo(int(frame->x + out.x), int(frame->y + out.y));
    pump(0.05);
    input.click();
    pump(0.15);
}

}  // namespace

TEST(RecentsSettingsDisplay, SteppedAndAppliedStoresTenDaysAndTrashesTheExpiredFolder) {
    ensureGtk();
    UserDefaults::standard().setString("velra.activeAccountID", kAccount);
    // With nothing stored the period falls back to thirty days, which the checks on the draft and
    // the left chevron rely on.
    UserDefaults::standard().remove("velra.recentRetentionDays");
    const fs::path pictures = testHome() / "Pictures";
    VelraShotsStorage::Environment env;
    env.picturesFolder = pictures;
    // Folder ages from their modification times, which a test can set.
    env.folderDate = [](const fs::path& p) -> std::optional<VelraShotsStorage::Clock::time_point> {
        // Looks at the entry itself, not at what a link points to. A failed lookup gives no date
        // rather than an age of zero.
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
        return VelraShotsStorage::Clock::from_time_t(st.st_mtim.tv_sec);
    };
    // Shared, because the background purge keeps its own reference to the storage.
    auto storage = std::make_shared<VelraShotsStorage>(env);
    const fs::path root = *storage->prepareRootFolder();
    // Eleven and five days lie on either side of the ten-day limit. The dates in the names are
    // fixed text; the ages come from the modification times.
    const fs::path old = sessionFolder(root, "Old site \u2014 1 Dec 2026, 9.00 AM", 11);
    const fs::path young = sessionFolder(root, "New site \u2014 7 Dec 2026, 9.00 AM", 5);

    // Declared before the model and the overlay that work on them, so they are destroyed after the
    // model.
    Observable<bool> presented{false};
    Observable<RecentRetentionPeriod> saved{storedRecentRetentionPeriod()};
    Observable<RecentRetentionPeriod> draft{saved.get()};
    RecordingSizer sizer;
    auto services = RecentsSettingsModel::defaultServices();
    services.sizer = &sizer;
    bool purgeDone = false;
    // Runs the real purge against the test's storage, off the main thread. The flag is set in the
    // completion callback, so it turns true only once the purge has returned.
    services.purgeExpiredSessionFolders = [storage, &purgeDone](int days) {
        runInBackground(
            [storage, days] {
                storage->purgeExpiredSessionFolders(days, kAccount);
                return true;
            },
            [&purgeDone](bool) { purgeDone = true; });
    };
    RecentsSettingsModel settings(presented, saved, draft, services);

    auto* stack = Gtk::make_managed<Gtk::Overlay>();
    auto* home = Gtk::make_managed<Gtk::DrawingArea>();
    home->set_draw_func([](const Cairo::RefPtr<Cairo::Context>& cr, int, int) {
        cr->set_source_rgb(0.45, 0.5, 0.65);
        cr->paint();
    });
    stack->set_child(*home);
    auto* overlay = Gtk::make_managed<RecentsSettingsOverlay>(settings, kSheetHeight, 48);
    stack->add_overlay(*overlay);
    Gtk::Window* window = showInWindow(*stack, kSheetWidth, kSheetHeight);
    x11::raiseAndFocus(*window);
    EXPECT_FALSE(overlay->sheet()) << "closed: nothing built, clicks pass";
    EXPECT_FALSE(overlay->get_can_target());

    // The opener sets the draft to the saved period, then opens.
    draft = saved.get();
    presented = true;
    // The click positions are computed from the current layout, so the sheet must have stopped
    // sliding before anything is clicked.
    ASSERT_TRUE(pumpUntil([&] { return overlay->sheet() && overlay->isPresented() &&
                                       !overlay->slide()->slideModel().isMoving(); },
                          5));
    pump(0.2);
    snapshot(*window, kSheetWidth, kSheetHeight, "settings-open", "recents");
    auto& sheet = *overlay->sheet();
    EXPECT_EQ(draft.get(), RecentRetentionPeriod::thirtyDays);
    EXPECT_FALSE(sheet.applyButton().is_sensitive()) << "nothing to apply yet";
    // Thirty days is the first period, so there is nothing to step back to.
    EXPECT_FALSE(sheet.switcher().leftChevron().is_sensitive());

    XInput input(x11::displayOf(*window));
    clickCentre(input, sheet.switcher().rightChevron(), *window);
    ASSERT_TRUE(pumpUntil([&] { return draft.get() == RecentRetentionPeriod::tenDays; }, 5));
    // Gives the label's change time to finish before the picture is taken.
    pump(0.4);
    snapshot(*window, kSheetWidth, kSheetHeight, "settings-stepped-10-days", "recents");
    EXPECT_TRUE(sheet.switcher().leftChevron().is_sensitive());
    EXPECT_TRUE(sheet.applyButton().is_sensitive());
    EXPECT_EQ(saved.get(), RecentRetentionPeriod::thirtyDays) << "stepping saves nothing";

    clickCentre(input, sheet.applyButton(), *window);
    // The saved period, the stored number and the resize are checked right after this without
    // further waiting, so Apply must have done all three by the time the sheet counts as closed.
    ASSERT_TRUE(pumpUntil([&] { return !presented.get(); }, 5));
    EXPECT_EQ(saved.get(), RecentRetentionPeriod::tenDays);
    EXPECT_EQ(UserDefaults::standard().integerValue("velra.recentRetentionDays"), 10);
    // Exactly one resize: stepping the period asked for none.
    EXPECT_EQ(sizer.heights, std::vector<double>{616});
    // The purge ends independently of the closing, so the folders are looked at only after its
    // flag is set.
    ASSERT_TRUE(pumpUntil([&] { return purgeDone; }, 20));
    EXPECT_FALSE(fs::exists(old)) << "eleven days old: moved out";
    // The Trash lies under the test's own home, and the folder keeps its name there.
    EXPECT_TRUE(fs::exists(testHome() / ".local/share/Trash/files" / old.filename())) << "to the Trash";
    EXPECT_TRUE(fs::exists(young)) << "five days old: kept";
    pump(0.3);
    snapshot(*window, kSheetWidth, kSheetHeight, "settings-applied-closed", "recents");
    ASSERT_TRUE(pumpUntil([&] { return !overlay->sheet(); }, 5)) << "parked and retired after the slide";
    // With the sheet gone the overlay must let clicks through to the home again.
    EXPECT_FALSE(overlay->get_can_target());
    closeWindow(window);
}

}  // namespace velra::testing
