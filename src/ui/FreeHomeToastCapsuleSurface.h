#pragma once
// The capsule the home's toasts are drawn on, back to front: the ultra-thin material, black at 90 %
// and a 0.75-point outline of white at 10 %; under it the toast's two shadows (black at 0.68, 15
// points, 7 down; white at 0.06, 4 points). Fills what it is given; never takes the pointer.

#include "ui/BackdropBlurs.h"

namespace velra {

class FreeHomeToastCapsuleSurface : public BackdropView {
public:
    FreeHomeToastCapsuleSurface();

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
};

}  // namespace velra
