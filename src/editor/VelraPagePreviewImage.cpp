#include "editor/VelraPagePreviewImage.h"

#include <gtkmm/snapshot.h>

#include <algorithm>
#include <cmath>

#include "core/BackgroundWork.h"
#include "core/Task.h"
#include "ui/ImageResampling.h"

namespace velra {

namespace {

Glib::RefPtr<Gdk::Texture> textureOf(const ImageRef& image) {
    if (!image) return {};
    // The texture reads the pixels in place and keeps them alive.
    auto* keep = new ImageRef(image);
    GBytes* bytes = g_bytes_new_with_free_func(
        image->bytes(), static_cast<gsize>(image->stride()) * image->pixelHeight(),
        +[](gpointer data) { delete static_cast<ImageRef*>(data); }, keep);
    GdkTexture* texture =
        gdk_memory_texture_new(image->pixelWidth(), image->pixelHeight(), GDK_MEMORY_DEFAULT, bytes, image->stride());
    g_bytes_unref(bytes);
    return Glib::wrap(texture);
}

// The source scaled so it covers width × height pixels, no larger than the source itself.
ImageRef levelOf(const ImageSource& source, int width, int height) {
    ImageRef image = source.image();
    if (!image && source.file()) image = codec::decodeFile(*source.file());
    if (!image) return nullptr;
    const double cover = std::max(double(width) / image->pixelWidth(), double(height) / image->pixelHeight());
    if (cover >= 1) return image;
    const int w = std::max(1, int(std::ceil(image->pixelWidth() * cover)));
    const int h = std::max(1, int(std::ceil(image->pixelHeight() * cover)));
    return resampleImage(*image, {0, 0, double(image->pixelWidth()), double(image->pixelHeight())}, w, h);
}

}  // namespace

struct VelraPagePreviewImage::State {
    ImageSource source;
    double radius = 0;
    Glib::RefPtr<Gdk::Texture> texture;
    std::uint64_t textureGeneration = 0;
    int textureWidth = 0, textureHeight = 0;  // the pixel size asked for
    bool requested = false;
    bool failed = false;
    Lifetime lifetime;
};

VelraPagePreviewImage::VelraPagePreviewImage() : state_(std::make_unique<State>()) { set_overflow(Gtk::Overflow::HIDDEN); }

VelraPagePreviewImage::~VelraPagePreviewImage() = default;

void VelraPagePreviewImage::setSource(ImageSource source) {
    if (source == state_->source) return;
    state_->source = std::move(source);
    state_->texture.reset();
    state_->requested = false;
    state_->failed = false;
    queue_draw();
}

const ImageSource& VelraPagePreviewImage::source() const { return state_->source; }

void VelraPagePreviewImage::setCornerRadius(double radius) {
    state_->radius = std::max(0.0, radius);
    queue_draw();
}

bool VelraPagePreviewImage::isShowingLevel() const { return state_->texture || state_->failed; }

Gtk::SizeRequestMode VelraPagePreviewImage::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void VelraPagePreviewImage::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                          int& naturalBaseline) const {
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

void VelraPagePreviewImage::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const int width = get_width(), height = get_height();
    if (width <= 0 || height <= 0 || state_->source.empty()) return;
    const int scale = std::max(1, get_scale_factor());
    const int pw = width * scale, ph = height * scale;
    // A level made for a much smaller size would look soft: ask again when the widget has grown.
    const bool tooSmall = state_->texture && (state_->textureWidth < pw || state_->textureHeight < ph);
    if ((!state_->requested || tooSmall) && !state_->failed) {
        state_->requested = true;
        state_->textureWidth = pw;
        state_->textureHeight = ph;
        const std::uint64_t generation = state_->source.generation();
        runInBackground([source = state_->source, pw, ph] { return levelOf(source, pw, ph); },
                        [this, alive = state_->lifetime.token(), generation](ImageRef level) {
                            if (!alive || generation != state_->source.generation()) return;
                            state_->texture = textureOf(level);
                            state_->failed = !level;
                            queue_draw();
                        });
    }
    if (!state_->texture) return;

    const double iw = state_->texture->get_width(), ih = state_->texture->get_height();
    const double fill = std::max(width / iw, height / ih);
    const double dw = iw * fill, dh = ih * fill;
    graphene_rect_t bounds;
    graphene_rect_init(&bounds, 0, 0, float(width), float(height));
    GskRoundedRect clip;
    gsk_rounded_rect_init_from_rect(&clip, &bounds, float(state_->radius));
    gtk_snapshot_push_rounded_clip(snapshot->gobj(), &clip);
    graphene_rect_t image;
    graphene_rect_init(&image, float((width - dw) / 2), float((height - dh) / 2), float(dw), float(dh));
    gtk_snapshot_append_texture(snapshot->gobj(), state_->texture->gobj(), &image);
    gtk_snapshot_pop(snapshot->gobj());
}

}  // namespace velra
