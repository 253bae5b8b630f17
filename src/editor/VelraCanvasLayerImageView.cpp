/*
 * Shows a picture from the level cache, scaled to cover the widget's bounds. updateImage turns
 * owner, picture, size, zoom and display scale into a key and asks the cache; its immediate answer
 * and the later delivery through applyDeliveredLevel both go to show, which swaps the texture that
 * snapshot_vfunc paints. requestKey_ names the latest request and shownKey_ the one the shown
 * bitmap satisfies, so a late delivery for an older key is dropped.
 */
#include "editor/VelraCanvasLayerImageView.h"

#include <gdkmm/display.h>
#include <gdkmm/monitor.h>
#include <gtkmm/snapshot.h>

#include <algorithm>

#include "ui/AssetCatalog.h"

namespace velra {

namespace {

// The application icon a picture that cannot be decoded shows instead. Until the asset is in the
// resource bundle, hasAsset() is false and such a picture shows nothing.
constexpr const char* kFallbackAsset = "velra-app-icon";

}  // namespace

Glib::RefPtr<Gdk::Texture> textureOf(const ImageRef& image) {
    if (!image) return {};
    // This heap copy of the reference owns the pixels for GLib: the free function deletes it when
    // the last user of the bytes lets go, so they outlive the caller's ImageRef. The length is
    // stride times rows, such as 400 × 50 = 20000 bytes.
    auto* keep = new ImageRef(image);
    GBytes* bytes = g_bytes_new_with_free_func(
        image->bytes(), static_cast<gsize>(image->stride()) * image->pixelHeight(),
        +[](gpointer data) { delete static_cast<ImageRef*>(data); }, keep);
    GdkTexture* texture =
        gdk_memory_texture_new(image->pixelWidth(), image->pixelHeight(), GDK_MEMORY_DEFAULT, bytes, image->stride());
    // The texture holds its own reference to the bytes, so this one is given up; the wrapper then
    // takes over the texture's reference.
    g_bytes_unref(bytes);
    return Glib::wrap(texture);
}

int levelDisplayScale(const Gtk::Widget& widget) {
    if (widget.get_native()) return std::max(1, widget.get_scale_factor());
    if (auto display = Gdk::Display::get_default()) {
        auto monitors = display->get_monitors();
        if (monitors && monitors->get_n_items() > 0)
            if (auto monitor = std::dynamic_pointer_cast<Gdk::Monitor>(monitors->get_object(0)))
                return std::max(1, monitor->get_scale_factor());
    }
    return 2;
}

VelraCanvasLayerImageView::VelraCanvasLayerImageView(VelraCanvasImageLevelCache& cache) : cache_(cache) {
    // Clicks and gestures belong to the views around it.
    set_can_target(false);
    set_overflow(Gtk::Overflow::HIDDEN);
}

VelraCanvasLayerImageView::~VelraCanvasLayerImageView() = default;

void VelraCanvasLayerImageView::updateImage(const std::string& itemID, const ImageSource& source, Size logicalSize,
                                            double zoom) {
    if (source.empty()) {
        if (requestKey_.empty() && !shownImage_) return;
        requestKey_.clear();
        shownKey_.clear();
        failed_ = false;
        show(nullptr, "");
        return;
    }
    const int longSide = std::max(source.pixelWidth(), source.pixelHeight());
    const int pixelSize =
        VelraCanvasImageLevelCache::levelPixelSize(levelDisplayScale(*this), logicalSize, zoom, longSide);
    // A zoom change that still yields the same pixelSize gives the same key and ends at the next
    // check, without a new request.
    const std::string key = VelraCanvasImageLevelCache::requestKey(itemID, source.generation(), pixelSize);
    if (key == requestKey_) return;
    // The request is recorded before the cache is asked, so a delivery is judged against it
    // however soon it comes.
    requestKey_ = key;
    requestedPicture_ = source.generation();
    requestedFile_ = !source.image();
    failed_ = false;
    ImageRef now = cache_.levelImage(key, source, pixelSize,
                                     [this, alive = lifetime_.token()](const std::string& delivered, const ImageRef& level) {
                                         // The cache may deliver after the view is gone, so the
                                         // token is tested before any member is touched.
                                         if (alive) applyDeliveredLevel(delivered, level);
                                     });
    const bool final = !cache_.isPending(key);
    if (now)
        show(now, final ? key : "");
    else if (shownPicture_ != source.generation())
        show(nullptr, "");  // another picture's level is never shown in the meantime
}

void VelraCanvasLayerImageView::applyDeliveredLevel(const std::string& key, const ImageRef& level) {
    if (key != requestKey_) return;
    if (level) {
        show(level, key);
    } else if (requestedFile_) {
        failed_ = true;
        show(nullptr, "");
    } else {
        shownKey_ = key;  // the bitmap already shown is all there is
    }
}

void VelraCanvasLayerImageView::show(ImageRef image, const std::string& key) {
    shownKey_ = key;
    if (image == shownImage_) return;
    shownImage_ = std::move(image);
    // Callers pass a bitmap of the latest request, so requestedPicture_ is its generation; 0 goes
    // with no bitmap.
    shownPicture_ = shownImage_ ? requestedPicture_ : 0;
    texture_ = textureOf(shownImage_);
    queue_draw();
}

Gtk::SizeRequestMode VelraCanvasLayerImageView::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void VelraCanvasLayerImageView::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                              int& naturalBaseline) const {
    // Asks for no space, so the parent's allocation alone decides the size and a large picture
    // cannot push the layout.
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

void VelraCanvasLayerImageView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const int width = get_width(), height = get_height();
    if (width <= 0 || height <= 0) return;
    Glib::RefPtr<Gdk::Texture> texture = texture_;
    // The icon is asked for in device pixels of the longer side: 80 × 60 at scale 2 asks for 160.
    if (failed_ && AssetCatalog::shared().hasAsset(kFallbackAsset))
        texture = AssetCatalog::shared().asset(kFallbackAsset, std::max(width, height) * levelDisplayScale(*this));
    if (!texture) return;
    // Aspect fill: the picture covers the bounds, its overflow cut off by the clip.
    const double iw = texture->get_width(), ih = texture->get_height();
    // The larger ratio covers both sides: a 200 × 100 texture in a 100 × 100 widget has ratios 0.5
    // and 1, so it is drawn 200 wide from x = -50.
    const double fill = std::max(width / iw, height / ih);
    const double dw = iw * fill, dh = ih * fill;
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
    gtk_snapshot_push_clip(snapshot->gobj(), &bounds);
    graphene_rect_t placed = GRAPHENE_RECT_INIT(float((width - dw) / 2), float((height - dh) / 2), float(dw), float(dh));
    gtk_snapshot_append_texture(snapshot->gobj(), texture->gobj(), &placed);
    gtk_snapshot_pop(snapshot->gobj());
}

}  // namespace velra
