#include "presentation/ImagePresentationSurface.h"

#include <cairo.h>
#include <gtkmm/snapshot.h>

#include <cmath>

#include "core/Scheduler.h"

namespace velra {

Rect aspectFillRect(Size imageSize, Size frame) {
    if (imageSize.isEmpty() || frame.isEmpty()) return {0, 0, frame.width, frame.height};
    const double scale = std::max(frame.width / imageSize.width, frame.height / imageSize.height);
    const double w = imageSize.width * scale, h = imageSize.height * scale;
    return {(frame.width - w) / 2, (frame.height - h) / 2, w, h};
}

// Draws the image scaled with a high-quality filter. The scaled pixels are kept until the size or
// the display scale changes, so a presentation redraws from a ready texture.
class ImagePresentationSurface::ImageView final : public Gtk::Widget {
public:
    ImageView(ImageRef image, Size size) : image_(std::move(image)), size_(size) {
        set_overflow(Gtk::Overflow::HIDDEN);
        set_hexpand(true);
        set_vexpand(true);
    }

    sigc::signal<void()> cameOnScreen;

protected:
    void on_map() override {
        Gtk::Widget::on_map();
        cameOnScreen.emit();
    }

    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        minimum = 0;
        natural = static_cast<int>(std::ceil(orientation == Gtk::Orientation::HORIZONTAL ? size_.width : size_.height));
        minimumBaseline = naturalBaseline = -1;
    }

    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        if (!image_ || image_->pixelWidth() <= 0 || image_->pixelHeight() <= 0) return;
        // The image fills the frame of `size`, centred in whatever space the window gives us.
        const double frameW = size_.width > 0 ? size_.width : get_width();
        const double frameH = size_.height > 0 ? size_.height : get_height();
        const double originX = (get_width() - frameW) / 2, originY = (get_height() - frameH) / 2;
        const Rect target = aspectFillRect(image_->pointSize(), {frameW, frameH});
        const int scale = std::max(get_scale_factor(), 1);
        const int pixelW = std::max(1, static_cast<int>(std::lround(target.width * scale)));
        const int pixelH = std::max(1, static_cast<int>(std::lround(target.height * scale)));
        if (!texture_ || textureWidth_ != pixelW || textureHeight_ != pixelH) renderTexture(pixelW, pixelH);
        if (!texture_) return;

        gtk_snapshot_save(snapshot->gobj());
        graphene_rect_t clip;
        graphene_rect_init(&clip, static_cast<float>(originX), static_cast<float>(originY), static_cast<float>(frameW),
                           static_cast<float>(frameH));
        gtk_snapshot_push_clip(snapshot->gobj(), &clip);
        graphene_rect_t bounds;
        graphene_rect_init(&bounds, static_cast<float>(originX + target.x), static_cast<float>(originY + target.y),
                           static_cast<float>(target.width), static_cast<float>(target.height));
        gtk_snapshot_append_texture(snapshot->gobj(), texture_->gobj(), &bounds);
        gtk_snapshot_pop(snapshot->gobj());
        gtk_snapshot_restore(snapshot->gobj());
    }

private:
    void renderTexture(int width, int height) {
        texture_.reset();
        cairo_surface_t* source = cairo_image_surface_create_for_data(
            const_cast<unsigned char*>(image_->bytes()), CAIRO_FORMAT_ARGB32, image_->pixelWidth(),
            image_->pixelHeight(), image_->stride());
        cairo_surface_t* scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* cr = cairo_create(scaled);
        cairo_scale(cr, static_cast<double>(width) / image_->pixelWidth(),
                    static_cast<double>(height) / image_->pixelHeight());
        cairo_set_source_surface(cr, source, 0, 0);
        // GOOD downsamples with a box filter, unlike the bilinear filter of a plain texture draw.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(source);
        cairo_surface_flush(scaled);

        const int stride = cairo_image_surface_get_stride(scaled);
        GBytes* bytes = g_bytes_new(cairo_image_surface_get_data(scaled), static_cast<gsize>(stride) * height);
        cairo_surface_destroy(scaled);
        GdkTexture* texture = gdk_memory_texture_new(width, height, GDK_MEMORY_DEFAULT, bytes, stride);
        g_bytes_unref(bytes);
        texture_ = Glib::wrap(texture);
        textureWidth_ = width;
        textureHeight_ = height;
    }

    ImageRef image_;
    Size size_;
    Glib::RefPtr<Gdk::Texture> texture_;
    int textureWidth_ = 0;
    int textureHeight_ = 0;
};

ImagePresentationSurface::ImagePresentationSurface(ImageRef image, Size size, std::function<void()> ready)
    : view_(std::make_unique<ImageView>(std::move(image), size)) {
    onReady = std::move(ready);
    view_->cameOnScreen.connect([this] {
        Scheduler::main().post(0, [alive = std::weak_ptr<bool>(alive_), this] {
            if (alive.lock() && onReady) onReady();
        });
    });
}

ImagePresentationSurface::~ImagePresentationSurface() = default;

Gtk::Widget& ImagePresentationSurface::widget() { return *view_; }

}  // namespace velra
