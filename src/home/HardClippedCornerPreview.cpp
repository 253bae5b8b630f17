/*
 * Draws a picture at a given width behind a mask that rounds its top-left corner, and fades from
 * one picture to the next. The model stores picture, radius and width and classifies each update;
 * the renderer turns that answer into a fade, and the widget turns it into redraws. Scaling waits
 * for the draw, where view size and device scale are known, and its result is cached. During a
 * fade two crops can be held, and a draw after the fade frees the old one.
 */
#include "home/HardClippedCornerPreview.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "ui/RendererCache.h"
#include "ui/ImageResampling.h"

namespace velra {

namespace {
constexpr double kChangeTolerance = 0.001;
}

// ---- Model ----

HardClippedCornerPreviewModel::Change HardClippedCornerPreviewModel::update(ImageRef image, double cornerRadius,
                                                                            double renderedWidth) {
    // Null after null does not count as the same picture, so it gives newImage; null after a
    // picture gives crossfade, which fades the old one out to nothing.
    const bool sameImage = image_ && image == image_;
    const bool hadImage = image_ != nullptr;
    const bool radiusChanged = std::abs(cornerRadius - cornerRadius_) > kChangeTolerance;
    const bool widthChanged = std::abs(renderedWidth - renderedWidth_) > kChangeTolerance;
    image_ = std::move(image);
    cornerRadius_ = cornerRadius;
    renderedWidth_ = renderedWidth;
    if (sameImage) return radiusChanged || widthChanged ? Change::relayout : Change::none;
    return hadImage ? Change::crossfade : Change::newImage;
}

Rect HardClippedCornerPreviewModel::imageFrame(Size size) const {
    const double iw = image_ ? image_->pointSize().width : 0;
    const double ih = image_ ? image_->pointSize().height : 0;
    const double w = renderedWidth_;
    // The height keeps the picture's proportions: 2000 x 1000 points at width 1450 gives 725.
    // Without a usable width the frame is square.
    const double h = w * (iw > 0 ? ih / iw : 1);
    const double x = size.width <= w ? 0 : (size.width - w) / 2;
    return {x, 0, w, h};
}

double HardClippedCornerPreviewModel::maskRadius(Size size) const {
    // The inner max keeps the upper bound from going below 0, which std::clamp requires. In a 300
    // x 100 view a radius of 80 becomes 50.
    return std::clamp(cornerRadius_, 0.0, std::max(0.0, std::min(size.width, size.height) / 2));
}

Rect HardClippedCornerPreviewModel::visibleSourceRect(Size size) const {
    if (!image_) return {};
    const Rect frame = imageFrame(size);
    const double x0 = std::max(0.0, frame.x), y0 = 0;
    const double x1 = std::min(size.width, frame.x + frame.width), y1 = std::min(size.height, frame.height);
    if (x1 <= x0 || y1 <= y0 || frame.width <= 0) return {};
    // One factor serves both axes because the frame keeps the picture's proportions. A picture
    // 2900 pixels wide drawn at 1450 gives 2, so a 300 x 200 view shows 600 x 400 source pixels.
    const double k = image_->pixelWidth() / frame.width;  // source pixels per preview point
    return {(x0 - frame.x) * k, y0 * k, (x1 - x0) * k, (y1 - y0) * k};
}

void HardClippedCornerPreviewModel::addMaskPath(cairo_t* cr, Size size, double r) {
    // The corner is a quadratic from (r, 0) to (0, r) around (0, 0), written as
    // the cubic it equals.
    cairo_move_to(cr, 0, size.height);
    cairo_line_to(cr, size.width, size.height);
    cairo_line_to(cr, size.width, 0);
    cairo_line_to(cr, r, 0);
    // Each cubic control point lies two thirds of the way from its end point to the corner, hence
    // r / 3: for r = 12 they are (4, 0) and (0, 4).
    cairo_curve_to(cr, r / 3, 0, 0, r / 3, 0, r);
    cairo_close_path(cr);
}

// ---- Renderer ----

HardClippedCornerPreviewRenderer::~HardClippedCornerPreviewRenderer() {
    release(current_);
    release(previous_);
}

void HardClippedCornerPreviewRenderer::release(Crop& crop) {
    // The surface goes first, since it reads the memory that crop.pixels keeps alive until the
    // reset below.
    if (crop.surface) cairo_surface_destroy(crop.surface);
    crop = Crop{};
}

HardClippedCornerPreviewModel::Change HardClippedCornerPreviewRenderer::update(ImageRef image, double cornerRadius,
                                                                               double renderedWidth) {
    // Taken before the model overwrites its picture; a crossfade needs it to rebuild the old crop
    // if the view changes size meanwhile.
    ImageRef before = model_.image();
    const auto change = model_.update(std::move(image), cornerRadius, renderedWidth);
    if (change == HardClippedCornerPreviewModel::Change::newImage) crossfade_.set(1);
    if (change == HardClippedCornerPreviewModel::Change::crossfade) {
        // The old crop stays on screen under the new one until the fade ends.
        release(previous_);
        // previous_ was just emptied, so the swap also leaves current_ empty, and the next draw
        // builds the new picture's crop. An update in the middle of a fade drops the older of the
        // two pictures.
        std::swap(previous_, current_);
        previousImage_ = std::move(before);
        crossfade_.set(0);
        crossfade_.animateTo(1, Animation::easeInOut(crossfadeDuration));
    }
    return change;
}

void HardClippedCornerPreviewRenderer::ensureCrop(Crop& crop, const ImageRef& source, Size size, int deviceScale) {
    // The radius is not part of this key, because it only affects the mask.
    if (crop.source == source && crop.size == size && crop.deviceScale == deviceScale &&
        crop.renderedWidth == model_.renderedWidth())
        return;
    release(crop);
    // The key is stored before the early returns below, so a picture that yields no crop is not
    // tried again on every draw.
    crop.source = source;
    crop.size = size;
    crop.deviceScale = deviceScale;
    crop.renderedWidth = model_.renderedWidth();
    if (!source) return;
    // The crop follows the picture it was made for, also while that picture fades
    // out.
    HardClippedCornerPreviewModel framing;
    framing.update(source, model_.cornerRadius(), model_.renderedWidth());
    const Rect from = framing.visibleSourceRect(size);
    if (from.width <= 0 || from.height <= 0) return;
    const Rect frame = framing.imageFrame(size);
    const double x0 = std::max(0.0, frame.x);
    crop.frame = {x0, 0, std::min(size.width, frame.x + frame.width) - x0, std::min(size.height, frame.height)};
    // Whole pixels, at least one: 300.4 points at scale 2 become 601.
    const int pw = std::max(1, int(std::lround(crop.frame.width * deviceScale)));
    const int ph = std::max(1, int(std::lround(crop.frame.height * deviceScale)));
    crop.pixels = resampleImage(*source, from, pw, ph);
    if (!crop.pixels) return;
    ++cropCount_;
    // The surface borrows these bytes without copying them. The const_cast holds only as long as
    // the surface is used as a source and never drawn into.
    crop.surface = cairo_image_surface_create_for_data(const_cast<unsigned char*>(crop.pixels->bytes()),
                                                       CAIRO_FORMAT_ARGB32, pw, ph, crop.pixels->stride());
}

void HardClippedCornerPreviewRenderer::paintCrop(cairo_t* cr, const Crop& crop, double alpha) {
    if (!crop.surface || alpha <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, crop.frame.x, crop.frame.y);
    // Maps the rounded pixel size back onto the exact frame, so 601 pixels still cover 300.4
    // points.
    cairo_scale(cr, crop.frame.width / cairo_image_surface_get_width(crop.surface),
                crop.frame.height / cairo_image_surface_get_height(crop.surface));
    cairo_set_source_surface(cr, crop.surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

void HardClippedCornerPreviewRenderer::draw(cairo_t* cr, Size size, int deviceScale) {
    ensureCrop(current_, model_.image(), size, deviceScale);
    const double t = crossfade_.value();
    if (t < 1) {
        ensureCrop(previous_, previousImage_, size, deviceScale);
    } else if (previous_.source) {
        // Reached on a draw after the fade has ended; frees the old crop and the picture behind
        // it.
        release(previous_);
        previousImage_.reset();
    }
    cairo_save(cr);
    HardClippedCornerPreviewModel::addMaskPath(cr, size, model_.maskRadius(size));
    cairo_clip(cr);
    if (t < 1) paintCrop(cr, previous_, 1 - t);
    paintCrop(cr, current_, t);
    cairo_restore(cr);
}

// ---- Widget ----

HardClippedCornerPreview::HardClippedCornerPreview()
    : Glib::ObjectBase("HardClippedCornerPreview"), ticker_(*this, [this] { return renderer_.isAnimating(); }) {
    // Pointer input passes through to whatever lies beneath.
    set_can_target(false);
    set_overflow(Gtk::Overflow::HIDDEN);
}

HardClippedCornerPreview::~HardClippedCornerPreview() = default;

void HardClippedCornerPreview::update(ImageRef image, double cornerRadius, double renderedWidth) {
    const auto change = renderer_.update(std::move(image), cornerRadius, renderedWidth);
    if (change == HardClippedCornerPreviewModel::Change::none) return;
    // A fade needs repeated frames; the other changes are done with the single redraw below.
    if (change == HardClippedCornerPreviewModel::Change::crossfade) ticker_.kick();
    queue_draw();
}

Gtk::SizeRequestMode HardClippedCornerPreview::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void HardClippedCornerPreview::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                             int& naturalBaseline) const {
    // Asks for no space of its own, so a large picture never widens the layout; the size drawn is
    // whatever the parent allocates. A baseline of -1 means none.
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

void HardClippedCornerPreview::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const Size size{double(get_width()), double(get_height())};
    if (size.width <= 0 || size.height <= 0) return;
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0.f, 0.f, float(size.width), float(size.height));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
    renderer_.draw(cr, size, std::max(1, get_scale_factor()));
    cairo_destroy(cr);
}

}  // namespace velra
