#include "ui/PixelPictureBin.h"

#include <algorithm>
#include <cmath>

#include "ui/RendererCache.h"

namespace velra {

namespace {
// Larger drawings are drawn as they are: a picture that big costs more memory than it saves.
constexpr double kLargestPicturePixels = 1024.0 * 1024.0;
}  // namespace

PixelPictureBin::PixelPictureBin(Gtk::Widget& child) : Glib::ObjectBase("VelraPixelPictureBin"), child_(&child) {
    child_->set_parent(*this);
    // The picture is kept only while it is shown.
    signal_unmap().connect([this] { forget(); });
    signal_destroy().connect([this] {
        forget();
        if (child_ && child_->get_parent() == this) child_->unparent();
        child_ = nullptr;
    });
}

PixelPictureBin::~PixelPictureBin() {
    forget();
    if (child_ && child_->get_parent() == this) child_->unparent();
}

void PixelPictureBin::forget() {
    if (redrawSource_) g_source_remove(redrawSource_);
    redrawSource_ = 0;
    if (seen_) gsk_render_node_unref(seen_);
    seen_ = nullptr;
    // Rendered outside the window's frames: let go once they cannot show it for another node.
    if (pictured_) releaseRenderNodeAfterFrames(gobj(), pictured_);
    pictured_ = nullptr;
    if (picture_) g_object_unref(picture_);
    picture_ = nullptr;
}

Gtk::SizeRequestMode PixelPictureBin::get_request_mode_vfunc() const {
    return child_ ? child_->get_request_mode() : Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void PixelPictureBin::measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                                    int& minimum_baseline, int& natural_baseline) const {
    minimum = natural = 0;
    minimum_baseline = natural_baseline = -1;
    if (child_ && child_->get_visible())
        child_->measure(orientation, for_size, minimum, natural, minimum_baseline, natural_baseline);
}

void PixelPictureBin::size_allocate_vfunc(int width, int height, int baseline) {
    if (child_ && child_->get_visible()) child_->size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
}

bool PixelPictureBin::render(GskRenderNode* node, int scale) {
    graphene_rect_t b;
    gsk_render_node_get_bounds(node, &b);
    // Whole pixels, so the picture is drawn one to one where the bin lies on the pixel grid.
    const double x0 = std::floor(b.origin.x * scale), y0 = std::floor(b.origin.y * scale);
    const double x1 = std::ceil((b.origin.x + b.size.width) * scale), y1 = std::ceil((b.origin.y + b.size.height) * scale);
    const double w = x1 - x0, h = y1 - y0;
    if (!(w >= 1 && h >= 1) || w * h > kLargestPicturePixels) return false;
    const graphene_rect_t viewport = GRAPHENE_RECT_INIT(float(x0), float(y0), float(w), float(h));
    GdkTexture* texture = renderNodeToTexture(gobj(), node, scale, viewport);
    if (!texture) return false;
    picture_ = texture;
    pictured_ = gsk_render_node_ref(node);
    pictureBounds_ = GRAPHENE_RECT_INIT(float(x0 / scale), float(y0 / scale), float(w / scale), float(h / scale));
    pictureScale_ = scale;
    return true;
}

void PixelPictureBin::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    drewFromPicture_ = false;
    if (!child_) return;
    if (!drawsWithCairo(gobj())) {
        forget();
        snapshot_child(*child_, snapshot);
        return;
    }
    GtkSnapshot* own = gtk_snapshot_new();
    gtk_widget_snapshot_child(gobj(), child_->gobj(), own);
    GskRenderNode* node = gtk_snapshot_free_to_node(own);
    if (!node) return;
    const int scale = std::max(1, get_scale_factor());
    bool ready = node == pictured_ && scale == pictureScale_ && picture_;
    if (!ready && picture_) {
        // The old drawing and what it holds (a photo level let go out of sight) go at once.
        g_object_unref(picture_);
        picture_ = nullptr;
        releaseRenderNodeAfterFrames(gobj(), pictured_);
        pictured_ = nullptr;
    }
    // A child redrawing every frame would pay for the picture on top of its drawing.
    if (!ready && node == seen_) ready = render(node, scale);
    if (seen_ != node) {
        if (seen_) gsk_render_node_unref(seen_);
        seen_ = gsk_render_node_ref(node);
    }
    if (ready) {
        appendTexture(gobj(), snapshot->gobj(), picture_, pictureBounds_);
        drewFromPicture_ = true;
    } else {
        gtk_snapshot_append_node(snapshot->gobj(), node);
        // Drawn again at the next frame: if the child has not redrawn by then, the picture is made.
        if (!redrawSource_)
            redrawSource_ = g_idle_add_full(G_PRIORITY_LOW, +[](gpointer self) -> gboolean {
                auto* bin = static_cast<PixelPictureBin*>(self);
                bin->redrawSource_ = 0;
                bin->queue_draw();
                return G_SOURCE_REMOVE;
            }, this, nullptr);
    }
    gsk_render_node_unref(node);
}

}  // namespace velra
