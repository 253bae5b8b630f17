#pragma once
// The viewer window's move handle: a window move handle with a small grab bar in front of it that
// brightens and drops 4 points while the pointer is near. 72 x 14 points in the editor, else
// 140 x 34. The bar is white, in difference with what lies beneath it where its parent draws the
// handle with appendInDifference over the bar's frame at the bar's opacity (setBlendedByParent);
// alone it is plain white at its opacity.

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/widget.h>

#include "core/Geometry.h"
#include "ui/Animation.h"
#include "ui/AnimationTicker.h"
#include "ui/VelraWindowMoveHandle.h"

namespace velra {

class VelraQuickViewerWindowMoveHandle : public Gtk::Widget {
public:
    explicit VelraQuickViewerWindowMoveHandle(bool isEditorMode = false);
    ~VelraQuickViewerWindowMoveHandle() override;

    void setEditorMode(bool isEditorMode);
    bool isEditorMode() const { return isEditorMode_; }
    bool isPointerNear() const { return isPointerNear_; }
    void setPointerNear(bool near);

    // How far the hover has come (0 away, 1 near): the bar's opacity and drop follow it.
    double nearness() const { return nearness_.value(); }
    static double barOpacity(double nearness) { return 0.22 + (0.46 - 0.22) * nearness; }
    static double barDrop(double nearness) { return 4 * nearness; }
    // Where the bar is now, in the handle's coordinates, and how opaque.
    Rect barFrame() const;
    double barOpacity() const { return barOpacity(nearness()); }
    // The parent blends the bar and applies its opacity: the handle draws it opaque.
    void setBlendedByParent(bool blended) { blendedByParent_ = blended; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    VelraWindowMoveHandle* handle_ = nullptr;
    bool isEditorMode_;
    bool isPointerNear_ = false;
    bool blendedByParent_ = false;
    AnimatedValue nearness_{0};
    AnimationTicker ticker_;
    Glib::RefPtr<Gtk::EventControllerMotion> hover_;
};

}  // namespace velra
