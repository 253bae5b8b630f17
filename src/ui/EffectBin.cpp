#include "ui/PointerRepick.h"
#include "ui/EffectBin.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "ui/BlurKernel.h"
#include "ui/RendererCache.h"

namespace velra {

// The blur of a child that does not redraw while its blur changes (an entrance easing the blur
// out): the child is rendered once, with room for the blur around it, and blurred from that picture
// on the CPU at each new radius; a frame at a radius already blurred draws the same texture again.
// On GL, a child that redraws every frame is left to the toolkit's blur.
struct EffectBin::BlurCache {
    GskRenderNode* seen = nullptr;     // the child's drawing in the last blurred frame
    GskRenderNode* content = nullptr;  // what `sharp` shows
    GtkWidget* owner = nullptr;
    int scale = 0;
    double room = 0;                   // points of `bounds` around the content, for the blur to spread
    graphene_rect_t bounds{};          // of `sharp` and `texture`, in the child's coordinates
    PixelBuffer sharp;
    double sigma = -1;                 // pixels, of `texture`
    GdkTexture* texture = nullptr;

    explicit BlurCache(GtkWidget* widget) : owner(widget) {}
    ~BlurCache() {
        if (seen) gsk_render_node_unref(seen);
        // Rendered outside the window's frames: let go once they cannot show it for another node.
        releaseRenderNodeAfterFrames(owner, content);
        if (texture) g_object_unref(texture);
    }
    void see(GskRenderNode* node) {
        if (seen) gsk_render_node_unref(seen);
        seen = gsk_render_node_ref(node);
    }
    // Renders `node` with `room` points around it at `pixelScale`; false when it cannot.
    bool render(GskRenderNode* node, int pixelScale, double roomPoints) {
        graphene_rect_t b;
        gsk_render_node_get_bounds(node, &b);
        const double x0 = std::floor(b.origin.x - roomPoints), y0 = std::floor(b.origin.y - roomPoints);
        const double x1 = std::ceil(b.origin.x + b.size.width + roomPoints);
        const double y1 = std::ceil(b.origin.y + b.size.height + roomPoints);
        const double w = (x1 - x0) * pixelScale, h = (y1 - y0) * pixelScale;
        if (!(w >= 1 && h >= 1) || w * h > 4096.0 * 4096.0) return false;
        const graphene_rect_t viewport = GRAPHENE_RECT_INIT(float(x0 * pixelScale), float(y0 * pixelScale), float(w), float(h));
        GdkTexture* picture = renderNodeToTexture(owner, node, pixelScale, viewport);
        if (!picture) return false;
        sharp.width = gdk_texture_get_width(picture);
        sharp.height = gdk_texture_get_height(picture);
        sharp.bytes.resize(std::size_t(sharp.width) * sharp.height * 4);
        gdk_texture_download(picture, sharp.bytes.data(), std::size_t(sharp.width) * 4);  // B, G, R, A premultiplied
        g_object_unref(picture);
        releaseRenderNodeAfterFrames(owner, content);
        content = gsk_render_node_ref(node);
        scale = pixelScale;
        room = roomPoints;
        bounds = GRAPHENE_RECT_INIT(float(x0), float(y0), float(x1 - x0), float(y1 - y0));
        sigma = -1;
        return true;
    }
    GdkTexture* blurred(double pixels) {
        if (texture && pixels == sigma) return texture;
        PixelBuffer copy = sharp;
        gaussianBlur(copy, pixels, BlurEdges::transparent);
        GdkTexture* made = textureOfPixels(std::move(copy));
        if (texture) g_object_unref(texture);
        texture = made;
        sigma = pixels;
        return texture;
    }
};

EffectBin::EffectBin() : EffectBin(static_cast<EffectModel*>(nullptr)) {}

EffectBin::EffectBin(EffectModel* external)
    : Glib::ObjectBase("VelraEffectBin"),
      model_(external ? *external : ownModel_),
      ticker_(
          *this, [this] { return model_.isAnimating(); },
          [this] { return model_.isMovingGeometry() ? AnimationTicker::Work::Allocate : AnimationTicker::Work::Draw; }) {
    modelChanged_ = model_.signalChanged().connect([this] { onModelChanged(); });
    // The blur's picture is kept only while it is shown.
    signal_unmap().connect([this] { blurCache_.reset(); });
    // A managed bin's C++ destructor runs only after GTK has finalised it; give the child back while
    // the widget is disposed, or GTK finalises a parent that still has children.
    signal_destroy().connect([this] {
        blurCache_.reset();
        modelChanged_.disconnect();
        releaseChild();
    });
}

void EffectBin::releaseChild() {
    if (child_ && child_->get_parent() == this) child_->unparent();
    child_ = nullptr;
}

EffectBin::EffectBin(Gtk::Widget& child) : EffectBin() { setChild(&child); }

EffectBin::EffectBin(Gtk::Widget& child, EffectModel& model) : EffectBin(&model) { setChild(&child); }

EffectBin::~EffectBin() {
    // The widget may be gone already (a managed bin): what the cache holds goes at once.
    if (blurCache_) blurCache_->owner = nullptr;
    blurCache_.reset();
    modelChanged_.disconnect();
    releaseChild();
}

void EffectBin::setChild(Gtk::Widget* child) {
    if (child_ == child) return;
    if (child_) child_->unparent();
    child_ = child;
    if (child_) {
        child_->set_parent(*this);
        setCanTargetRepicking(*child_, model_.target().opacity > 0);
    }
    queue_resize();
}

void EffectBin::onModelChanged() {
    if (model_.target().blur == 0 && !model_.isAnimating()) blurCache_.reset();
    if (child_) setCanTargetRepicking(*child_, model_.target().opacity > 0);
    ticker_.kick();
}

Gtk::SizeRequestMode EffectBin::get_request_mode_vfunc() const {
    return child_ ? child_->get_request_mode() : Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void EffectBin::measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                              int& minimum_baseline, int& natural_baseline) const {
    minimum = natural = 0;
    minimum_baseline = natural_baseline = -1;
    if (child_ && child_->get_visible())
        child_->measure(orientation, for_size, minimum, natural, minimum_baseline, natural_baseline);
}

void EffectBin::size_allocate_vfunc(int width, int height, int baseline) {
    if (!child_ || !child_->get_visible()) return;
    const Effect e = model_.current();
    GskTransform* t = nullptr;
    if (e.offsetX != 0 || e.offsetY != 0) {
        const graphene_point_t p = GRAPHENE_POINT_INIT(static_cast<float>(e.offsetX), static_cast<float>(e.offsetY));
        t = gsk_transform_translate(t, &p);
    }
    if (e.scale != 1) {
        const Point anchor = e.scaleAnchor.in({0, 0, double(width), double(height)});
        const graphene_point_t c = GRAPHENE_POINT_INIT(float(anchor.x), float(anchor.y));
        const graphene_point_t back = GRAPHENE_POINT_INIT(float(-anchor.x), float(-anchor.y));
        t = gsk_transform_translate(t, &c);
        t = gsk_transform_scale(t, static_cast<float>(e.scale), static_cast<float>(e.scale));
        t = gsk_transform_translate(t, &back);
    }
    gtk_widget_allocate(child_->gobj(), width, height, baseline, t);
}

void EffectBin::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (!child_) return;
    const Effect e = model_.current();
    // Drawn from 0.001 up: a view prewarmed at that opacity gets its pictures ready unseen.
    if (e.opacity < 0.001) return;
    // Below half a step of an 8-bit channel nothing shows: under cairo the child is snapshotted
    // (its pictures made) but not handed to the renderer, which would composite all of it for
    // nothing. GL's renderer is left to draw it: that uploads its textures ahead.
    const bool unseen = e.opacity < 0.5 / 255 && drawsWithCairo(gobj());
    GtkSnapshot* s = unseen ? gtk_snapshot_new() : snapshot->gobj();
    int pushes = 0;
    if (e.clipRadius >= 0) {
        GskRoundedRect clip;
        const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(get_width()), static_cast<float>(get_height()));
        const float r = static_cast<float>(e.clipRadius);
        const graphene_size_t corner = GRAPHENE_SIZE_INIT(r, r);
        gsk_rounded_rect_init(&clip, &bounds, &corner, &corner, &corner, &corner);
        gsk_rounded_rect_normalize(&clip);
        gtk_snapshot_push_rounded_clip(s, &clip);
        ++pushes;
    }
    if (e.opacity < 0.999) {
        gtk_snapshot_push_opacity(s, e.opacity);
        ++pushes;
    }
    // A blur too small to see is not drawn; blurs are compared in whole steps too small to see.
    const int scale = std::max(1, get_scale_factor());
    const double sigma = std::round(e.blur * scale / kBlurStep) * kBlurStep;
    if (sigma >= kInvisibleBlurSigma) {
        snapshotBlurred(s, sigma);
    } else {
        blurCache_.reset();
        gtk_widget_snapshot_child(gobj(), child_->gobj(), s);
    }
    while (pushes--) gtk_snapshot_pop(s);
    if (unseen)
        if (GskRenderNode* node = gtk_snapshot_free_to_node(s)) gsk_render_node_unref(node);
}

void EffectBin::snapshotBlurred(GtkSnapshot* snapshot, double sigma) {
    const int scale = std::max(1, get_scale_factor());
    GtkSnapshot* own = gtk_snapshot_new();
    gtk_widget_snapshot_child(gobj(), child_->gobj(), own);
    GskRenderNode* drawn = gtk_snapshot_free_to_node(own);
    if (!drawn) return;
    // The child's drawing within its placement (offset and scale): the drawing stays the same while
    // only the placement moves.
    GskRenderNode* content = drawn;
    GskTransform* placement = nullptr;
    if (gsk_render_node_get_node_type(drawn) == GSK_TRANSFORM_NODE) {
        content = gsk_transform_node_get_child(drawn);
        placement = gsk_transform_node_get_transform(drawn);
    }
    if (!blurCache_) blurCache_ = std::make_unique<BlurCache>(gobj());
    BlurCache& cache = *blurCache_;
    // Room for the widest blur of this change, so one picture serves the whole of it.
    const double room = std::ceil(3 * std::max(model_.current().blur, model_.target().blur)) + 1;
    bool ready = content == cache.content && scale == cache.scale && room <= cache.room;
    // On GL, rendered only once the child has drawn the same twice: a child redrawing every frame
    // would pay for the picture and the blur on top of its drawing. cairo's own blur is far stronger
    // than this one and moves in whole steps, and costs as much as this one there: a transition
    // would jump where the child stops redrawing, so on cairo every blurred frame is drawn here.
    if (!ready && (content == cache.seen || drawsWithCairo(gobj()))) ready = cache.render(content, scale, room);
    cache.see(content);
    if (!ready) {
        gtk_snapshot_push_blur(snapshot, blurNodeRadius(gobj(), sigma / scale));
        gtk_snapshot_append_node(snapshot, drawn);
        gtk_snapshot_pop(snapshot);
        gsk_render_node_unref(drawn);
        return;
    }
    gtk_snapshot_save(snapshot);
    if (placement) gtk_snapshot_transform(snapshot, placement);
    appendTexture(gobj(), snapshot, cache.blurred(sigma), cache.bounds);
    gtk_snapshot_restore(snapshot);
    gsk_render_node_unref(drawn);
}

}  // namespace velra
