#pragma once
// The glass under header pills and the window's close and minimise pill: `shape` filled with the
// ultra-thin material, then with white at opacity 0.1. Never takes the pointer; sizes to its user.

#include "ui/BackdropBlurs.h"

namespace velra {

class HeaderGlassPillSurface : public BackdropView {
public:
    explicit HeaderGlassPillSurface(VelraShape shape = VelraShape::capsule());
    void setShape(VelraShape shape);
    const VelraShape& shape() const { return shape_; }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    VelraShape shape_;
};

}  // namespace velra
