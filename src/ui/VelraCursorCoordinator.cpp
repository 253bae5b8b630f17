/*
 * Keeps the cursor of a window in step with whatever lies under the pointer. Requests to look
 * again go through scheduleCursorResolution, which posts a delayed task on the main scheduler;
 * that task ends in resolveCursor, where hitTestCursor picks the cursor and the choice is
 * remembered by window number. Maps with the same key hold the newest request and the end of a
 * scroll hold, while the resize lock makes resolveCursor return without choosing. Regions are held
 * by raw pointer, so whichever of region and coordinator is destroyed first clears the other's
 * link.
 */
#include "ui/VelraCursorCoordinator.h"

#include <algorithm>

namespace velra {

// The derived part is already gone here, so unregisterRegion must not call the region's virtual
// methods; it only compares its address and clears the link.
VelraCursorRegionSource::~VelraCursorRegionSource() {
    if (registry_) registry_->unregisterRegion(*this);
}

VelraCursorCoordinator& VelraCursorCoordinator::shared() {
    static VelraCursorCoordinator coordinator;
    return coordinator;
}

VelraCursorCoordinator::~VelraCursorCoordinator() {
    for (auto* region : regions_) region->registry_ = nullptr;
}

void VelraCursorCoordinator::scheduleCursorResolution(ShellWindow* window) {
    if (!window) return;
    const int number = window->windowNumber();
    // One counter serves all windows, so a generation is not reused when a window number is.
    const std::uint64_t generation = ++nextResolutionGeneration_;
    pendingResolutionGenerations_[number] = generation;

    auto& scheduler = Scheduler::main();
    double remaining = 0;
    if (auto hold = scrollHoldUntil_.find(number); hold != scrollHoldUntil_.end())
        remaining = std::max(0.0, hold->second - scheduler.now());
    // The longer of the two waits counts: with 0.12 s of scroll hold left the task runs after 0.12
    // s, with 0.02 s left after the settle delay of 0.045 s.
    scheduler.post(std::max(remaining, layoutSettleDelay),
                   [this, alive = lifetime_.token(), weak = window->weak(), number, generation] {
                       if (!alive) return;
                       ShellWindow* w = weak.get();
                       if (!w) return;
                       auto it = pendingResolutionGenerations_.find(number);
                       // No entry means a direct resolveCursor has already answered the request;
                       // another number means a newer one replaced it. If generations 7 and 8 are
                       // posted in a burst, task 7 finds 8 here and stops, and only task 8
                       // resolves.
                       if (it == pendingResolutionGenerations_.end() || it->second != generation) return;
                       pendingResolutionGenerations_.erase(it);
                       resolveCursor(*w);
                   });
}

void VelraCursorCoordinator::resolveCursor(ShellWindow& window) {
    const int number = window.windowNumber();
    if (auto hold = scrollHoldUntil_.find(number); hold != scrollHoldUntil_.end()) {
        // A hold can be set or extended after the task was posted, so it is checked again here;
        // the new task waits out what is left of it.
        if (hold->second > Scheduler::main().now()) {
            scheduleCursorResolution(&window);
            return;
        }
        scrollHoldUntil_.erase(hold);
    }
    // The pending request counts as answered even when a check below returns early, so a later
    // look needs a new schedule or a direct call.
    pendingResolutionGenerations_.erase(number);

    if (isWindowResizing_ || !window.isVisible() || !window.isApplicationActive() || window.hasAttachedSheet()) return;
    const auto pointer = window.pointerScreenLocation();
    if (!pointer) return;
    // In the outer 4 units of the frame the cursor is left as it is.
    if (!window.frame().insetBy(4, 4).contains(*pointer) || !window.isFrontmostAt(*pointer)) return;

    const Cursor cursor = hitTestCursor(window, window.toWindow(*pointer)).value_or(Cursor::arrow());
    // Recorded even if the window already shows this cursor, because refreshDisplayedCursor
    // re-applies it from here. The weak window lets readers tell an entry from that of another
    // window with the same number.
    displayedCursors_.insert_or_assign(number, Displayed{window.weak(), cursor});
    if (window.currentCursor() != cursor) window.setCursor(cursor);
}

void VelraCursorCoordinator::refreshDisplayedCursor(ShellWindow& window) {
    if (!window.isVisible() || !window.isApplicationActive()) return;
    const auto pointer = window.pointerScreenLocation();
    if (!pointer || !window.frame().contains(*pointer) || !window.isFrontmostAt(*pointer)) return;

    scheduleCursorResolution(&window);
    // The last choice goes back on at once and the scheduled resolution corrects it if it is out
    // of date. Without one, resolveCursor decides now and drops the request just made, or makes a
    // new one if scrolling holds the cursor.
    auto displayed = displayedCursors_.find(window.windowNumber());
    if (displayed != displayedCursors_.end() && displayed->second.window.get() == &window) {
        if (window.currentCursor() != displayed->second.cursor) window.setCursor(displayed->second.cursor);
    } else {
        resolveCursor(window);
    }
}

std::optional<Cursor> VelraCursorCoordinator::hitTestCursor(ShellWindow& window, Point point) const {
    if (auto edge = window.resizeCursor(point)) return edge;
    if (!window.hasContentView()) return std::nullopt;
    if (auto control = window.controlCursorAt(point)) return control;

    const VelraCursorRegionSource* best = nullptr;
    int bestPriority = 0;
    double bestArea = 0;
    for (const auto* region : regions_) {
        if (region->regionWindow() != &window) continue;
        if (region->isHiddenOrHasHiddenAncestor() || !region->cursorRegionEnabled()) continue;
        if (region->minimumOpacity() < 0.01) continue;
        const Rect visible = region->visibleRectInWindow();
        if (visible.isEmpty() || !visible.contains(point)) continue;
        const int priority = region->effectivePriority();
        const double area = visible.width * visible.height;
        // At equal priority the smaller region wins, so a 40 by 20 button (800) beats the 100 by
        // 100 area (10000) around it. With equal areas too, the strict comparison keeps the region
        // registered first.
        if (!best || priority > bestPriority || (priority == bestPriority && area < bestArea)) {
            best = region;
            bestPriority = priority;
            bestArea = area;
        }
    }
    if (!best) return std::nullopt;
    return best->cursor();
}

Uuid VelraCursorCoordinator::beginWindowResize(ShellWindow& window) {
    const Uuid token = Uuid::generate();
    activeToken_ = token;
    // A nested begin only replaces the token. Reading the window's state again would find cursor
    // rects already disabled by the first begin, and the end would then leave them off.
    if (isWindowResizing_) return token;
    isWindowResizing_ = true;
    lockedWindow_ = window.weak();
    didDisableCursorRectsForResize_ = window.areCursorRectsEnabled();
    if (didDisableCursorRectsForResize_) window.setCursorRectsEnabled(false);
    return token;
}

void VelraCursorCoordinator::endWindowResize(const Uuid& token) {
    // An end with a superseded token does nothing, so an earlier resize cannot release the lock of
    // a later one.
    if (activeToken_ != token) return;
    // The lock is released before the window is looked up, so it does not stay held when the
    // window has gone.
    activeToken_.reset();
    isWindowResizing_ = false;
    ShellWindow* window = lockedWindow_.get();
    if (!window) return;
    lockedWindow_ = WeakShellWindow();
    if (didDisableCursorRectsForResize_) window->setCursorRectsEnabled(true);
    if (window->isVisible()) refreshPointerTracking(*window);
    // Layout may still settle in the next frames: look once more shortly after.
    Scheduler::main().post(0.05, [this, alive = lifetime_.token(), weak = window->weak()] {
        if (!alive) return;
        if (ShellWindow* w = weak.get()) refreshPointerTracking(*w);
    });
}

void VelraCursorCoordinator::refreshPointerTracking(ShellWindow& window) {
    if (!window.isVisible()) return;
    window.setAcceptsMouseMovedEvents(true);
    if (!window.hasContentView()) return;
    const auto pointer = window.pointerScreenLocation();
    if (!pointer || !window.frame().contains(*pointer)) return;
    window.sendPointerMotionAtPointer();
    resolveCursor(window);
}

void VelraCursorCoordinator::registerRegion(VelraCursorRegionSource& region) {
    // A region already listed here is not added twice, but a resolution is still scheduled below
    // because its window may have changed. One listed with another coordinator leaves that one
    // first, so it has a single registry at a time.
    if (region.registry_ != this) {
        if (region.registry_) region.registry_->unregisterRegion(region);
        regions_.push_back(&region);
        region.registry_ = this;
    }
    ShellWindow* window = region.regionWindow();
    if (window) window->setAcceptsMouseMovedEvents(true);
    scheduleCursorResolution(window);
}

void VelraCursorCoordinator::unregisterRegion(VelraCursorRegionSource& region) {
    regions_.erase(std::remove(regions_.begin(), regions_.end(), &region), regions_.end());
    if (region.registry_ == this) region.registry_ = nullptr;
}

std::optional<double> VelraCursorCoordinator::scrollHoldUntil(int windowNumber) const {
    auto it = scrollHoldUntil_.find(windowNumber);
    if (it == scrollHoldUntil_.end()) return std::nullopt;
    return it->second;
}

std::optional<Cursor> VelraCursorCoordinator::displayedCursor(const ShellWindow& window) const {
    auto it = displayedCursors_.find(window.windowNumber());
    if (it == displayedCursors_.end() || it->second.window.get() != &window) return std::nullopt;
    return it->second.cursor;
}

int defaultCursorRegionPriority(const Cursor& cursor) {
    if (cursor == Cursor::iBeam()) return 400;
    if (cursor == Cursor::pointingHand()) return 300;
    if (cursor == Cursor::resizeLeftRight() || cursor == Cursor::resizeUpDown()) return 200;
    return 10;
}

void CursorRegion::setCursor(const Cursor& cursor) {
    if (cursor == cursor_) return;
    cursor_ = cursor;
    // The stored cursor is enough here: hitTestCursor asks a registered region for its cursor at
    // each resolution, and endWindowResize starts one.
    if (coordinator_.isWindowResizing()) return;
    coordinator_.registerRegion(*this);
}

void CursorRegion::update(bool enabled, std::optional<int> priority, const Cursor& cursor) {
    // Each change may schedule by itself; the newest request supersedes the others, so changing
    // all three inputs still gives one resolution.
    if (enabled != enabled_) {
        enabled_ = enabled;
        coordinator_.scheduleCursorResolution(regionWindow());
    }
    if (priority != priorityOverride_) {
        priorityOverride_ = priority;
        coordinator_.scheduleCursorResolution(regionWindow());
    }
    setCursor(cursor);
}

}  // namespace velra
