#pragma once
// A small mark drawn in difference with whatever lies beneath it, so it shows on light and dark
// alike. GTK blends only nodes of one drawing, so the parent draws what lies beneath the mark once
// more as the blend's bottom, cut to the mark's rectangle: the blend costs that rectangle, not the
// whole view, on every frame.

#include <gtk/gtk.h>

#include <functional>

#include "core/Geometry.h"

namespace velra {

// `below` draws what lies beneath (again), `top` the mark, opaque; both only count within `area`.
// The mark's opacity is applied to the blended result over what is already drawn: GTK's GL renderer
// blends a translucent top with its colour still multiplied by its alpha, which the cairo renderer
// does not, so a translucent top would show weaker on one than on the other.
inline void appendInDifference(GtkSnapshot* s, const Rect& area, double opacity, const std::function<void()>& below,
                               const std::function<void()>& top) {
    if (area.isEmpty() || opacity <= 0) return;
    const graphene_rect_t clip = GRAPHENE_RECT_INIT(float(area.x), float(area.y), float(area.width), float(area.height));
    gtk_snapshot_push_opacity(s, opacity);
    gtk_snapshot_push_blend(s, GSK_BLEND_MODE_DIFFERENCE);
    gtk_snapshot_push_clip(s, &clip);
    below();
    gtk_snapshot_pop(s);
    gtk_snapshot_pop(s);
    gtk_snapshot_push_clip(s, &clip);
    top();
    gtk_snapshot_pop(s);
    gtk_snapshot_pop(s);
    gtk_snapshot_pop(s);
}

}  // namespace velra
