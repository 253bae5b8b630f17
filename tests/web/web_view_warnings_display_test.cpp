// The real executable drawing with cairo, its display kept from OpenGL, as a returning user who
// enters a website: the preview's web view starts, and nothing in the output says that hardware
// acceleration was turned off (WebKit's warning when it finds no OpenGL itself), nor any other
// warning of Velra's own process. Output goes to
// test-artifacts/web-view-warnings/.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "WebProcesses.h"
#include "support/PresentationRoad.h"
#include "support/ServedPage.h"
#include "support/ToolkitComplaints.h"

namespace velra {
namespace {

using testing::AppRoad;
using testing::PresentationRoad;
using testing::ServedPage;

TEST(WebViewWarningsDisplay, AWebsitePreviewUnderCairoWarnsNothing) {
    AppRoad road("web-view-warnings");
    ASSERT_TRUE(road.ready()) << "needs Xvfb and dbus-daemon";
    PresentationRoad page(road);
    ServedPage site("<!doctype html><html><head><title>Quiet</title></head>"
                    "<body style='background:rgb(40,160,90)'>A page</body></html>");
    testing::setReturningUser();

    ASSERT_TRUE(road.launch({{"GSK_RENDERER", "cairo"}})) << "no window appeared";
    ASSERT_TRUE(page.waitForHomeRows("1-home")) << "height " << road.main().height;
    ASSERT_TRUE(page.enterWebsiteAddress(site.url())) << "height " << road.main().height;
    // The preview's web process runs: WebKit has made up its mind about OpenGL by now.
    ASSERT_TRUE(AppRoad::waitFor([&] { return !testing::webProcesses(road.pid()).empty(); }, 30))
        << "no web process started for the preview";
    ASSERT_TRUE(road.quit());

    // Velra's own process, not its web process (sandboxed, it prints as "process"): that one
    // misses the accessibility bus the tests keep off.
    std::istringstream output(testing::fileContents(road.logFile().string()));
    std::string complaints, line;
    while (std::getline(output, line))
        if (line.find("(com.lomex.velra:") != std::string::npos &&
            (line.find("WARNING") != std::string::npos || line.find("CRITICAL") != std::string::npos))
            complaints += line + "\n";
    EXPECT_EQ(complaints, "");
}

}  // namespace
}  // namespace velra
