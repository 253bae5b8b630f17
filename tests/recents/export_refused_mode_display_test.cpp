// The real executable exporting a page from the editor into a folder whose file system cannot set
// file modes (fchmod answers ENOSYS, as on a FUSE FAT mount): the export is written, not refused.
// The refusal comes from the test shim preloaded into the application, for that folder alone.
// Pictures and the output go to test-artifacts/export-refused-mode/.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/PresentationRoad.h"
#include "support/StoredSession.h"
#include "support/ViewerAppRoad.h"

namespace velra {
namespace {

using testing::AppRoad;

TEST(ExportRefusedModeDisplay, AnExportIntoAFolderThatKeepsNoModesIsWritten) {
    AppRoad road("export-refused-mode");
    ASSERT_TRUE(road.ready()) << "needs Xvfb and dbus-daemon";
    testing::PresentationRoad page(road);
    testing::ViewerAppRoad viewer(road);
    testing::setReturningUser();
    testing::storeRecentSession(testing::kReturningAccountID, "Checkout flow", 1,
                                RecentSessionKind::image, 1920, 1080);
    const auto shim = std::filesystem::path(std::getenv("VELRA_BUILD_DIR")) / "libvelra_refused_names_shim.so";
    ASSERT_TRUE(std::filesystem::exists(shim)) << shim;
    const auto exports = testing::testHome() / "FAT";
    std::filesystem::create_directories(exports);

    ASSERT_TRUE(road.launch({{"LD_PRELOAD", shim.string()},
                             {"VELRA_REFUSED_NAMES_UNDER", exports.string()},
                             {"VELRA_REFUSED_FCHMOD", "1"}}))
        << "no window appeared";
    ASSERT_TRUE(page.waitForHomeRows("1-home", testing::kHomeWithOneRecentHeight)) << "height " << road.main().height;
    auto quickLook = viewer.openQuickLookFromHome();
    ASSERT_TRUE(quickLook) << "no viewer; main window " << road.main().height << " high";
    auto editor = viewer.enterEditor(*quickLook);
    ASSERT_TRUE(editor) << "no editor";
    const auto file = exports / "Checkout flow.png";
    EXPECT_TRUE(viewer.exportCurrentPage(*editor, file)) << "not exported";
    road.pictureOf({editor->x, editor->y, editor->width, editor->height}, "2-exported");
    EXPECT_TRUE(std::filesystem::exists(file));
    viewer.closeViewer(*editor);
    EXPECT_TRUE(road.quit());
}

}  // namespace
}  // namespace velra
