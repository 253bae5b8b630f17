#pragma once
// Kit pieces that must hold their window still while they move (a sliding sheet, a fading popup
// backdrop) hold a window-motion lease through a WindowMotionLockSlot.
//
// The leases themselves are kept by the window shell (VelraWindowMotionCoordinator). The kit does not
// depend on it: the shell installs itself as the MotionLeaseKeeper at start-up. Until one is
// installed, slots record whether they want a lease and hold none.

#include <gtkmm/widget.h>
#include <gtkmm/window.h>
#include <sigc++/sigc++.h>

#include <functional>
#include <optional>

#include "core/Uuid.h"

namespace velra {

class MotionLeaseKeeper {
public:
    virtual ~MotionLeaseKeeper() = default;
    virtual Uuid acquireLease(Gtk::Window& window) = 0;
    virtual void releaseLease(const Uuid& token) = 0;
};

// Installs the process's lease keeper (nullptr removes it). The keeper must outlive every slot that
// took a lease through it.
void installMotionLeaseKeeper(MotionLeaseKeeper* keeper);
MotionLeaseKeeper* motionLeaseKeeper();

// One lease on the window of `owner`, held while active and while the owner is realized in a window;
// moving to another window releases the old lease and takes a new one.
class WindowMotionLockSlot {
public:
    explicit WindowMotionLockSlot(Gtk::Widget& owner);
    ~WindowMotionLockSlot();
    WindowMotionLockSlot(const WindowMotionLockSlot&) = delete;
    WindowMotionLockSlot& operator=(const WindowMotionLockSlot&) = delete;

    void setActive(bool active);
    bool isActive() const { return active_; }
    bool holdsLease() const { return token_.has_value(); }

    // Brings the lease in line with the activity and the owner's window.
    void refresh();

private:
    void drop();

    Gtk::Widget& owner_;
    bool active_ = false;
    std::optional<Uuid> token_;
    Gtk::Window* lockedWindow_ = nullptr;
    MotionLeaseKeeper* keeper_ = nullptr;  // the keeper that handed out token_
    sigc::connection realize_, unrealize_;
};

}  // namespace velra
