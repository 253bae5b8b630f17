// A presentation's recent session with the real executable, as a returning user: an image is
// presented, a full-screen screenshot taken by the shortcut and the presentation stopped; the home
// then lists the session (its row showing the picture), the store holds it under the account's
// RecentSessions folder, and after a relaunch the home still lists it. On from there: the session
// opened in the viewer, the editor, a stroke, a zoom by Ctrl and the wheel, the page exported as
// PNG through the save dialog, the viewer closed and the application quit. Neither run prints a
// warning or critical of the toolkit. Pictures and the runs' output go to test-artifacts/recents-app/.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/Files.h"
#include "core/Url.h"
#include "support/PresentationRoad.h"
#include "support/ToolkitComplaints.h"
#include "support/ViewerAppRoad.h"

namespace velra {
namespace {

using testing::AppRoad;
using testing::PresentationRoad;

// Pixels of the poster's green half below the source rows: the recents row's picture (under its
// 0.2 black wash, the poster's blue 160 reads 128).
int posterPixelsBelowRows(const Image& image) {
    int count = 0;
    for (int y = testing::kFigmaRow.y + testing::kFigmaRow.height; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x) {
            const std::uint32_t p = image.pixelAt(x, y);
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            count += r < 80 && g > 130 && b > 118 && b < 138 ? 1 : 0;
        }
    return count;
}
bool listsTheSession(const Image& image) { return posterPixelsBelowRows(image) > 300; }

std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RecentsRealAppDisplay, AStoppedSessionIsListedAfterARelaunchAndExportsFromTheEditorWithoutToolkitComplaints) {
    AppRoad road("recents-app");
    ASSERT_TRUE(road.ready()) << "needs Xvfb and dbus-daemon";
    PresentationRoad page(road);
    auto& input = road.input();
    const auto poster = testing::testHome() / "Launch_Poster-v2.png";
    ASSERT_TRUE(testing::writePoster(poster));
    testing::setReturningUser();

    ASSERT_TRUE(road.launch()) << "no window appeared";
    ASSERT_TRUE(page.waitForHomeRows("1-home")) << "height " << road.main().height;
    auto home = road.picture("");
    ASSERT_TRUE(home);
    EXPECT_FALSE(listsTheSession(*home)) << "a recent session before any presentation";

    ASSERT_TRUE(page.chooseImageFile(poster, "")) << "no option page; height " << road.main().height;
    AppRoad::pause(0.8);
    ASSERT_GT(page.scrollToStart("2-option-page-foot"), 0) << "no Start button in view";
    page.pressStartButton();
    // The width cell's 1440 gives 1440 × 900 for the 1600 × 1000 poster.
    std::optional<testing::Geometry> presented;
    ASSERT_TRUE(road.waitFor([&] { return (presented = road.windowSized(1440, 900)).has_value(); }, 20))
        << "no presentation window";
    EXPECT_TRUE(road.waitForPixel(presented->x + 30, presented->y + 870, testing::isPosterCorner, 20))
        << "no poster drawn";

    const auto shots = testing::testHome() / "Pictures" / "My Velra Shots";
    input.keyChord({XK_Shift_L, XK_Super_L, XK_3});
    std::vector<std::filesystem::path> written;
    ASSERT_TRUE(road.waitFor([&] { return !(written = testing::filesUnder(shots, ".png")).empty(); }, 20))
        << "no screenshot filed";
    road.screen("3-presenting");
    input.moveTo(presented->x + 700, presented->y + 450);
    input.keyChord({XK_Control_L, XK_q});
    ASSERT_TRUE(road.waitFor([&] { return !road.windowSized(1440, 900); }, 15)) << "the presentation window stayed";

    // Back on the home, the session is listed with its picture.
    page.closeCard(testing::kImageCardCloseY);
    road.waitForSettledHeight(15);
    auto listed = road.pictureWhen("4-home-lists-the-session", listsTheSession, 15);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listsTheSession(*listed)) << "no recent session row; " << posterPixelsBelowRows(*listed);

    // The store: the session's record names its title and screenshot; its preview is beside it.
    const auto store = files::appDataDir() / "Accounts" / testing::kReturningAccountID / "RecentSessions";
    ASSERT_TRUE(road.waitFor([&] { return std::filesystem::exists(store / "sessions.json"); }, 10))
        << "no store under " << store;
    const std::string json = contentsOf(store / "sessions.json");
    EXPECT_NE(json.find("Launch Poster v2"), std::string::npos) << json;
    EXPECT_NE(json.find(Url::fromFilePath(written.front()).string()), std::string::npos) << json;
    EXPECT_FALSE(testing::filesUnder(store, ".png").empty()) << "no session preview";

    // A relaunch lists it again.
    ASSERT_TRUE(road.quit()) << "the application did not quit";
    ASSERT_TRUE(road.launch()) << "no window after the relaunch";
    road.waitFor([&] { return road.main().height != 470; }, 25);
    road.waitForSettledHeight(15);
    auto relisted = road.pictureWhen("5-relaunched-home", listsTheSession, 20);
    ASSERT_TRUE(relisted);
    EXPECT_TRUE(listsTheSession(*relisted)) << "not listed after the relaunch; " << posterPixelsBelowRows(*relisted);
    EXPECT_TRUE(PresentationRoad::rowsShown(*relisted)) << "no source buttons after the relaunch";

    // The screenshot in the viewer, then the editor: a stroke, a zoom in and out, an export.
    testing::ViewerAppRoad viewer(road);
    // Its screenshot is of the whole screen.
    const testing::ScreenSize screen = testing::testScreenSize();
    auto quickLook = viewer.openQuickLookFromHome(screen.width, screen.height);
    ASSERT_TRUE(quickLook) << "no viewer; main window " << road.main().height << " high";
    road.pictureOf({quickLook->x, quickLook->y, quickLook->width, quickLook->height}, "6-quick-look");
    auto editor = viewer.enterEditor(*quickLook);
    ASSERT_TRUE(editor) << "no editor";
    viewer.drawMarkerStroke(*editor);
    viewer.zoomByWheel(*editor, 6, true);
    road.pictureOf({editor->x, editor->y, editor->width, editor->height}, "7-editor-zoomed");
    viewer.zoomByWheel(*editor, 6, false);
    const auto exported = testing::testHome() / "Exports" / "Launch Poster v2.png";
    std::filesystem::create_directories(exported.parent_path());
    EXPECT_TRUE(viewer.exportCurrentPage(*editor, exported)) << "nothing exported";
    road.pictureOf({editor->x, editor->y, editor->width, editor->height}, "8-exported");
    viewer.closeViewer(*editor);
    EXPECT_TRUE(viewer.viewerGone()) << "the viewer stayed";
    road.screen("9-viewer-closed");

    EXPECT_TRUE(road.quit());
    EXPECT_EQ(testing::toolkitComplaints(testing::fileContents(road.logFile().string())), "");
}

}  // namespace
}  // namespace velra
