#pragma once
// Drawing that GTK's GL renderer shows as drawn.
//
// The GL renderer keeps the textures it makes of cairo nodes and offscreen drawings (blurs,
// groups) under the node's address, looked up by address alone, until a frame goes by without
// them: a new node allocated where a freed one lay before that shows the freed node's picture.
// Rendering a tree outside the window's frames and freeing it at once made this happen (a switch
// showed another's frame of its animation, for as long as it was not drawn again). So:
// - cairo drawing goes, on renderers other than cairo, to a texture of its own, which the
//   renderer keeps for exactly as long as the texture lives;
// - a tree rendered outside the window's frames is let go only after two of them.
//
//   cairo_t* cr = appendCairo(gobj(), snapshot->gobj(), &area);
//   ... draw in the snapshot's coordinates ...
//   cairo_destroy(cr);

#include <gtk/gtk.h>
#include <gtkmm/drawingarea.h>

#include "ui/BlurKernel.h"

namespace velra {

// Whether `widget` is drawn by the cairo renderer (or has no renderer yet).
bool drawsWithCairo(GtkWidget* widget);

// The radius of a blur node that blurs with a standard deviation of `sigma` (the node's units) on
// `widget`'s renderer, as the CPU blur does. GL's deviation is half the radius. cairo's (GTK 4.8,
// measured) is about 1.07 times the radius rounded down, plus 0.3: more than twice as strong, and
// only in whole steps; below its first step it draws no blur.
double blurNodeRadius(GtkWidget* widget, double sigma);

// As gtk_snapshot_append_cairo: a context clipped to `bounds`, in the snapshot's coordinates,
// drawn for `widget` (its renderer and scale). The drawing must end (cairo_destroy) before the
// snapshot does.
cairo_t* appendCairo(GtkWidget* widget, GtkSnapshot* snapshot, const graphene_rect_t* bounds);

// Drops the caller's reference to `node`, rendered outside the frames of `widget`'s window, once
// that window has painted twice (at once when it has no frame clock).
void releaseRenderNodeAfterFrames(GtkWidget* widget, GskRenderNode* node);

// `node` drawn by `widget`'s renderer into a new texture: the node scaled by `scale`, the part
// `pixelViewport` (in those scaled pixels). Null without a renderer. Safe outside the frames.
GdkTexture* renderNodeToTexture(GtkWidget* widget, GskRenderNode* node, int scale, const graphene_rect_t& pixelViewport);

// As gtk_snapshot_append_texture, for `widget`'s renderer. GTK's cairo renderer copies (and, in
// any format but cairo's own, converts pixel by pixel) a texture into a new image every time it
// draws it; there a texture drawn more than once is drawn from an image of its pixels made once
// and kept as long as the texture lives.
void appendTexture(GtkWidget* widget, GtkSnapshot* snapshot, GdkTexture* texture, const graphene_rect_t& bounds);

// A texture of `pixels` (premultiplied B, G, R, A), which it keeps; appendTexture draws it under
// cairo straight from them.
GdkTexture* textureOfPixels(PixelBuffer pixels);

// Sets `surface`, an image surface over pixels that never change, as `cr`'s source with its origin at
// (x, y), as cairo_set_source_surface does. A surface drawn into a recording (every cairo node's
// drawing is one) keeps a snapshot of itself for as long as it lives, and when it is destroyed
// copies its pixels whole into that snapshot, read or not: 35 ms on the main thread for a zoomed
// page's level. This source lends the pixels to each drawing instead, holding the surface for as
// long as any drawing does.
void setUnchangingSource(cairo_t* cr, cairo_surface_t* surface, double x, double y);

// A drawing area whose function draws through appendCairo.
class CairoDrawingArea : public Gtk::DrawingArea {
public:
    CairoDrawingArea();
    // Hides the toolkit's own: the function is called from this widget's snapshot.
    void set_draw_func(const SlotDraw& slot);

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    SlotDraw draw_;
};

}  // namespace velra
