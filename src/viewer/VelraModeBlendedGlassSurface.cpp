/*
 * Paints a glass shape that cross-fades between two looks as the viewer's surface progress moves.
 * The binding carries the model's value into an animated one, the ticker keeps frames coming while
 * that value moves, and each snapshot mixes the layers from it.
 */
#include "viewer/VelraModeBlendedGlassSurface.h"

#include <algorithm>

#include "ui/RendererCache.h"
#include "ui/ColorFromHex.h"
#include "ui/ShapeSurface.h"
#include "viewer/VelraQuickViewerView.h"

namespace velra {

VelraModeBlendedGlassSurface::VelraModeBlendedGlassSurface(VelraQuickViewerView& viewer, VelraShape shape)
    : Glib::ObjectBase("VelraModeBlendedGlassSurface"),
      BackdropView(),
      shape_(std::move(shape)),
      ticker_(*this, [this] { return progress_.isAnimating(); }) {
    bindings_.value(progress_, [&viewer] { return viewer.editorSurfaceProgress.get(); }, viewer.editorSurfaceProgress);
    bindings_.onChange([this] { ticker_.kick(); }, viewer.editorSurfaceProgress);
    // The binding captures the viewer and this surface, so it is cut when the widget is destroyed,
    // and again in the destructor.
    signal_destroy().connect([this] { bindings_.disconnect(); });
}

VelraModeBlendedGlassSurface::~VelraModeBlendedGlassSurface() { bindings_.disconnect(); }

void VelraModeBlendedGlassSurface::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    const Rect b = bounds();
    if (b.isEmpty()) return;
    const double p = std::clamp(progress_.value(), 0.0, 1.0);
    paintMaterial(s, sampler_, VelraMaterial::ultraThin(), shape_, b);
    // The area reaches 1 point beyond the shape on each side: the 1-point edge is centred on the
    // outline, and its outer half would be cut off otherwise.
    const graphene_rect_t area = GRAPHENE_RECT_INIT(-1, -1, float(b.width + 2), float(b.height + 2));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), s, &area);
    ShapeSurface::draw(cr, shape_, b, ShapeFill::solid(Gdk::RGBA(1, 1, 1, 0.06 * (1 - p))), std::nullopt);
    ShapeSurface::draw(cr, shape_, b, ShapeFill::solid(Gdk::RGBA(1, 1, 1, p)), std::nullopt);
    ShapeSurface::draw(cr, shape_, b, std::nullopt, ShapeStroke{Gdk::RGBA(1, 1, 1, 0.06 * (1 - p)), 1});
    // Inset by half its 0.3 width, the hairline ends at the shape's edge and does not cross it.
    Gdk::RGBA hairline = colorFromHex("C8C8C8");
    hairline.set_alpha(p);
    ShapeSurface::draw(cr, shape_, b.insetBy(0.15, 0.15), std::nullopt, ShapeStroke{hairline, 0.3});
    cairo_destroy(cr);
}

VelraModeBlendedGlassSurface* modeBlendedCapsuleSurface(VelraQuickViewerView& viewer) {
    return Gtk::make_managed<VelraModeBlendedGlassSurface>(viewer, VelraShape::capsule());
}

VelraModeBlendedGlassSurface* modeBlendedCircleSurface(VelraQuickViewerView& viewer) {
    return Gtk::make_managed<VelraModeBlendedGlassSurface>(viewer, VelraShape::circle());
}

}  // namespace velra
