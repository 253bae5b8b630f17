#pragma once
// The one quick viewer window of the application: opens it for a session's screenshots (Quick
// Look or the editor), sizes it for each mode and animates between them, expands it to the work
// area and back on a double click of its top handle, keeps the user from making it smaller than
// the mode allows, and forgets everything when it closes, however it closes.
//
// Frames are in points, in screen coordinates with y growing downwards (the frame formulas are
// symmetric in y). Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/Geometry.h"
#include "core/Task.h"
#include "core/Uuid.h"
#include "editor/VelraEditorProgressStore.h"
#include "editor/VelraQuickViewerItem.h"
#include "ui/ShellWindow.h"
#include "ui/WindowFrameAnimator.h"

namespace velra {

class VelraQuickViewerView;

// The viewer window as the coordinator drives it: the real one is VelraQuickViewerWindow, tests
// use a fake.
class VelraQuickViewerWindowHost {
public:
    virtual ~VelraQuickViewerWindowHost() = default;

    virtual ShellWindow& shell() = 0;
    // The least size the user may resize the window to (the window manager's hint included).
    virtual void setMinimumSize(Size size) = 0;
    // Closes the window; `onWillClose` runs once, whatever closed it.
    virtual void close() = 0;
    virtual void makeKeyAndOrderFront() = 0;

    // Set by the coordinator.
    std::function<void()> onWillClose;
    std::function<void()> onTopHandleDoubleClick;
};

class VelraQuickViewerWindowCoordinator {
public:
    struct Environment {
        // Makes the window showing `view`, at `frame`, not yet on screen. Default: the real window.
        std::function<std::unique_ptr<VelraQuickViewerWindowHost>(VelraQuickViewerView& view, const Rect& frame)>
            makeWindow;
        // The work area of the key window's screen, else the main window's, else the main screen's;
        // none without screens. Default: asked of the display.
        std::function<std::optional<Rect>()> activeScreenVisibleFrame;
        // Where the views read and save progress; none: the shared store.
        VelraEditorProgressStore* progressStore = nullptr;
        // Media time for the frame animations; none: the main scheduler's clock.
        std::function<double()> clock;
    };

    static constexpr Size kResizeMinimumSize{760, 520};
    static constexpr double kModeResizeDuration = 0.82;
    static constexpr double kExpansionDuration = 0.4;
    static constexpr double kCornerRadius = 30;

    static VelraQuickViewerWindowCoordinator& shared();
    VelraQuickViewerWindowCoordinator();
    explicit VelraQuickViewerWindowCoordinator(Environment environment);
    ~VelraQuickViewerWindowCoordinator();
    VelraQuickViewerWindowCoordinator(const VelraQuickViewerWindowCoordinator&) = delete;
    VelraQuickViewerWindowCoordinator& operator=(const VelraQuickViewerWindowCoordinator&) = delete;

    // Tests replace the window and the screens; closes any open viewer first.
    void setEnvironment(Environment environment);

    // Closes any open viewer, then shows `items` of session `sessionID` from `index` (clamped),
    // in Quick Look or the editor. `onIndexChange` hears the screenshot the viewer moves to.
    // Nothing happens without items (an open viewer stays).
    void openViewer(const Uuid& sessionID, std::vector<VelraQuickViewerItem> items, int index, bool startsInEditor,
                    std::function<void(int)> onIndexChange = {});
    // Closes the viewer window if one is open and resets the coordinator. Safe when none is open.
    void closeViewer();
    // Closes it only while it shows session `id`.
    void closeViewerIfShowing(const Uuid& id);
    // Destroys closed windows now rather than on the next turn, for when the application ends
    // and no handler of theirs is running.
    void discardClosedViewers();
    // Resizes the window for the mode the view switched to.
    void setEditorMode(bool isEditor);
    // Expands the window to its screen's work area, or restores it.
    void toggleExpansion();

    // The Quick Look frame: 1400 × 950 at most, in that aspect, 24 points inside the work area.
    Rect viewerBaseFrame() const;
    static Rect viewerBaseFrame(const std::optional<Rect>& visibleFrame);
    // The editor frame of `frame`: up to 160 wider towards the work area's width, same centre,
    // 16 points inside the work area.
    Rect editorFrame(const Rect& frame) const;
    static Rect editorFrame(const Rect& frame, const std::optional<Rect>& visibleFrame);

    // The size the viewer window may take for a proposed one: at least the current minimum.
    Size windowWillResize(Size proposed) const;
    // The one close path: the window is going, by any means.
    void windowWillClose();

    // ---- State ----
    VelraQuickViewerWindowHost* viewerWindow() const { return window_.get(); }
    // The open viewer's state; none while closed.
    VelraQuickViewerView* view() const { return view_.get(); }
    std::optional<Rect> viewerOpeningFrame;
    std::optional<Rect> viewerStandardFrame;
    std::optional<Rect> viewerFrameBeforeExpansion;
    std::optional<Uuid> viewerSessionID;
    Size quickLookMinimumSize = kResizeMinimumSize;
    Size editorMinimumSize = kResizeMinimumSize;
    bool isAnimatingViewerModeResize = false;
    int viewerModeResizeGeneration = 0;
    bool isEditorActive = false;

    // The minimum in force: 760 × 520 while a mode resize runs, else the mode's.
    Size currentMinimumSize() const;
    // The running frame animation (mode change or expansion), for tests and benchmarks.
    const WindowFrameAnimator& frameAnimator() const { return animator_; }

private:
    VelraEditorProgressStore& progressStore() const;
    std::optional<Rect> activeScreenVisibleFrame() const;
    void applyMinimumSize();
    WindowFrameAnimator::Finished modeResizeCompletion(int generation);
    void resetState();
    // Drops the window and the view on a later turn: the close may come from inside either.
    void retire();

    Environment environment_;
    std::unique_ptr<VelraQuickViewerWindowHost> window_;
    std::unique_ptr<VelraQuickViewerView> view_;
    std::vector<std::unique_ptr<VelraQuickViewerWindowHost>> retiredWindows_;
    std::vector<std::unique_ptr<VelraQuickViewerView>> retiredViews_;
    StepHandle retireStep_;
    WindowFrameAnimator animator_;
    Lifetime lifetime_;
};

}  // namespace velra
