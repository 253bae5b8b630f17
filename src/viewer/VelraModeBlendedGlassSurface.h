#pragma once
// The glass behind the viewer header's controls, following the mode switch exactly: dark frosted
// glass with a faint light edge in Quick Look, white with a light grey hairline in the editor.
// Back to front, with p the surface progress: the ultra-thin material; white at 0.06 drawn at
// 1 - p; white drawn at p; a 1-point edge of white at 0.06 drawn at 1 - p; a 0.3-point inner
// border of "C8C8C8" drawn at p. Never takes the pointer.

#include "ui/AnimationTicker.h"
#include "ui/BackdropBlurs.h"
#include "ui/StateBindings.h"

namespace velra {

class VelraQuickViewerView;

class VelraModeBlendedGlassSurface : public BackdropView {
public:
    // `shape`: a capsule (of either corner style) or a circle. The model must outlive the surface.
    VelraModeBlendedGlassSurface(VelraQuickViewerView& viewer, VelraShape shape);
    ~VelraModeBlendedGlassSurface() override;
    double progress() const { return progress_.value(); }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    VelraShape shape_;
    AnimatedValue progress_;
    StateBindings bindings_;
    AnimationTicker ticker_;
};

// The two surfaces the header asks for.
VelraModeBlendedGlassSurface* modeBlendedCapsuleSurface(VelraQuickViewerView& viewer);
VelraModeBlendedGlassSurface* modeBlendedCircleSurface(VelraQuickViewerView& viewer);

}  // namespace velra
