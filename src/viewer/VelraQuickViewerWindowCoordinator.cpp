/*
 * Works out the viewer's frames and takes one window and its view through opening, mode changes,
 * expansion and closing. openViewer builds the view first and the window around it, and both
 * report back through closures that test a lifetime token before touching the coordinator. Mode
 * changes and expansions share one animator, and viewerFrameBeforeExpansion doubles as the flag
 * for an expanded window. A close ends in windowWillClose, which saves, resets the state and moves
 * window and view to the retired lists, so neither is destroyed while its own handler may still be
 * running.
 */
#include "viewer/VelraQuickViewerWindowCoordinator.h"

#include <algorithm>

#include "core/Curves.h"
#include "ui/VelraCanvasImageLevelCache.h"
#include "viewer/VelraQuickViewerView.h"
#include "viewer/VelraQuickViewerWindow.h"

namespace velra {

namespace {
// Assumed when no screen can be found at all.
constexpr Rect kFallbackVisibleFrame{0, 0, 1440, 980};
}  // namespace

VelraQuickViewerWindowCoordinator& VelraQuickViewerWindowCoordinator::shared() {
    static VelraQuickViewerWindowCoordinator coordinator;
    return coordinator;
}

VelraQuickViewerWindowCoordinator::VelraQuickViewerWindowCoordinator()
    : VelraQuickViewerWindowCoordinator(Environment{}) {}

// The clock is read from the member, since the parameter has already been moved from. This relies
// on environment_ being declared before animator_.
VelraQuickViewerWindowCoordinator::VelraQuickViewerWindowCoordinator(Environment environment)
    : environment_(std::move(environment)), animator_(environment_.clock) {}

VelraQuickViewerWindowCoordinator::~VelraQuickViewerWindowCoordinator() {
    animator_.stop();
    // From here on a closing window must not call back into a coordinator that is being destroyed.
    if (window_) window_->onWillClose = nullptr;
}

void VelraQuickViewerWindowCoordinator::setEnvironment(Environment environment) {
    // An open viewer was built from the old environment, so it is closed while that one is still
    // in place.
    closeViewer();
    environment_ = std::move(environment);
}

VelraEditorProgressStore& VelraQuickViewerWindowCoordinator::progressStore() const {
    return environment_.progressStore ? *environment_.progressStore : VelraEditorProgressStore::shared();
}

std::optional<Rect> VelraQuickViewerWindowCoordinator::activeScreenVisibleFrame() const {
    if (environment_.activeScreenVisibleFrame) return environment_.activeScreenVisibleFrame();
    return VelraQuickViewerWindow::activeScreenVisibleFrame();
}

// ---- Frames ----

Rect VelraQuickViewerWindowCoordinator::viewerBaseFrame(const std::optional<Rect>& visibleFrame) {
    const Rect v = visibleFrame.value_or(kFallbackVisibleFrame);
    double w = v.width - 48, h = v.height - 48;
    // Under these floors the frame stops shrinking with the screen: a work area 700 wide still
    // gives a frame 760 wide, which overhangs it.
    if (w <= 760) w = 760;
    if (h <= 520) h = 520;
    // The tightest ratio wins, which keeps the aspect and never enlarges. A 1440 × 980 work area
    // leaves 1392 × 932, so the height decides: s is about 0.981 and the frame about 1373 × 932.
    const double s = std::min({h / 950, w / 1400, 1.0});
    return {v.midX() - 700 * s, v.midY() - 475 * s, 1400 * s, 950 * s};
}

Rect VelraQuickViewerWindowCoordinator::viewerBaseFrame() const { return viewerBaseFrame(activeScreenVisibleFrame()); }

Rect VelraQuickViewerWindowCoordinator::editorFrame(const Rect& f, const std::optional<Rect>& visibleFrame) {
    const Rect v = visibleFrame.value_or(kFallbackVisibleFrame);
    // Never narrower than the given frame. One 1400 wide becomes 1560 in a work area of 2560, and
    // one 1373 wide becomes 1408 in a work area of 1440.
    const double width = std::min(std::max(f.width, v.width - 32), f.width + 160);
    double x = f.midX() - width / 2;
    // Widening about the centre can cross the left edge: 1560 centred on 720 would start at -60
    // and is moved to 16 when the work area starts at 0.
    x = std::max(x, v.minX() + 16);
    x = std::min(x, v.maxX() - width - 16);  // the right-hand bound wins
    return {x, f.y, width, f.height};
}

Rect VelraQuickViewerWindowCoordinator::editorFrame(const Rect& frame) const {
    // An open window is measured against its own screen. While openViewer runs there is no window
    // yet, so the active screen is used.
    std::optional<Rect> visible;
    if (window_) visible = window_->shell().screenVisibleFrame();
    if (!visible) visible = activeScreenVisibleFrame();
    return editorFrame(frame, visible);
}

// ---- Opening and closing ----

void VelraQuickViewerWindowCoordinator::openViewer(const Uuid& sessionID, std::vector<VelraQuickViewerItem> items,
                                                   int index, bool startsInEditor,
                                                   std::function<void(int)> onIndexChange) {
    if (items.empty()) return;
    if (window_) closeViewer();

    // Taken before the items are moved into the inputs, as their count is needed here.
    const int start = std::clamp(index, 0, int(items.size()) - 1);
    VelraQuickViewerView::Inputs inputs;
    inputs.sessionID = sessionID;
    inputs.items = std::move(items);
    inputs.startsInEditor = startsInEditor;
    inputs.onClose = [this, alive = lifetime_.token()] {
        if (alive) closeViewer();
    };
    inputs.onEditorModeChange = [this, alive = lifetime_.token()](bool isEditor) {
        if (alive) setEditorMode(isEditor);
    };
    inputs.onIndexChange = std::move(onIndexChange);
    VelraQuickViewerView::Seams seams;
    seams.progressStore = environment_.progressStore;
    view_ = std::make_unique<VelraQuickViewerView>(std::move(inputs), progressStore().progress(sessionID), start,
                                                   std::move(seams));

    const Rect base = viewerBaseFrame();
    const Rect editor = editorFrame(base);
    const Rect chosen = startsInEditor ? editor : base;
    window_ = environment_.makeWindow ? environment_.makeWindow(*view_, chosen)
                                      : VelraQuickViewerWindow::make(*view_, chosen, kCornerRadius);
    window_->onWillClose = [this, alive = lifetime_.token()] {
        if (alive) windowWillClose();
    };
    window_->onTopHandleDoubleClick = [this, alive = lifetime_.token()] {
        if (alive) toggleExpansion();
    };

    // The opening sizes also become the minimums, so the user can enlarge the window but not
    // shrink it below them. These and isEditorActive must be set before applyMinimumSize, which
    // picks between them.
    quickLookMinimumSize = base.size();
    editorMinimumSize = editor.size();
    viewerOpeningFrame = base;
    viewerStandardFrame = base;
    viewerSessionID = sessionID;
    isEditorActive = startsInEditor;
    applyMinimumSize();
    window_->shell().setFrame(chosen);
    window_->makeKeyAndOrderFront();
}

void VelraQuickViewerWindowCoordinator::windowWillClose() {
    // Saved now, before a viewer opened next reads the session's progress; the body's own
    // disappearance then finds it done.
    if (view_) view_->handleViewerDisappear();
    // Called once per window by its host; the levels are large and nothing else shows them.
    VelraCanvasImageLevelCache::shared().invalidateAll();
    // The animator drives the shell of the window about to be retired, so it stops first.
    animator_.stop();
    // A resize cut short by the close must not leave the next viewer at the transition minimum.
    isAnimatingViewerModeResize = false;
    resetState();
    retire();
}

void VelraQuickViewerWindowCoordinator::closeViewer() {
    if (window_) window_->close();  // runs windowWillClose
    // Normally the close above has already done both steps and these find nothing left. They still
    // clear the state if the host did not report its close.
    resetState();
    retire();
}

void VelraQuickViewerWindowCoordinator::closeViewerIfShowing(const Uuid& id) {
    // With no viewer open the optional is empty and equals no id, so nothing happens.
    if (viewerSessionID == id) closeViewer();
}

// Leaves viewerModeResizeGeneration counting on, so a late completion from a closed viewer cannot
// match a mode change made in the next one.
void VelraQuickViewerWindowCoordinator::resetState() {
    viewerOpeningFrame.reset();
    viewerStandardFrame.reset();
    viewerFrameBeforeExpansion.reset();
    viewerSessionID.reset();
    isEditorActive = false;
}

void VelraQuickViewerWindowCoordinator::retire() {
    if (!window_ && !view_) return;
    if (window_) {
        window_->onWillClose = nullptr;
        window_->onTopHandleDoubleClick = nullptr;
        retiredWindows_.push_back(std::move(window_));
    }
    if (view_) retiredViews_.push_back(std::move(view_));
    retireStep_ = Scheduler::main().schedule(0, [this] {
        // The window and its body first: the body reads the view until it goes.
        retiredWindows_.clear();
        retiredViews_.clear();
    });
}

void VelraQuickViewerWindowCoordinator::discardClosedViewers() {
    // The pending step is cancelled because its work is done here, in the same order: windows
    // before the views they read.
    retireStep_.cancel();
    retiredWindows_.clear();
    retiredViews_.clear();
}

// ---- Sizes ----

Size VelraQuickViewerWindowCoordinator::currentMinimumSize() const {
    // A resize passes through sizes below the target mode's minimum. Growing from 1400 to 1560,
    // each step on the way would be narrower than an editor minimum of 1560.
    if (isAnimatingViewerModeResize) return kResizeMinimumSize;
    return isEditorActive ? editorMinimumSize : quickLookMinimumSize;
}

void VelraQuickViewerWindowCoordinator::applyMinimumSize() {
    if (window_) window_->setMinimumSize(currentMinimumSize());
}

Size VelraQuickViewerWindowCoordinator::windowWillResize(Size proposed) const {
    if (!window_) return proposed;
    const Size minimum = currentMinimumSize();
    // Each side is raised on its own: during a mode resize, 700 × 600 becomes 760 × 600.
    return {std::max(proposed.width, minimum.width), std::max(proposed.height, minimum.height)};
}

void VelraQuickViewerWindowCoordinator::setEditorMode(bool isEditor) {
    if (!window_ || isEditorActive == isEditor) return;
    ShellWindow& shell = window_->shell();
    const Rect current = shell.frame();
    // Without a known work area the current frame stands in, and the width test below then fails,
    // so entering the editor keeps the frame. In a work area 1440 wide, windows narrower than 1406
    // are widened.
    const Rect visible = shell.screenVisibleFrame().value_or(current);

    Rect target = current;
    if (isEditor) {
        // While expanded, the current frame is the work area, so the Quick Look frame to return to
        // is the one saved before expansion.
        const Rect quickLook = viewerFrameBeforeExpansion.value_or(current);
        viewerStandardFrame = quickLook;
        // A window that already spans the work area keeps its frame (an expanded one stays expanded).
        if (current.width < std::max(visible.width - 32, 0.0) - 2) target = editorFrame(current);
        // Collapsing later must land on the editor's width, as the mode has changed in the
        // meantime.
        if (viewerFrameBeforeExpansion) viewerFrameBeforeExpansion = editorFrame(quickLook);
    } else {
        const Rect quickLook = viewerStandardFrame.value_or(viewerBaseFrame());
        // An expanded window stays as it is and only its restore frame changes. Otherwise it goes
        // back to the frame it had before the editor, or to the opening frame if it started there.
        if (viewerFrameBeforeExpansion) viewerFrameBeforeExpansion = quickLook;
        else target = quickLook;
    }

    isEditorActive = isEditor;
    isAnimatingViewerModeResize = true;
    const int generation = ++viewerModeResizeGeneration;
    // Derived from the opening frame rather than the current one, so a window the user enlarged
    // does not raise its own minimum.
    if (isEditor) editorMinimumSize = editorFrame(viewerOpeningFrame.value_or(viewerBaseFrame())).size();
    // The flag set above makes this the smaller transition minimum, which has to be in force
    // before the animation's first step.
    applyMinimumSize();

    animator_.animate(shell, target, kModeResizeDuration, [](double p) { return kSharedEasing.value(p); },
                      modeResizeCompletion(generation));
}

WindowFrameAnimator::Finished VelraQuickViewerWindowCoordinator::modeResizeCompletion(int generation) {
    // Applies only while this is the latest mode change.
    return [this, alive = lifetime_.token(), generation](bool) {
        // The checks run in the posted step because the viewer may close or change mode before
        // then. After two quick switches, the completion for generation 1 finds 2 and leaves the
        // minimum to the later one.
        Scheduler::main().post(0, [this, alive, generation] {
            if (!alive || !window_ || generation != viewerModeResizeGeneration) return;
            isAnimatingViewerModeResize = false;
            applyMinimumSize();
        });
    };
}

void VelraQuickViewerWindowCoordinator::toggleExpansion() {
    if (!window_) return;
    ShellWindow& shell = window_->shell();
    const auto visible = shell.screenVisibleFrame();
    // Returns before the saved frame is touched, so a missing work area cannot leave the window
    // marked as expanded.
    if (!visible) return;
    Rect target;
    if (!viewerFrameBeforeExpansion) {
        viewerFrameBeforeExpansion = shell.frame();
        target = *visible;
    } else {
        target = *viewerFrameBeforeExpansion;
        viewerFrameBeforeExpansion.reset();
    }
    // An expansion takes over a running mode resize, and its completion with it.
    WindowFrameAnimator::Finished finished;
    // Reuses the current generation instead of raising it, so the mode's own minimum comes back
    // when the expansion ends.
    if (isAnimatingViewerModeResize) finished = modeResizeCompletion(viewerModeResizeGeneration);
    animator_.animate(shell, target, kExpansionDuration, [](double p) { return kRevealEasing.value(p); },
                      std::move(finished));
}

}  // namespace velra
