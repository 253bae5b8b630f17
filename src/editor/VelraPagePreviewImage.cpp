/*
 * Shows an image source clipped to rounded corners, filling whatever size its parent gives it. The
 * setters only store the source or radius and queue a redraw; the snapshot passes the source and
 * current size to the child image view, then draws that child inside the clip. The child, the
 * source and the radius live together in State.
 */
#include "editor/VelraPagePreviewImage.h"

#include <gtkmm/snapshot.h>

#include <algorithm>

#include "editor/VelraCanvasImageLevelCache.h"
#include "editor/VelraCanvasLayerImageView.h"

namespace velra {

struct VelraPagePreviewImage::State {
    explicit State(VelraCanvasImageLevelCache& cache) : imageLayerView(cache) {}
    VelraCanvasLayerImageView imageLayerView;
    ImageSource source;
    double radius = 0;
};

VelraPagePreviewImage::VelraPagePreviewImage() : VelraPagePreviewImage(VelraCanvasImageLevelCache::shared()) {}

VelraPagePreviewImage::VelraPagePreviewImage(VelraCanvasImageLevelCache& cache)
    : state_(std::make_unique<State>(cache)) {
    // Pointer events pass through to whatever lies behind the preview.
    set_can_target(false);
    state_->imageLayerView.set_parent(*this);
}

// The child is a member of State, not a managed widget, so it must leave its parent before state_
// destroys it.
VelraPagePreviewImage::~VelraPagePreviewImage() { state_->imageLayerView.unparent(); }

void VelraPagePreviewImage::setSource(ImageSource source) {
    // Setting the same source again costs no redraw.
    if (source == state_->source) return;
    state_->source = std::move(source);
    queue_draw();
}

const ImageSource& VelraPagePreviewImage::source() const { return state_->source; }

void VelraPagePreviewImage::setCornerRadius(double radius) {
    // A negative radius becomes 0, which gives square corners.
    state_->radius = std::max(0.0, radius);
    queue_draw();
}

bool VelraPagePreviewImage::isShowingLevel() const { return state_->imageLayerView.isShowingLevel(); }

const VelraCanvasLayerImageView& VelraPagePreviewImage::imageLayerView() const { return state_->imageLayerView; }

Gtk::SizeRequestMode VelraPagePreviewImage::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void VelraPagePreviewImage::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                          int& naturalBaseline) const {
    // It asks for no room of its own, so the parent has to give it a size; at 0 nothing is drawn.
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

void VelraPagePreviewImage::size_allocate_vfunc(int width, int height, int baseline) {
    state_->imageLayerView.size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
}

void VelraPagePreviewImage::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const int width = get_width(), height = get_height();
    if (width <= 0 || height <= 0) return;
    // Asked for here, when first drawn, so rows scrolled out of sight decode nothing.
    state_->imageLayerView.updateImage("", state_->source, {double(width), double(height)}, 1);
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
    GskRoundedRect clip;
    gsk_rounded_rect_init_from_rect(&clip, &bounds, float(state_->radius));
    // The child is drawn between this push and its pop, which must stay paired; outside them its
    // corners would show square.
    gtk_snapshot_push_rounded_clip(snapshot->gobj(), &clip);
    snapshot_child(state_->imageLayerView, snapshot);
    gtk_snapshot_pop(snapshot->gobj());
}

}  // namespace velra
