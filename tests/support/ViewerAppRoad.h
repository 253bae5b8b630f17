#pragma once
// The road on from the home's recent session in the real executable, by XTest: the session's
// detail, "Open in Quick Look", the viewer's Editor segment, a marker stroke, the zoom by Ctrl and
// the wheel, the export panel and its save dialog, and the viewer's close button. Builds on AppRoad;
// where things are was read off the executable's windows on the test display (one pixel a point).

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "recents/RecentsLayout.h"
#include "support/AppRoad.h"
#include "viewer/VelraQuickViewerWindowCoordinator.h"

namespace velra::testing {

// The main window: the first recent row's middle on the home with one session (572 high with the
// greeting's title, 486 once it has retired), and "Open in Quick Look" in the detail (616 high) that
// a click on the row opens when its screenshot is 16:9; both at a fixed height above the window's
// foot.
constexpr int kHomeWithOneRecentHeight = 572;
constexpr int kFirstRecentRowX = 265, kFirstRecentRowRise = 101;
constexpr int kOpenInQuickLookX = 132, kOpenInQuickLookRise = 129;
// "Open in Quick Look" above the detail's foot for a screenshot of another shape: the screenshot's
// card above it is as much taller or lower as the picture in it.
inline int openInQuickLookRise(int shotWidth, int shotHeight) {
    const double shift = recents_layout::screenshotImageHeight(shotWidth, shotHeight) -
                         recents_layout::screenshotImageHeight(16, 9);
    return kOpenInQuickLookRise - int(std::lround(shift));
}
// The viewer window as the coordinator sizes it on the test screen, whose work area is the whole
// screen: 1400 × 950 in Quick Look and 1560 × 950 in the editor on a 1920 × 1080 screen, smaller on
// a laptop's; in whole pixels, as the window takes them.
struct ViewerSizes {
    int quickLookWidth, editorWidth, height;
};
inline ViewerSizes viewerSizes() {
    const ScreenSize screen = testScreenSize();
    const Rect area{0, 0, double(screen.width), double(screen.height)};
    const Rect base = VelraQuickViewerWindowCoordinator::viewerBaseFrame(area);
    const Rect editor = VelraQuickViewerWindowCoordinator::editorFrame(base, area);
    return {int(std::lround(base.width)), int(std::lround(editor.width)), int(std::lround(base.height))};
}
// Points in the viewer window, from the edges its controls keep to: the header's Editor segment
// (97 in from the right) and close button at the top, the editor's Export button and the export
// panel's own Export from the bottom right.
constexpr int kEditorSegmentRight = 97, kEditorSegmentY = 29;
constexpr int kViewerCloseX = 27, kViewerCloseY = 29;
constexpr int kExportButtonRight = 61, kExportButtonRise = 31;
constexpr int kPanelExportRight = 202, kPanelExportRise = 96;

class ViewerAppRoad {
public:
    explicit ViewerAppRoad(AppRoad& road) : road_(road) {}

    // A click at window point (x, y) of `window`.
    void clickAt(const Geometry& window, int x, int y) {
        road_.input().moveTo(window.x + x, window.y + y);
        AppRoad::pause(0.15);
        road_.input().click();
    }

    // From the home at rest with one recent session: its row, then "Open in Quick Look". The
    // viewer window once it shows. The session's screenshot is `shotWidth` × `shotHeight`.
    std::optional<Geometry> openQuickLookFromHome(int shotWidth = 1920, int shotHeight = 1080) {
        road_.waitForSettledHeight(20, 0.6);
        const Geometry home = road_.main();
        clickAt(home, kFirstRecentRowX, home.height - kFirstRecentRowRise);
        if (!road_.waitFor([&] { return road_.main().height != home.height; }, 15)) return std::nullopt;
        road_.waitForSettledHeight(10, 0.6);
        return openQuickLookFromDetail(shotWidth, shotHeight);
    }
    std::optional<Geometry> openQuickLookFromDetail(int shotWidth = 1920, int shotHeight = 1080) {
        const Geometry detail = road_.main();
        clickAt(detail, kOpenInQuickLookX, detail.height - openInQuickLookRise(shotWidth, shotHeight));
        auto shown = viewer(viewerSizes().quickLookWidth, 20);
        if (!shown) road_.screen("no-viewer");
        return shown;
    }

    // The viewer window at `width` and the viewer's height once it rests there, if it does within
    // `seconds`.
    std::optional<Geometry> viewer(int width, double seconds) {
        const int height = viewerSizes().height;
        std::optional<Geometry> found;
        road_.waitFor([&] { return (found = road_.windowSized(width, height)).has_value(); }, seconds);
        if (found) AppRoad::pause(0.5);  // its entrance
        return found ? road_.windowSized(width, height) : std::nullopt;
    }
    bool viewerGone() {
        const ViewerSizes sizes = viewerSizes();
        return road_.waitFor(
            [&] {
                return !road_.windowSized(sizes.quickLookWidth, sizes.height) &&
                       !road_.windowSized(sizes.editorWidth, sizes.height);
            },
            10);
    }

    // The Editor segment of the viewer's header: the window grows to its editor width.
    std::optional<Geometry> enterEditor(const Geometry& quickLook) {
        clickAt(quickLook, quickLook.width - kEditorSegmentRight, kEditorSegmentY);
        auto editor = viewer(viewerSizes().editorWidth, 15);
        if (editor) AppRoad::pause(1.0);  // the toolbar's reveal
        return editor;
    }

    // "s" and a drag across the middle of the canvas.
    void drawMarkerStroke(const Geometry& editor) {
        auto& input = road_.input();
        input.moveTo(editor.x + editor.width / 2, editor.y + editor.height / 2);
        input.keyChord({XK_s});
        AppRoad::pause(0.2);
        const int y = editor.y + editor.height / 2 - 100;
        input.drag(editor.x + editor.width / 2 - 250, y, editor.x + editor.width / 2 + 250, y + 60, 12,
                   [] { AppRoad::pause(0.02); });
        AppRoad::pause(0.3);
    }

    // `notches` turns of the wheel with Ctrl held over the canvas's middle (up zooms in).
    void zoomByWheel(const Geometry& editor, int notches, bool up) {
        auto& input = road_.input();
        Display* d = road_.display();
        input.moveTo(editor.x + editor.width / 2, editor.y + editor.height / 2);
        AppRoad::pause(0.1);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Control_L), True, CurrentTime);
        for (int i = 0; i < notches; ++i) {
            input.click(1, up ? 4 : 5);
            AppRoad::pause(0.04);
        }
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Control_L), False, CurrentTime);
        XSync(d, False);
        AppRoad::pause(0.8);  // the gesture's end and the settle
    }

    // The toolbar's Export, the panel's Export, and `file` typed into the save dialog; whether the
    // file was written.
    bool exportCurrentPage(const Geometry& editor, const std::filesystem::path& file) {
        const int panelExportX = editor.width - kPanelExportRight, panelExportY = editor.height - kPanelExportRise;
        const auto panelShown = [&] {
            // The white of the panel's Export button, left of its label.
            auto button = road_.pictureOf({editor.x + panelExportX - 150, editor.y + panelExportY - 5, 60, 10}, "");
            return button && brightPixels(*button, {0, 0, 60, 10}, 235) > 500;
        };
        clickAt(editor, editor.width - kExportButtonRight, editor.height - kExportButtonRise);
        if (!road_.waitFor(panelShown, 10)) return false;
        AppRoad::pause(0.5);
        clickAt(editor, panelExportX, panelExportY);
        std::optional<Geometry> dialog;
        if (!road_.waitFor([&] { return (dialog = road_.windowTitled("Export")).has_value(); }, 15)) return false;
        AppRoad::pause(1.0);
        auto& input = road_.input();
        input.moveTo(dialog->x + dialog->width / 2, dialog->y + dialog->height / 2);
        input.keyChord({XK_Control_L, XK_a});  // the name field holds the suggested name
        input.typeText(file.string());
        AppRoad::pause(0.3);
        input.keyChord({XK_Return});
        // Written, and the panel closed on the result.
        return road_.waitFor([&] { return std::filesystem::exists(file); }, 15) &&
               road_.waitFor([&] { return !road_.windowTitled("Export") && !panelShown(); }, 15);
    }

    void closeViewer(const Geometry& viewer) { clickAt(viewer, kViewerCloseX, kViewerCloseY); }

private:
    AppRoad& road_;
};

}  // namespace velra::testing
