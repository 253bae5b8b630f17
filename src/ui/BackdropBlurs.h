#pragma once
// Backdrop blurs: blur what the window draws behind the view, then lay a material's tint over it.
// All of them ignore the pointer (clicks reach whatever lies beneath) and fill the size their user
// gives them; they request no size of their own.
//
//   VelraNeutralBackdropBlur   light "under-window" material (light appearance even in dark windows)
//   VelraDarkBackdropBlur      dark HUD material
//   VelraGradientBackdropBlur  radius-18 blur whose strength rises linearly towards `edge`
//   SoftHeaderScrollFade       radius-12 blur fading out downwards, under a "07080B" fade
//
// Where nothing can be sampled (the view is not in a window yet), a material shows its tint alone,
// a little denser, so text over it stays legible.

#include <gtkmm/widget.h>

#include <functional>
#include <vector>

#include "ui/BackdropSampler.h"
#include "ui/VelraShape.h"

namespace velra {

// A translucent material: the backdrop blurred with `blurRadius` (points, standard deviation) under `tint`.
struct VelraMaterial {
    double blurRadius = 0;
    double saturation = 1;  // colour of the blurred backdrop (1: unchanged)
    Gdk::RGBA tint;
    Gdk::RGBA fallbackTint;  // shown alone when no backdrop can be sampled

    static VelraMaterial ultraThin();      // the system's ultra-thin material (dark appearance)
    static VelraMaterial hudWindow();      // dark HUD window
    static VelraMaterial underWindowLight();
};

// Paints `material` clipped to `shape` over `bounds` (used by the blurs, the glass pill and the popup
// sheet surface).
void paintMaterial(GtkSnapshot* s, BackdropSampler& sampler, const VelraMaterial& material, const VelraShape& shape,
                   const Rect& bounds);

// Paints the backdrop blurred with `radius` over `bounds`, at the strength of `stops` from the top
// (location 0) to the bottom (1): full blur where the strength is 1, the sharp backdrop where it is 0.
void paintVariableBlur(GtkSnapshot* s, BackdropSampler& sampler, double radius, const BlurMaskStops& stops,
                       const Rect& bounds);

// Base of the backdrop views: a leaf widget that never takes the pointer.
class BackdropView : public Gtk::Widget {
public:
    // gtkmm registers a widget's own GType (and so its vfuncs) only from the most derived class's
    // Glib::ObjectBase initialiser: every subclass names itself, e.g.
    //     MyBlur() : Glib::ObjectBase("MyBlur"), BackdropView() {}
    BackdropView();

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    Rect bounds() const { return {0, 0, double(get_width()), double(get_height())}; }
    BackdropSampler sampler_;
};

class VelraNeutralBackdropBlur : public BackdropView {
public:
    VelraNeutralBackdropBlur();

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
};

class VelraDarkBackdropBlur : public BackdropView {
public:
    VelraDarkBackdropBlur();

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
};

class VelraGradientBackdropBlur : public BackdropView {
public:
    enum class Edge { top, bottom };
    explicit VelraGradientBackdropBlur(Edge edge);
    Edge edge() const { return edge_; }
    // Mask stops from the view's top to its bottom: full strength at `edge`, none at the other end.
    static BlurMaskStops maskStops(Edge edge);
    static constexpr double kRadius = 18;

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    Edge edge_;
};

class SoftHeaderScrollFade : public BackdropView {
public:
    SoftHeaderScrollFade();
    static const BlurMaskStops& maskStops();
    static constexpr double kRadius = 12;

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
};

}  // namespace velra
