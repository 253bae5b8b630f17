/*
 * Paints two layers at each snapshot: the backdrop material, then a faint white over it. Replacing
 * the shape queues a redraw, so the next snapshot picks it up.
 */
#include "ui/HeaderGlassPillSurface.h"

namespace velra {

HeaderGlassPillSurface::HeaderGlassPillSurface(VelraShape shape)
    : Glib::ObjectBase("HeaderGlassPillSurface"), BackdropView(), shape_(std::move(shape)) {}

void HeaderGlassPillSurface::setShape(VelraShape shape) {
    shape_ = std::move(shape);
    queue_draw();
}

void HeaderGlassPillSurface::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    const Rect b = bounds();
    paintMaterial(s, sampler_, VelraMaterial::ultraThin(), shape_, b);
    const GskRoundedRect clip = shape_.roundedClip(b);
    // The white is appended as a plain rectangle, so this clip rounds it; the pop below must match
    // the push.
    gtk_snapshot_push_rounded_clip(s, &clip);
    Gdk::RGBA white;
    white.set_rgba(1, 1, 1, 0.1);
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(b.width), float(b.height));
    gtk_snapshot_append_color(s, white.gobj(), &area);
    gtk_snapshot_pop(s);
}

}  // namespace velra
