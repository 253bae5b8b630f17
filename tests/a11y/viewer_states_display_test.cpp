// The viewer by keys, as a screen reader hears its choices: which of Quick Look and Editor is selected,
// which editor tool, which of Single and PDF in the export panel; and the "Next" ring of the screenshot
// counter shows whole, inside its half of the pair.
#include <gtest/gtest.h>

#include "a11y/KeysRoad.h"
#include "support/StoredSession.h"
#include "support/ViewerAppRoad.h"

namespace velra {
namespace {

using testing::pumpUntil;

struct ViewerStates : testing::KeysRoad {
    // Whether the control named `name` is heard selected (waiting for it to be so, or not).
    bool heardSelected(const testing::Child& app, const std::string& name, bool selected = true) {
        return pumpUntil(
            [&] {
                auto control = testing::readControl(app.pid, name);
                return control && control->selected == selected;
            },
            nullptr, 15);
    }
};

TEST_F(ViewerStates, SelectedChoicesAreHeardInTheViewerTheEditorAndTheExportPanel) {
    testing::setReturningUser();
    testing::storeRecentSession(testing::kReturningAccountID, "Checkout flow", 2, RecentSessionKind::image, 1920, 1080);
    testing::Child app = launch();
    ASSERT_TRUE(testing::waitForWindow(dpy, app.pid)) << "no window appeared";
    ASSERT_TRUE(heightBecomes(app, testing::kHomeWithOneRecentHeight)) << "the home's recent row did not come";
    ASSERT_TRUE(settles(app));
    restPointerOn(app);

    // The session's detail, then Quick Look, by keys.
    ASSERT_TRUE(tabTo(app, "Checkout flow"));
    key(XK_space);
    readsWhen(app, "Open in Quick Look");
    ASSERT_TRUE(tabTo(app, "Open in Quick Look"));
    key(XK_space);
    std::optional<testing::Geometry> viewer;
    ASSERT_TRUE(pumpUntil(
        [&] {
            viewer = testing::topLevelWindow(dpy, [](Window, const XWindowAttributes& a) {
                const auto sizes = testing::viewerSizes();
                return a.width == sizes.quickLookWidth && a.height == sizes.height;
            });
            return viewer.has_value();
        },
        nullptr, 30))
        << "no viewer window";
    keyWindow = viewer->window;
    ASSERT_TRUE(settles(app));
    restPointerOn(app, 700, 28);  // the header, clear of its controls

    EXPECT_TRUE(heardSelected(app, "Quick Look")) << "Quick Look is not heard as the mode";
    EXPECT_TRUE(heardSelected(app, "Editor", false));

    // "Next": its ring lies inside it, around the chevron, not cut away by the pair's capsule.
    ASSERT_TRUE(tabTo(app, "Next screenshot"));
    EXPECT_TRUE(ringAroundFocus(app, -2, 40, beforeLastTab)) << "the ring of \"Next\" does not show inside it";
    picture(app, "next-focused");

    // The editor: the mode and the tool.
    ASSERT_TRUE(tabTo(app, "Editor"));
    key(XK_space);
    ASSERT_TRUE(pumpUntil([&] { return window(app).width == testing::viewerSizes().editorWidth; }, nullptr, 30))
        << "Space on the Editor segment did not open the editor";
    ASSERT_TRUE(settles(app));
    restPointerOn(app, 780, 28);
    EXPECT_TRUE(heardSelected(app, "Editor")) << "Editor is not heard as the mode";
    EXPECT_TRUE(heardSelected(app, "Quick Look", false));
    EXPECT_TRUE(heardSelected(app, "Move")) << "the move tool is not heard as chosen";
    EXPECT_TRUE(heardSelected(app, "Blur", false));
    key(XK_b);
    EXPECT_TRUE(heardSelected(app, "Blur")) << "the blur tool chosen by its key is not heard as chosen";
    EXPECT_TRUE(heardSelected(app, "Move", false));

    // The export panel: Single or PDF.
    ASSERT_TRUE(tabTo(app, "Export"));
    key(XK_space);
    ASSERT_TRUE(readsWhen(app, "Export as PDF")) << "no export panel";
    ASSERT_TRUE(settles(app));
    ASSERT_TRUE(tabTo(app, "Export as PDF"));
    key(XK_space);
    EXPECT_TRUE(heardSelected(app, "Export as PDF")) << "PDF is not heard as chosen";
    EXPECT_TRUE(heardSelected(app, "Export as Single", false));
    ASSERT_TRUE(tabTo(app, "Export as Single"));
    key(XK_space);
    EXPECT_TRUE(heardSelected(app, "Export as Single")) << "Single is not heard as chosen";
    EXPECT_TRUE(heardSelected(app, "Export as PDF", false));
    picture(app, "export-single");

    key(XK_Escape);
    key(XK_Escape);
    EXPECT_TRUE(pumpUntil(
        [&] {
            return !testing::topLevelWindow(dpy, [&](Window w, const XWindowAttributes&) { return w == *keyWindow; });
        },
        nullptr, 20))
        << "Escape left the viewer open";
    keyWindow.reset();
    testing::sendClose(dpy, window(app).window);
    EXPECT_TRUE(pumpUntil([&] { return app.waitExit(0.01); }, nullptr, 30));
}

}  // namespace
}  // namespace velra
