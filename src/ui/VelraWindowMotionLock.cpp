/*
 * Ties a lease to a widget's place in the widget tree, and lets the UI kit take leases through an
 * adapter to the shared coordinator. Activity changes and rooting both lead to the same refresh.
 */
#include "ui/VelraWindowMotionLock.h"

#include "ui/GtkWindowPort.h"
#include "ui/WindowMotionLockSlot.h"

namespace velra {

VelraWindowMotionLockView::VelraWindowMotionLockView(VelraWindowMotionCoordinator& coordinator) : lease_(coordinator) {
    set_can_target(false);
    set_can_focus(false);
}

void VelraWindowMotionLockView::setActive(bool active) {
    lease_.isActive = active;
    refreshLease();
}

// Without a root there is no window to look up, so the lease state gets null.
void VelraWindowMotionLockView::refreshLease() { lease_.refreshLease(get_root() ? shellWindowFor(*this) : nullptr); }

void VelraWindowMotionLockView::root_vfunc() {
    Gtk::Widget::root_vfunc();
    refreshLease();
}

void VelraWindowMotionLockView::unroot_vfunc() {
    Gtk::Widget::unroot_vfunc();
    // Drops only the lease; the active flag stays, so rooting the view again takes a new one.
    lease_.dropLease();
}

namespace {
class ShellMotionLeaseKeeper final : public MotionLeaseKeeper {
public:
    Uuid acquireLease(Gtk::Window& window) override {
        return VelraWindowMotionCoordinator::shared().acquireLease(GtkWindowPort::forWindow(window));
    }
    void releaseLease(const Uuid& token) override { VelraWindowMotionCoordinator::shared().releaseLease(token); }
};
}  // namespace

void installShellMotionLeaseKeeper() {
    // Static because the kit is handed a bare pointer, which must stay valid after this function
    // returns.
    static ShellMotionLeaseKeeper keeper;
    installMotionLeaseKeeper(&keeper);
}

}  // namespace velra
