#pragma once
// Views hold their window still with these: VelraWindowMotionLock holds a lease while it is
// active; VelraWindowMotionProgressLock while an animated progress is between its two ends (its
// owner reports the progress on every frame). Neither takes pointer input nor takes up space.

#include <gtkmm/widget.h>

#include "ui/VelraWindowMotionCoordinator.h"

namespace velra {

class VelraWindowMotionLockView : public Gtk::Widget {
public:
    explicit VelraWindowMotionLockView(VelraWindowMotionCoordinator& coordinator = VelraWindowMotionCoordinator::shared());

    void setActive(bool active);
    bool isActive() const { return lease_.isActive; }
    bool holdsLease() const { return lease_.token().has_value(); }

protected:
    void root_vfunc() override;
    void unroot_vfunc() override;
    bool contains_vfunc(double, double) const override { return false; }

private:
    void refreshLease();
    VelraWindowMotionLockState lease_;
};

using VelraWindowMotionLock = VelraWindowMotionLockView;

class VelraWindowMotionProgressLock : public VelraWindowMotionLockView {
public:
    using VelraWindowMotionLockView::VelraWindowMotionLockView;
    void setProgress(double progress) { setActive(motionProgressHoldsLease(progress)); }
};

// Makes the shared coordinator the lease keeper of the UI kit's sliding and fading pieces.
void installShellMotionLeaseKeeper();

}  // namespace velra
