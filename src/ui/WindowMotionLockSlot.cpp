/*
 * Keeps at most one window-motion lease in step with an active flag and the window the owner is
 * realized in. Activity changes and the realize signal go through refresh(), which takes or trades
 * a lease, while unrealize and the destructor go straight to drop().
 */
#include "ui/WindowMotionLockSlot.h"

namespace velra {

namespace {
MotionLeaseKeeper* gKeeper = nullptr;
}

void installMotionLeaseKeeper(MotionLeaseKeeper* keeper) { gKeeper = keeper; }
MotionLeaseKeeper* motionLeaseKeeper() { return gKeeper; }

WindowMotionLockSlot::WindowMotionLockSlot(Gtk::Widget& owner) : owner_(owner) {
    realize_ = owner_.signal_realize().connect([this] { refresh(); });
    // Leaving the window (unrealize) gives the lease back before the window can go away.
    unrealize_ = owner_.signal_unrealize().connect([this] { drop(); });
}

WindowMotionLockSlot::~WindowMotionLockSlot() {
    realize_.disconnect();
    unrealize_.disconnect();
    drop();
}

void WindowMotionLockSlot::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    refresh();
}

void WindowMotionLockSlot::refresh() {
    Gtk::Window* window = owner_.get_realized() ? dynamic_cast<Gtk::Window*>(owner_.get_root()) : nullptr;
    if (!(active_ && lockedWindow_ == window)) {
        drop();
        if (!active_) return;
    }
    if (token_ || !window) return;
    MotionLeaseKeeper* keeper = motionLeaseKeeper();
    if (!keeper) return;
    lockedWindow_ = window;
    keeper_ = keeper;
    token_ = keeper->acquireLease(*window);
}

void WindowMotionLockSlot::drop() {
    // The release goes to the keeper that issued the token, which may no longer be the installed
    // one.
    if (token_ && keeper_) keeper_->releaseLease(*token_);
    token_.reset();
    keeper_ = nullptr;
    lockedWindow_ = nullptr;
}

}  // namespace velra
