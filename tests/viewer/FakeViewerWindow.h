#pragma once
// A viewer window without a display, for the coordinator's headless tests: a fake shell window
// on a given work area, recording its minimum sizes and closes.

#include <memory>
#include <optional>
#include <vector>

#include "app/FakeShellWindow.h"
#include "viewer/VelraQuickViewerView.h"
#include "viewer/VelraQuickViewerWindowCoordinator.h"

namespace velra::testing {

class FakeViewerWindow final : public VelraQuickViewerWindowHost {
public:
    FakeViewerWindow(VelraQuickViewerView& view, Rect frame, std::optional<Rect> screen) : view(&view), fake(frame) {
        fake.screen = screen;
    }
    ShellWindow& shell() override { return fake; }
    void setMinimumSize(Size size) override { minimumSizes.push_back(size); }
    void close() override { closeFromWindowManager(); }
    void makeKeyAndOrderFront() override { ++orderedFront; }

    // WM_DELETE_WINDOW or the view's close: the host reports once.
    void closeFromWindowManager() {
        if (closed) return;
        closed = true;
        if (auto report = std::move(onWillClose)) report();
    }

    VelraQuickViewerView* view;
    FakeShellWindow fake;
    std::vector<Size> minimumSizes;
    int orderedFront = 0;
    bool closed = false;
};

// Installs fake windows on `screen` into a coordinator and remembers each one made.
struct FakeViewerWindows {
    std::optional<Rect> screen = Rect{0, 0, 1512, 944};
    std::vector<FakeViewerWindow*> made;

    VelraQuickViewerWindowCoordinator::Environment environment(VelraEditorProgressStore* store = nullptr) {
        VelraQuickViewerWindowCoordinator::Environment e;
        e.makeWindow = [this](VelraQuickViewerView& view, const Rect& frame) {
            auto w = std::make_unique<FakeViewerWindow>(view, frame, screen);
            made.push_back(w.get());
            return std::unique_ptr<VelraQuickViewerWindowHost>(std::move(w));
        };
        e.activeScreenVisibleFrame = [this] { return screen; };
        e.progressStore = store;
        return e;
    }
};

}  // namespace velra::testing

namespace velra::testing {

// Points the shared coordinator at fake windows for as long as it lives.
struct SharedViewerOnFakeWindows {
    FakeViewerWindows windows;
    SharedViewerOnFakeWindows() { VelraQuickViewerWindowCoordinator::shared().setEnvironment(windows.environment()); }
    ~SharedViewerOnFakeWindows() { VelraQuickViewerWindowCoordinator::shared().setEnvironment({}); }
    SharedViewerOnFakeWindows(const SharedViewerOnFakeWindows&) = delete;
    SharedViewerOnFakeWindows& operator=(const SharedViewerOnFakeWindows&) = delete;
};

}  // namespace velra::testing
