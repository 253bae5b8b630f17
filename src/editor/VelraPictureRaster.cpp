#include "editor/VelraPictureRaster.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/BackgroundWork.h"
#include "ui/VelraCanvasImageLevelCache.h"
#include "ui/RendererCache.h"
#include "ui/RenderGuards.h"
#include "ui/VelraCanvasLayerImageView.h"
#include "ui/VelraShape.h"

namespace velra {

namespace {

const cairo_user_data_key_t kPixelsKey{};

// A cairo surface reading the bitmap's pixels in place, keeping them alive as long as it lives.
cairo_surface_t* surfaceOver(const ImageRef& image) {
    cairo_surface_t* surface = cairo_image_surface_create_for_data(const_cast<unsigned char*>(image->bytes()),
                                                                   CAIRO_FORMAT_ARGB32, image->pixelWidth(),
                                                                   image->pixelHeight(), image->stride());
    cairo_surface_set_user_data(surface, &kPixelsKey, new ImageRef(image),
                                +[](void* data) { delete static_cast<ImageRef*>(data); });
    return surface;
}

// `source` (a level) aspect-filled over `frame`, with circular corners of `radius`: the rounded
// clip the picture had when it was drawn from its level.
void paintFilled(cairo_t* cr, cairo_surface_t* source, const Rect& frame, double radius, cairo_filter_t filter,
                 double opacity = 1) {
    VelraShape::roundedRectangle(radius, false).addPath(cr, frame);
    cairo_clip(cr);
    const double lw = cairo_image_surface_get_width(source), lh = cairo_image_surface_get_height(source);
    const double fill = std::max(frame.width / lw, frame.height / lh);
    cairo_translate(cr, frame.x + (frame.width - lw * fill) / 2, frame.y + (frame.height - lh * fill) / 2);
    cairo_scale(cr, fill, fill);
    setUnchangingSource(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), filter);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr, opacity);
}

}  // namespace

VelraPictureRaster::VelraPictureRaster(Gtk::Widget& owner) : owner_(owner) {}

VelraPictureRaster::~VelraPictureRaster() {
    if (made_ && made_->surface) cairo_surface_destroy(made_->surface);
    forgetLevel();
}

const ImageRef& VelraPictureRaster::bitmap() const {
    static const ImageRef none;
    return made_ ? made_->pixels : none;
}

ImageRef VelraPictureRaster::render(const ImageRef& level, int width, int height, double radius) {
    return render(level, width, height, radius, Rect{0, 0, double(width), double(height)});
}

ImageRef VelraPictureRaster::render(const ImageRef& level, int width, int height, double radius, const Rect& crop) {
    const int cw = int(crop.width), ch = int(crop.height);
    if (!level || width <= 0 || height <= 0 || cw <= 0 || ch <= 0) return nullptr;
    std::vector<std::uint32_t> pixels(std::size_t(cw) * std::size_t(ch), 0);
    cairo_surface_t* target = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                  CAIRO_FORMAT_ARGB32, cw, ch, cw * 4);
    cairo_surface_t* source = cairo_image_surface_create_for_data(const_cast<unsigned char*>(level->bytes()),
                                                                  CAIRO_FORMAT_ARGB32, level->pixelWidth(),
                                                                  level->pixelHeight(), level->stride());
    cairo_t* cr = cairo_create(target);
    paintFilled(cr, source, Rect{-crop.x, -crop.y, double(width), double(height)}, radius, CAIRO_FILTER_GOOD);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_destroy(source);
    cairo_surface_finish(target);
    cairo_surface_destroy(target);
    return ok ? Image::fromPixels(cw, ch, std::move(pixels)) : nullptr;
}

bool VelraPictureRaster::draw(GtkSnapshot* snapshot, const std::string& picture, const ImageRef& level,
                                const Rect& frame, double radius, double opacity, std::optional<Rect> visible) {
    covered_ = {};
    if (!level || !isDrawable(frame)) return false;
    opacity = std::clamp(opacity, 0.0, 1.0);
    const int scale = std::max(1, owner_.get_scale_factor());
    Request request{picture, level, level.get(), int(std::lround(frame.width * scale)),
                    int(std::lround(frame.height * scale)), radius * scale};
    if (request.width <= 0 || request.height <= 0) return false;
    request.cropWidth = request.width;
    request.cropHeight = request.height;
    // On whole device pixels, so that a bitmap of the size is copied, never resampled.
    const Rect placed{std::round(frame.x * scale) / scale, std::round(frame.y * scale) / scale,
                      double(request.width) / scale, double(request.height) / scale};
    const bool cairo = drawsWithCairo(owner_.gobj());
    // In part only under cairo, which scales a level on the processor each frame; GL draws the
    // level's tiles on screen as cheaply.
    const bool inPart = visible && cairo &&
                        (placed.width > 1.5 * visible->width || placed.height > 1.5 * visible->height);
    if (!inPart) {
        visible.reset();
        want(std::move(request));
    } else {
        const Rect onScreen = placed.intersection(*visible);
        if (onScreen.isEmpty()) return true;
        const Rect inView{std::floor((onScreen.x - placed.x) * scale), std::floor((onScreen.y - placed.y) * scale),
                          0, 0};
        const Rect pixels{inView.x, inView.y,
                          std::min(double(request.width), std::ceil((onScreen.maxX() - placed.x) * scale)) - inView.x,
                          std::min(double(request.height), std::ceil((onScreen.maxY() - placed.y) * scale)) - inView.y};
        wantPart(std::move(request), pixels, Rect{0, 0, visible->width * scale, visible->height * scale});
    }
    if (made_ && made_->request.picture == picture) {
        forgetLevel();
        if (opacity > 0) drawMade(snapshot, placed, opacity, visible);
        return true;
    }
    if (!cairo || inPart) return false;
    covered_ = placed;
    if (opacity > 0) drawLevel(snapshot, level, placed, radius, opacity);
    return true;
}

Glib::RefPtr<Gdk::Texture> VelraPictureRaster::uploadedBitmap(const std::string& picture) const {
    if (!made_ || made_->request.picture != picture || !made_->texture) return {};
    const Request& r = made_->request;
    // Only a bitmap of the whole picture stands for it.
    if (r.cropX != 0 || r.cropY != 0 || r.cropWidth != r.width || r.cropHeight != r.height) return {};
    return made_->texture;
}

void VelraPictureRaster::wantPart(Request request, const Rect& inView, const Rect& canvasPixels) {
    // A quarter of the view beyond it on every side: a pan goes that far before the part is made
    // again, and the part costs about twice the view's pixels.
    const double mx = std::max(64.0, std::round(canvasPixels.width / 4));
    const double my = std::max(64.0, std::round(canvasPixels.height / 4));
    const Rect page{0, 0, double(request.width), double(request.height)};
    const auto around = [&](double fx, double fy) {
        const Rect grown = inView.insetBy(-fx, -fy).intersection(page);
        return Rect{std::floor(grown.x), std::floor(grown.y), std::ceil(grown.maxX()) - std::floor(grown.x),
                    std::ceil(grown.maxY()) - std::floor(grown.y)};
    };
    // A part does while half its margin still lies ahead wherever the page goes on.
    const Rect needed = around(mx / 2, my / 2);
    const auto usable = [&](const Request& r) {
        const Rect crop{double(r.cropX), double(r.cropY), double(r.cropWidth), double(r.cropHeight)};
        return r.sameBitmapAs(request) && crop.x <= needed.x && crop.y <= needed.y && crop.maxX() >= needed.maxX() &&
               crop.maxY() >= needed.maxY();
    };
    if (usable(wanted_)) return;  // made, or on its way
    if (made_ && usable(made_->request)) {
        wanted_ = made_->request;
        settle_.cancel();
        return;
    }
    const Rect crop = around(mx, my);
    request.cropX = int(crop.x);
    request.cropY = int(crop.y);
    request.cropWidth = int(crop.width);
    request.cropHeight = int(crop.height);
    if (!made_ || !made_->request.sameBitmapAs(request)) {
        want(std::move(request));  // the size changes: made once it holds
        return;
    }
    // A pan at the same size nears the part's edge: the next part is wanted at once.
    settle_.cancel();
    wanted_ = std::move(request);
    requestBitmap();
}

void VelraPictureRaster::drawLevel(GtkSnapshot* snapshot, const ImageRef& level, const Rect& placed, double radius,
                                   double opacity) {
    // Under cairo the image view's texture would be copied out whole and scaled with the costly
    // filter (tens of milliseconds for a screenshot's level); until the bitmap comes, the level is
    // stretched as a bitmap is while the size changes.
    if (level != shownLevel_) {
        forgetLevel();
        shownLevel_ = level;
        levelSurface_ = surfaceOver(level);
    }
    const graphene_rect_t bounds =
        GRAPHENE_RECT_INIT(float(placed.x), float(placed.y), float(placed.width), float(placed.height));
    cairo_t* cr = appendCairo(GTK_WIDGET(owner_.gobj()), snapshot, &bounds);
    paintFilled(cr, levelSurface_, placed, radius, CAIRO_FILTER_BILINEAR, opacity);
    cairo_destroy(cr);
}

void VelraPictureRaster::forgetLevel() {
    if (levelSurface_) cairo_surface_destroy(levelSurface_);
    levelSurface_ = nullptr;
    shownLevel_ = nullptr;
}

void VelraPictureRaster::want(Request request) {
    if (request == wanted_) return;
    const bool samePicture = made_ && made_->request.picture == request.picture;
    wanted_ = std::move(request);
    if (!samePicture)
        requestBitmap();  // nothing of this picture to stretch meanwhile
    else if (made_->request == wanted_)
        settle_.cancel();
    else
        settle_ = Scheduler::main().schedule(kSettleSeconds, [this] { requestBitmap(); });
}

void VelraPictureRaster::requestBitmap() {
    settle_.cancel();
    if ((made_ && made_->request == wanted_) || !wanted_.level || wanted_.width <= 0 || wanted_.height <= 0) return;
    if (working_) {
        askedAgain_ = true;
        return;
    }
    working_ = true;
    // One bitmap at a time for every picture, on a worker behind the main thread.
    static auto* queue = new SerialWorkQueue;  // kept for the life of the process
    queue->run(
        [request = wanted_] {
            yieldToTheMainThread();
            return render(request.level, request.width, request.height, request.radius,
                          Rect{double(request.cropX), double(request.cropY), double(request.cropWidth),
                               double(request.cropHeight)});
        },
        [this, alive = lifetime_.token(), request = wanted_](ImageRef pixels) {
            if (alive) accept(request, std::move(pixels));
        });
}

void VelraPictureRaster::accept(Request request, ImageRef pixels) {
    working_ = false;
    // A bitmap of the size wanted is not replaced by one of another size made before.
    const bool keepMade = made_ && made_->request.sameBitmapAs(wanted_) && !request.sameBitmapAs(wanted_);
    if (pixels && request.picture == wanted_.picture && !keepMade) {
        if (made_ && made_->surface) cairo_surface_destroy(made_->surface);
        request.level.reset();
        made_ = Made{std::move(request), std::move(pixels), {}, nullptr};
        if (made_->request == wanted_) wanted_.level.reset();
        owner_.queue_draw();
    }
    if (std::exchange(askedAgain_, false)) requestBitmap();
}

void VelraPictureRaster::drawMade(GtkSnapshot* snapshot, const Rect& placed, double opacity,
                                  const std::optional<Rect>& visible) {
    Made& made = *made_;
    const Request& r = made.request;
    // The part made, where it lies on the page drawn now (stretched when the size differs).
    const double sx = placed.width / r.width, sy = placed.height / r.height;
    const Rect part{placed.x + r.cropX * sx, placed.y + r.cropY * sy, r.cropWidth * sx, r.cropHeight * sy};
    covered_ = part.intersection(placed);
    const Rect shown = visible ? part.intersection(*visible) : part;
    if (shown.isEmpty()) return;
    const graphene_rect_t bounds =
        GRAPHENE_RECT_INIT(float(part.x), float(part.y), float(part.width), float(part.height));
    if (!drawsWithCairo(owner_.gobj())) {
        // GL keeps the uploaded texture for as long as the texture lives.
        if (!made.texture) made.texture = textureOf(made.pixels);
        // Over the texture alone GL fades it as it draws it, with no offscreen pass.
        gtk_snapshot_push_opacity(snapshot, opacity);
        gtk_snapshot_append_texture(snapshot, made.texture->gobj(), &bounds);
        gtk_snapshot_pop(snapshot);
        return;
    }
    // Under cairo a texture is copied out whole every frame and scaled with the costly filter; a
    // surface over the pixels is read in place, only where it is on screen. Bilinear while the
    // size changes: the nearest pixel saves well under a millisecond and makes a screenshot's text
    // crawl during the move.
    if (!made.surface) made.surface = surfaceOver(made.pixels);
    const graphene_rect_t nodeBounds =
        GRAPHENE_RECT_INIT(float(shown.x), float(shown.y), float(shown.width), float(shown.height));
    cairo_t* cr = appendCairo(GTK_WIDGET(owner_.gobj()), snapshot, &nodeBounds);
    cairo_rectangle(cr, shown.x, shown.y, shown.width, shown.height);
    cairo_clip(cr);
    cairo_translate(cr, part.x, part.y);
    cairo_scale(cr, part.width / made.pixels->pixelWidth(), part.height / made.pixels->pixelHeight());
    setUnchangingSource(cr, made.surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint_with_alpha(cr, opacity);
    cairo_destroy(cr);
}

}  // namespace velra
