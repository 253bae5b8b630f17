#include "ui/VelraPagePreviewImage.h"

#include <gdkmm/frameclock.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/viewport.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ui/EffectBin.h"
#include "ui/RendererCache.h"
#include "ui/VelraCanvasImageLevelCache.h"
#include "ui/VelraCanvasLayerImageView.h"

namespace velra {

struct VelraPagePreviewImage::State {
    explicit State(VelraCanvasImageLevelCache& cache) : imageLayerView(cache) {}
    VelraCanvasLayerImageView imageLayerView;
    ImageSource source;
    double radius = 0;
    // While drawn out of sight: the scrolling that may bring it into view.
    std::vector<sigc::connection> scrollWatches;
    // While its level is shown in a scrolled list: the scrolling that may take it out of view, when
    // the level and its texture go (the level cache keeps a bounded few for a quick return).
    std::vector<sigc::connection> leaveWatches;

    // Out of sight with no scrolling to wait for (a sheet sliding in moves the preview without
    // drawing it again): looked at again each frame until it comes into sight.
    guint sightTick = 0;

    // Until the first request: the frame clock's layout, after which a preview in sight that is
    // shown or being faded in asks for its level before it is first drawn.
    sigc::connection layoutWatch;
    bool requested = false;

    void stopWatchingScrolling() {
        for (auto& watch : scrollWatches) watch.disconnect();
        scrollWatches.clear();
    }
    void stopWatchingForLeaving() {
        for (auto& watch : leaveWatches) watch.disconnect();
        leaveWatches.clear();
    }
};

namespace {

// Whether any of the widget lies inside every clipping ancestor (scrolled viewports, hidden
// overflow, the window), each grown by `reach` times its own size on every side. A list draws all
// its rows, those scrolled out of sight included.
bool isInSight(Gtk::Widget& widget, double reach = 0) {
    for (Gtk::Widget* ancestor = widget.get_parent(); ancestor; ancestor = ancestor->get_parent()) {
        const bool clips = ancestor->get_overflow() == Gtk::Overflow::HIDDEN || !ancestor->get_parent() ||
                           dynamic_cast<Gtk::Viewport*>(ancestor) || dynamic_cast<Gtk::ScrolledWindow*>(ancestor);
        if (!clips) continue;
        graphene_rect_t r;
        if (!gtk_widget_compute_bounds(widget.gobj(), ancestor->gobj(), &r)) return false;
        const double w = ancestor->get_width(), h = ancestor->get_height();
        if (r.origin.x >= w * (1 + reach) || r.origin.y >= h * (1 + reach) || r.origin.x + r.size.width <= -w * reach ||
            r.origin.y + r.size.height <= -h * reach)
            return false;
    }
    return true;
}

// Whether no view above fades the widget out for good: every effect on the way to the window is
// shown or on its way in (one still at opacity 0 at the start of its fade-in counts as shown).
bool isShownOrShowing(Gtk::Widget& widget) {
    for (Gtk::Widget* w = &widget; w; w = w->get_parent()) {
        if (w->get_opacity() <= 0) return false;
        if (auto* bin = dynamic_cast<EffectBin*>(w); bin && bin->model().target().opacity < 0.001) return false;
    }
    return true;
}

// A software GL rasteriser compiles a shader variant the first time a kind of drawing reaches it,
// on the main thread, inside that frame: the first pictures a window shows (a texture scaled down
// under rounded corners, in a row fading in) would hold their frame up for it. Drawn once offscreen
// when the first picture joins a window, before it is drawn, the variants are ready when they are.
void warmPictureDrawing(Gtk::Widget& widget) {
    GtkNative* native = gtk_widget_get_native(widget.gobj());
    GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
    static const char* const kWarmed = "velra-picture-drawing-warmed";
    if (!renderer || GSK_IS_CAIRO_RENDERER(renderer) || g_object_get_data(G_OBJECT(renderer), kWarmed)) return;
    g_object_set_data(G_OBJECT(renderer), kWarmed, GINT_TO_POINTER(1));

    // A recent session's picture as a row shows it (a 256-pixel level in 171 x 90 under 16-point
    // corners): the rasteriser keys its variants on sizes (powers of two or not) and scaling too.
    constexpr int kWidth = 256, kHeight = 135;
    const std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * 4, 0x80);
    GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
    GdkTexture* texture = gdk_memory_texture_new(kWidth, kHeight, GDK_MEMORY_DEFAULT, bytes, kWidth * 4);
    g_bytes_unref(bytes);
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, 171, 90);
    GskRoundedRect corners;
    gsk_rounded_rect_init_from_rect(&corners, &area, 16);
    GskRenderNode* picture = gsk_texture_node_new(texture, &area);
    GskRenderNode* clipped = gsk_rounded_clip_node_new(picture, &corners);
    GskRenderNode* fading = gsk_opacity_node_new(clipped, 0.5f);
    GskRenderNode* both[] = {clipped, fading};
    GskRenderNode* drawing = gsk_container_node_new(both, 2);
    if (GdkTexture* drawn = gsk_renderer_render_texture(renderer, drawing, &area)) g_object_unref(drawn);
    // The container holds the others.
    for (GskRenderNode* node : {fading, clipped, picture}) gsk_render_node_unref(node);
    releaseRenderNodeAfterFrames(widget.gobj(), drawing);
    g_object_unref(texture);
}

}  // namespace

VelraPagePreviewImage::VelraPagePreviewImage() : VelraPagePreviewImage(VelraCanvasImageLevelCache::shared()) {}

VelraPagePreviewImage::VelraPagePreviewImage(VelraCanvasImageLevelCache& cache)
    : state_(std::make_unique<State>(cache)) {
    set_can_target(false);
    state_->imageLayerView.set_parent(*this);
    // A picture fading in would otherwise ask for its level only in its first frame drawn with
    // some opacity, and show it a frame later; on a slow frame that is a long while.
    signal_map().connect([this] {
        if (state_->requested || state_->layoutWatch.connected()) return;
        if (auto clock = get_frame_clock())
            state_->layoutWatch = clock->signal_layout().connect([this] { requestBeforeFirstDraw(); });
    });
    signal_unmap().connect([this] { state_->layoutWatch.disconnect(); });
    signal_realize().connect([this] { warmPictureDrawing(*this); });
    // The picture goes while the widget is disposed: a managed preview's destructor runs while GTK
    // finalizes it, after GTK has found the picture still its child.
    destroyed_ = signal_destroy().connect([this] { release(); });
}

void VelraPagePreviewImage::requestBeforeFirstDraw() {
    const int width = get_width(), height = get_height();
    if (state_->requested || state_->source.empty() || width <= 0 || height <= 0) return;
    if (!isInSight(*this) || !isShownOrShowing(*this)) return;
    requestLevel(width, height);
}

void VelraPagePreviewImage::requestLevel(int width, int height) {
    state_->requested = true;
    state_->layoutWatch.disconnect();
    state_->imageLayerView.updateImage("", state_->source, {double(width), double(height)}, 1);
}

VelraPagePreviewImage::~VelraPagePreviewImage() {
    // A preview deleted by its owner is disposed after this, when the state is gone.
    destroyed_.disconnect();
    release();
}

void VelraPagePreviewImage::release() {
    state_->stopWatchingScrolling();
    state_->stopWatchingForLeaving();
    state_->layoutWatch.disconnect();
    if (state_->sightTick) remove_tick_callback(state_->sightTick);
    state_->sightTick = 0;
    if (state_->imageLayerView.get_parent() == this) state_->imageLayerView.unparent();
}

void VelraPagePreviewImage::setSource(ImageSource source) {
    if (source == state_->source) return;
    state_->source = std::move(source);
    queue_draw();
}

const ImageSource& VelraPagePreviewImage::source() const { return state_->source; }

void VelraPagePreviewImage::setCornerRadius(double radius) {
    state_->radius = std::max(0.0, radius);
    queue_draw();
}

bool VelraPagePreviewImage::isShowingLevel() const { return state_->imageLayerView.isShowingLevel(); }

const VelraCanvasLayerImageView& VelraPagePreviewImage::imageLayerView() const { return state_->imageLayerView; }

Gtk::SizeRequestMode VelraPagePreviewImage::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void VelraPagePreviewImage::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                          int& naturalBaseline) const {
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

void VelraPagePreviewImage::size_allocate_vfunc(int width, int height, int baseline) {
    state_->imageLayerView.size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
}

void VelraPagePreviewImage::watchForLeavingSight() {
    if (!state_->leaveWatches.empty()) return;
    for (Gtk::Widget* ancestor = get_parent(); ancestor; ancestor = ancestor->get_parent())
        if (auto* scrolled = dynamic_cast<Gtk::ScrolledWindow*>(ancestor))
            for (const auto& adjustment : {scrolled->get_vadjustment(), scrolled->get_hadjustment()})
                state_->leaveWatches.push_back(adjustment->signal_value_changed().connect([this] {
                    // Kept while within a view's size of sight: scrolling back and forth, or a list
                    // that opens and settles, shows it again without a new upload.
                    if (isInSight(*this, 1)) return;
                    state_->stopWatchingForLeaving();
                    releaseLevel();
                }));
}

void VelraPagePreviewImage::releaseLevel() {
    // The drawn node holds the texture: drawn again (empty, out of sight) it lets go of it, and the
    // next draw in sight asks for the level again.
    state_->requested = false;
    state_->imageLayerView.updateImage("", ImageSource(), {}, 1);
    queue_draw();
}

void VelraPagePreviewImage::watchForSight() {
    state_->sightTick = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        if (!isInSight(*this)) return true;
        state_->sightTick = 0;
        queue_draw();
        return false;
    });
}

void VelraPagePreviewImage::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const int width = get_width(), height = get_height();
    if (width <= 0 || height <= 0) return;
    // Asked for here, when drawn in sight, so rows scrolled out of sight decode nothing. Scrolling
    // moves a drawn row without drawing it again: out of sight, it waits for the scrolling instead.
    if (isInSight(*this)) {
        state_->stopWatchingScrolling();
        requestLevel(width, height);
        watchForLeavingSight();
    } else if (state_->scrollWatches.empty() && !state_->sightTick && !state_->source.empty()) {
        for (Gtk::Widget* ancestor = get_parent(); ancestor; ancestor = ancestor->get_parent())
            if (auto* scrolled = dynamic_cast<Gtk::ScrolledWindow*>(ancestor))
                for (const auto& adjustment : {scrolled->get_vadjustment(), scrolled->get_hadjustment()})
                    state_->scrollWatches.push_back(adjustment->signal_value_changed().connect([this] { queue_draw(); }));
        if (state_->scrollWatches.empty()) watchForSight();
    }
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
    GskRoundedRect clip;
    gsk_rounded_rect_init_from_rect(&clip, &bounds, float(state_->radius));
    gtk_snapshot_push_rounded_clip(snapshot->gobj(), &clip);
    snapshot_child(state_->imageLayerView, snapshot);
    gtk_snapshot_pop(snapshot->gobj());
}

}  // namespace velra
