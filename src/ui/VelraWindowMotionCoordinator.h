#pragma once
// Motion leases: while any lease is held on a window, the window must not move. Any number of
// owners may hold leases on one window; the last release restores the movability the window had
// before the first.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <cmath>

#include "core/Uuid.h"
#include "ui/ShellWindow.h"

namespace velra {

class VelraWindowMotionCoordinator {
public:
    struct State {
        WeakShellWindow window;
        bool wasMovable = true;
        bool wasMovableByBackground = false;
        std::set<Uuid> tokens;
    };

    static VelraWindowMotionCoordinator& shared();
    VelraWindowMotionCoordinator() = default;
    VelraWindowMotionCoordinator(const VelraWindowMotionCoordinator&) = delete;
    VelraWindowMotionCoordinator& operator=(const VelraWindowMotionCoordinator&) = delete;

    // Makes the window immovable until the token is released. Never fails.
    Uuid acquireLease(ShellWindow& window);
    // Unknown and already released tokens are ignored.
    void releaseLease(const Uuid& token);
    bool isMotionLocked(const ShellWindow& window) const;

    std::size_t leasedWindowCount() const { return windows_.size(); }

private:
    std::map<int, std::shared_ptr<State>> windows_;  // by window number
    std::unordered_map<Uuid, int> leases_;
};

// The lease bookkeeping of a lock placed in a view: one lease on the view's window while active.
class VelraWindowMotionLockState {
public:
    explicit VelraWindowMotionLockState(VelraWindowMotionCoordinator& coordinator = VelraWindowMotionCoordinator::shared())
        : coordinator_(coordinator) {}
    ~VelraWindowMotionLockState() { dropLease(); }
    VelraWindowMotionLockState(const VelraWindowMotionLockState&) = delete;
    VelraWindowMotionLockState& operator=(const VelraWindowMotionLockState&) = delete;

    bool isActive = false;

    // Brings the lease in line with the activity and the window the view is in now (none: no window).
    void refreshLease(ShellWindow* currentWindow);
    void dropLease();

    const std::optional<Uuid>& token() const { return token_; }
    ShellWindow* lockedWindow() const { return lockedWindow_.get(); }

private:
    VelraWindowMotionCoordinator& coordinator_;
    std::optional<Uuid> token_;
    WeakShellWindow lockedWindow_;
};

// Whether an animated progress holds a lease: only while it is between its two resting ends.
inline bool motionProgressHoldsLease(double progress) {
    return std::abs(progress - 1) > 0.0001 && std::abs(progress) > 0.0001;
}

}  // namespace velra
