/*
 * Paints a toast's background in one pass, back to front: two outer shadows, the backdrop
 * material, then the dark fill with its outline. All of them take the same shape and bounds, so
 * their edges coincide.
 */
#include "ui/FreeHomeToastCapsuleSurface.h"

#include "ui/RendererCache.h"
#include "ui/EffectBin.h"
#include "ui/ShapeSurface.h"

namespace velra {

FreeHomeToastCapsuleSurface::FreeHomeToastCapsuleSurface()
    : Glib::ObjectBase("FreeHomeToastCapsuleSurface"), BackdropView() {}

void FreeHomeToastCapsuleSurface::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    const Rect b = bounds();
    if (b.isEmpty()) return;
    // A one-line toast is a capsule; a wrapped one keeps the same corners instead of turning round.
    const VelraShape capsule =
        b.height <= 28.5 ? VelraShape::capsule() : VelraShape::roundedRectangle(14, true);
    // At 28 points tall a capsule's corners are 14 too, so both shapes meet at the threshold; at
    // 44 a capsule would have corners of 22, while the rectangle keeps 14.
    const GskRoundedRect outline = capsule.roundedClip(b);
    GdkRGBA black{0, 0, 0, 0.68f}, white{1, 1, 1, 0.06f};
    gtk_snapshot_append_outset_shadow(s, &outline, &black, 0, 7, 0, float(gskBlurRadius(15)));
    gtk_snapshot_append_outset_shadow(s, &outline, &white, 0, 0, 0, float(gskBlurRadius(4)));

    paintMaterial(s, sampler_, VelraMaterial::ultraThin(), capsule, b);
    // One point larger on each side, so that whatever the outline paints just past the bounds is
    // not cut off.
    const graphene_rect_t area = GRAPHENE_RECT_INIT(-1, -1, float(b.width + 2), float(b.height + 2));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), s, &area);
    ShapeSurface::draw(cr, capsule, b, ShapeFill::solid(Gdk::RGBA(0, 0, 0, 0.9)),
                       ShapeStroke{Gdk::RGBA(1, 1, 1, 0.1), 0.75});
    cairo_destroy(cr);
}

}  // namespace velra
