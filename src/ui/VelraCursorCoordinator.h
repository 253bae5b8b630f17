#pragma once
// The one arbiter of the pointer's cursor in the shell's windows. Views that want a cursor declare
// a cursor region (a cursor, a priority, an enabled flag); on pointer events the coordinator picks
// the window's edge cursor first, then text inputs and buttons under the pointer, then the
// registered regions (highest priority, then smallest visible area). Layout bursts collapse into
// one resolution 0.045 s after the last change, scrolling holds the cursor for 0.18 s, and nothing
// is resolved while the application resizes a window.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/Task.h"
#include "core/Uuid.h"
#include "ui/Cursor.h"
#include "ui/ShellWindow.h"

namespace velra {

class VelraCursorCoordinator;

// A view that declares a cursor region. It leaves the registry when it is destroyed.
class VelraCursorRegionSource {
public:
    virtual ~VelraCursorRegionSource();

    virtual Cursor cursor() const = 0;
    virtual int effectivePriority() const = 0;
    virtual bool cursorRegionEnabled() const = 0;

    // Where the region lies now; the widget layer answers from its widget tree.
    virtual ShellWindow* regionWindow() const = 0;
    virtual bool isHiddenOrHasHiddenAncestor() const = 0;
    // The lowest opacity among the region and its ancestors.
    virtual double minimumOpacity() const = 0;
    // The region's visible rectangle intersected with its bounds, in window coordinates.
    virtual Rect visibleRectInWindow() const = 0;

private:
    friend class VelraCursorCoordinator;
    VelraCursorCoordinator* registry_ = nullptr;
};

// A text view whose editable instances show the I-beam (a marker without requirements).
class VelraTextInputCursorSource {
public:
    virtual ~VelraTextInputCursorSource() = default;
};

class VelraCursorCoordinator {
public:
    static constexpr double layoutSettleDelay = 0.045;
    static constexpr double scrollSettleDelay = 0.18;

    static VelraCursorCoordinator& shared();
    VelraCursorCoordinator() = default;
    ~VelraCursorCoordinator();
    VelraCursorCoordinator(const VelraCursorCoordinator&) = delete;
    VelraCursorCoordinator& operator=(const VelraCursorCoordinator&) = delete;

    // A resolution for the window after a short settle; a newer schedule supersedes an older one.
    void scheduleCursorResolution(ShellWindow* window);
    // Decides and sets the window's cursor now.
    void resolveCursor(ShellWindow& window);
    // Re-applies the window's chosen cursor and schedules a resolution.
    void refreshDisplayedCursor(ShellWindow& window);
    std::optional<Cursor> hitTestCursor(ShellWindow& window, Point windowPoint) const;

    // The resize lock: while it is held no cursor is resolved. Every begin supersedes earlier
    // tokens; only the newest token ends the lock.
    Uuid beginWindowResize(ShellWindow& window);
    void endWindowResize(const Uuid& token);
    bool isWindowResizing() const { return isWindowResizing_; }

    // Brings the window's pointer state up to date after its size changed.
    void refreshPointerTracking(ShellWindow& window);

    // A region moved into a window (or left it: the region's window is then none).
    void registerRegion(VelraCursorRegionSource& region);
    void unregisterRegion(VelraCursorRegionSource& region);
    std::size_t regionCount() const { return regions_.size(); }

    // Scroll-wheel events hold the window's cursor until this time.
    void setScrollHoldUntil(int windowNumber, double until) { scrollHoldUntil_[windowNumber] = until; }
    std::optional<double> scrollHoldUntil(int windowNumber) const;

    std::optional<Cursor> displayedCursor(const ShellWindow& window) const;
    bool hasPendingResolution(const ShellWindow& window) const {
        return pendingResolutionGenerations_.count(window.windowNumber()) > 0;
    }

private:
    struct Displayed {
        WeakShellWindow window;
        Cursor cursor;
    };

    std::vector<VelraCursorRegionSource*> regions_;
    std::map<int, Displayed> displayedCursors_;
    std::uint64_t nextResolutionGeneration_ = 0;
    std::map<int, std::uint64_t> pendingResolutionGenerations_;
    std::map<int, double> scrollHoldUntil_;
    bool isWindowResizing_ = false;
    std::optional<Uuid> activeToken_;
    WeakShellWindow lockedWindow_;
    bool didDisableCursorRectsForResize_ = false;
    Lifetime lifetime_;
};

// The priority a cursor region has when none is given: the I-beam 400, the pointing hand 300, the
// two-way resize cursors 200, anything else 10.
int defaultCursorRegionPriority(const Cursor& cursor);

// The state shared by the region views (MacCursorRegionView): a cursor, an optional priority and
// an enabled flag, with the rules for when a change asks for a new resolution.
class CursorRegion : public VelraCursorRegionSource {
public:
    explicit CursorRegion(Cursor cursor, std::optional<int> priorityOverride = std::nullopt,
                          VelraCursorCoordinator& coordinator = VelraCursorCoordinator::shared())
        : coordinator_(coordinator), cursor_(std::move(cursor)), priorityOverride_(priorityOverride) {}

    Cursor cursor() const override { return cursor_; }
    int effectivePriority() const override { return priorityOverride_.value_or(defaultCursorRegionPriority(cursor_)); }
    bool cursorRegionEnabled() const override { return enabled_; }
    const std::optional<int>& priorityOverride() const { return priorityOverride_; }

    // A new cursor registers the region and schedules a resolution, unless the application is
    // resizing a window (then it is only stored).
    void setCursor(const Cursor& cursor);
    // One update from the view's inputs: enabled (the environment's), priority, cursor.
    void update(bool enabled, std::optional<int> priority, const Cursor& cursor);

    // The view entered a window (or left it) or changed size.
    void movedToWindow() { coordinator_.registerRegion(*this); }
    void sizeChanged() { coordinator_.scheduleCursorResolution(regionWindow()); }

protected:
    VelraCursorCoordinator& coordinator_;

private:
    Cursor cursor_;
    std::optional<int> priorityOverride_;
    bool enabled_ = true;
};

}  // namespace velra
