#include "presentation/ImagePresentationSurface.h"

#include <cairo.h>
#include <gtkmm/snapshot.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/BackgroundWork.h"
#include "core/Scheduler.h"
#include "ui/ImageResampling.h"

namespace velra {

Rect aspectFillRect(Size imageSize, Size frame) {
    if (imageSize.isEmpty() || frame.isEmpty()) return {0, 0, frame.width, frame.height};
    const double scale = std::max(frame.width / imageSize.width, frame.height / imageSize.height);
    const double w = imageSize.width * scale, h = imageSize.height * scale;
    return {(frame.width - w) / 2, (frame.height - h) / 2, w, h};
}

namespace {

// Parts that read more image pixels than this are rendered off the main thread.
constexpr double kSynchronousSourcePixels = 4.0 * 1024 * 1024;

}  // namespace

ImageVisiblePart visibleImagePart(Size imagePixels, Rect target, Rect visible, int deviceScale) {
    ImageVisiblePart part;
    if (imagePixels.isEmpty() || target.isEmpty()) return part;
    const double scale = std::max(deviceScale, 1);
    const Rect shown = target.intersection(visible);
    if (shown.isEmpty()) return part;
    // Out to whole device pixels, so the texture lands on pixel edges and is never stretched.
    const double left = std::floor(shown.minX() * scale + 1e-6), top = std::floor(shown.minY() * scale + 1e-6);
    const double right = std::ceil(shown.maxX() * scale - 1e-6), bottom = std::ceil(shown.maxY() * scale - 1e-6);
    if (right <= left || bottom <= top) return part;
    part.pixelWidth = static_cast<int>(right - left);
    part.pixelHeight = static_cast<int>(bottom - top);
    part.destination = {left / scale, top / scale, (right - left) / scale, (bottom - top) / scale};
    const double perPointX = imagePixels.width / target.width, perPointY = imagePixels.height / target.height;
    part.source = {(part.destination.x - target.x) * perPointX, (part.destination.y - target.y) * perPointY,
                   part.destination.width * perPointX, part.destination.height * perPointY};
    return part;
}

ImageRef renderImagePart(const Image& image, const ImageVisiblePart& part) {
    if (part.isEmpty()) return nullptr;
    return resampleImage(image, part.source, part.pixelWidth, part.pixelHeight);
}

Rect presentedImageFrame(Size size, Size space) {
    if (size.isEmpty()) return {0, 0, space.width, space.height};
    const double scale = std::min({1.0, space.width / size.width, space.height / size.height});
    const double w = size.width * scale, h = size.height * scale;
    return {(space.width - w) / 2, (space.height - h) / 2, w, h};
}

// Draws the part of the image the window shows, rendered at device scale. The part is rendered as
// soon as the layout is known, also while the loading layer covers the view (which then is not
// drawn), and kept until the layout or the display scale changes; a part that reads many image
// pixels is rendered off the main thread while the previous one stays on screen.
class ImagePresentationSurface::ImageView final : public Gtk::Widget {
public:
    ImageView(ImageRef image, Size size) : image_(std::move(image)), size_(size) {
        set_overflow(Gtk::Overflow::HIDDEN);
        set_hexpand(true);
        set_vexpand(true);
    }

    // The view came on screen and its picture is made: what it shows is what the user would see.
    sigc::signal<void()> pictureShown;

protected:
    void on_map() override {
        Gtk::Widget::on_map();
        awaitingPicture_ = true;
        prepare();
        reportIfShown();
    }

    void on_unmap() override {
        awaitingPicture_ = false;
        Gtk::Widget::on_unmap();
    }

    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        minimum = 0;
        natural = static_cast<int>(std::ceil(orientation == Gtk::Orientation::HORIZONTAL ? size_.width : size_.height));
        minimumBaseline = naturalBaseline = -1;
    }

    void size_allocate_vfunc(int, int, int) override {
        prepare();
        reportIfShown();
    }

    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const auto layout = currentLayout();
        if (!layout) return;
        const ImageVisiblePart& part = layout->part;
        if (!(part == shownPart_))
            render(part);
        else if (requestedPart_) {
            // Back to the part on screen: a render still on its way is no longer wanted.
            requestedPart_.reset();
            ++generation_;
        }
        if (!texture_) return;

        gtk_snapshot_save(snapshot->gobj());
        graphene_rect_t clip;
        graphene_rect_init(&clip, static_cast<float>(layout->visible.x), static_cast<float>(layout->visible.y),
                           static_cast<float>(layout->visible.width), static_cast<float>(layout->visible.height));
        gtk_snapshot_push_clip(snapshot->gobj(), &clip);
        graphene_rect_t bounds;
        graphene_rect_init(
            &bounds, static_cast<float>(shownPart_.destination.x), static_cast<float>(shownPart_.destination.y),
            static_cast<float>(shownPart_.destination.width), static_cast<float>(shownPart_.destination.height));
        gtk_snapshot_append_texture(snapshot->gobj(), texture_->gobj(), &bounds);
        gtk_snapshot_pop(snapshot->gobj());
        gtk_snapshot_restore(snapshot->gobj());
    }

private:
    struct Layout {
        Rect visible;
        ImageVisiblePart part;
    };

    // The part of the image the view shows at its size now; none when nothing is to be drawn.
    std::optional<Layout> currentLayout() const {
        if (!image_ || image_->pixelWidth() <= 0 || image_->pixelHeight() <= 0) return std::nullopt;
        const Size space{double(get_width()), double(get_height())};
        if (space.isEmpty()) return std::nullopt;
        // The image fills the frame of `size`, centred in whatever space the window gives us.
        const Rect frame = presentedImageFrame({size_.width > 0 ? size_.width : space.width,
                                                size_.height > 0 ? size_.height : space.height},
                                               space);
        const Rect target = aspectFillRect(image_->pointSize(), frame.size()).offsetBy(frame.x, frame.y);
        const Rect visible = frame.intersection({0, 0, space.width, space.height});
        const ImageVisiblePart part = visibleImagePart({double(image_->pixelWidth()), double(image_->pixelHeight())},
                                                       target, visible, std::max(get_scale_factor(), 1));
        if (part.isEmpty()) return std::nullopt;
        return Layout{visible, part};
    }

    // Starts making the picture for the current layout, unless it is made or on its way.
    void prepare() {
        if (const auto layout = currentLayout(); layout && !(layout->part == shownPart_)) render(layout->part);
    }

    // Ready once the view is on screen, laid out, with the picture of its layout made (or with
    // nothing to draw, or a render that gave nothing: nothing more will come).
    void reportIfShown() {
        if (!awaitingPicture_ || !get_mapped() || get_width() <= 0 || get_height() <= 0) return;
        const auto layout = currentLayout();
        if (layout && !(layout->part == shownPart_ && (texture_ || renderFailed_))) return;
        awaitingPicture_ = false;
        pictureShown.emit();
    }

    void render(const ImageVisiblePart& part) {
        if (requestedPart_ && *requestedPart_ == part) return;  // already on its way
        requestedPart_ = part;
        const unsigned generation = ++generation_;
        if (part.source.width * part.source.height <= kSynchronousSourcePixels) {
            adopt(part, renderImagePart(*image_, part));
            return;
        }
        runInBackground([image = image_, part] { return renderImagePart(*image, part); },
                        [this, alive = std::weak_ptr<bool>(alive_), generation, part](ImageRef rendered) {
                            if (!alive.lock() || generation != generation_) return;
                            adopt(part, rendered);
                            queue_draw();
                            reportIfShown();
                        });
    }

    void adopt(const ImageVisiblePart& part, const ImageRef& rendered) {
        shownPart_ = part;
        requestedPart_.reset();
        texture_.reset();
        renderFailed_ = !rendered;
        if (!rendered) return;
        // The texture reads the rendered pixels in place and keeps them alive.
        auto* keep = new ImageRef(rendered);
        GBytes* bytes = g_bytes_new_with_free_func(
            rendered->bytes(), static_cast<gsize>(rendered->stride()) * rendered->pixelHeight(),
            +[](gpointer data) { delete static_cast<ImageRef*>(data); }, keep);
        GdkTexture* texture = gdk_memory_texture_new(rendered->pixelWidth(), rendered->pixelHeight(),
                                                     GDK_MEMORY_DEFAULT, bytes, rendered->stride());
        g_bytes_unref(bytes);
        texture_ = Glib::wrap(texture);
    }

    ImageRef image_;
    Size size_;
    Glib::RefPtr<Gdk::Texture> texture_;
    ImageVisiblePart shownPart_;
    std::optional<ImageVisiblePart> requestedPart_;
    unsigned generation_ = 0;
    bool awaitingPicture_ = false;
    bool renderFailed_ = false;  // the render of the shown part gave nothing: there is nothing more to wait for
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

ImagePresentationSurface::ImagePresentationSurface(ImageRef image, Size size, std::function<void()> ready)
    : view_(std::make_unique<ImageView>(std::move(image), size)) {
    onReady = std::move(ready);
    view_->pictureShown.connect([this] {
        Scheduler::main().post(0, [alive = std::weak_ptr<bool>(alive_), this] {
            if (alive.lock() && onReady) onReady();
        });
    });
}

ImagePresentationSurface::~ImagePresentationSurface() = default;

Gtk::Widget& ImagePresentationSurface::widget() { return *view_; }

}  // namespace velra
