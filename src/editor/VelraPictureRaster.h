#pragma once
// A picture (the Quick Look picture, an editor page) as a bitmap of exactly the device pixels it
// covers, its corners already cut. Drawing a level (up to twice the shown size) had the renderer scale it on every frame, tens
// of milliseconds under cairo; this bitmap costs a copy at most. It is made off the main thread
// once per size. While the size keeps changing (a resize, the change of mode) the last one is drawn
// stretched with a cheap filter, and made again once the size has held still for a moment.
// A page far larger than the view (zoomed in) is made only for the part in view and a margin
// around it, again whenever a pan nears that part's edge; what the part does not cover yet is the
// caller's to draw.

#include <gtkmm/widget.h>

#include <cairo.h>

#include <optional>
#include <string>

#include "core/Geometry.h"
#include "core/Image.h"
#include "core/Scheduler.h"
#include "core/Task.h"

namespace velra {

class VelraPictureRaster {
public:
    // How long the size must hold before the bitmap is made for it.
    static constexpr double kSettleSeconds = 0.12;

    // What a bitmap is made for: the picture, the level it is made from, its pixel size and its
    // corner radius in pixels, and the part of it made (in those pixels; all of it but zoomed in).
    struct Request {
        std::string picture;
        ImageRef level;  // held only until the bitmap is made: a level can be tens of megabytes
        const Image* levelID = nullptr;
        int width = 0, height = 0;
        double radius = 0;
        int cropX = 0, cropY = 0, cropWidth = 0, cropHeight = 0;
        bool operator==(const Request& other) const {
            return picture == other.picture && levelID == other.levelID && width == other.width &&
                   height == other.height && radius == other.radius && cropX == other.cropX &&
                   cropY == other.cropY && cropWidth == other.cropWidth && cropHeight == other.cropHeight;
        }
        bool sameBitmapAs(const Request& other) const {
            return picture == other.picture && levelID == other.levelID && width == other.width &&
                   height == other.height && radius == other.radius;
        }
    };

    // The owner is redrawn when a bitmap arrives; it must outlive this.
    explicit VelraPictureRaster(Gtk::Widget& owner);
    ~VelraPictureRaster();
    VelraPictureRaster(const VelraPictureRaster&) = delete;
    VelraPictureRaster& operator=(const VelraPictureRaster&) = delete;

    // Draws `level`, a level of the picture named `picture`, aspect-filled over `frame` (the owner's
    // coordinates) with circular corners of `radius` points, at `opacity`. Until a bitmap of that
    // picture is made, under cairo the level itself stretched; under GL false: the caller draws it its
    // own way meanwhile.
    // With `visible` (the owner's part on screen) under cairo, a frame far larger than it is made
    // in part, and only what is on screen is drawn; `covered` then tells what was.
    bool draw(GtkSnapshot* snapshot, const std::string& picture, const ImageRef& level, const Rect& frame,
              double radius, double opacity = 1, std::optional<Rect> visible = std::nullopt);

    // The bitmap made last, where it is of the whole of `picture` and already uploaded (GL): it can
    // stand in for a level's tiles while they upload. Asks for nothing.
    Glib::RefPtr<Gdk::Texture> uploadedBitmap(const std::string& picture) const;

    // The part of the frame the last draw covered (the owner's coordinates): all of it, but for a
    // page made in part before its part came.
    const Rect& covered() const { return covered_; }

    // The bitmap drawn now (null before the first) and whether it was made for the size, level and
    // picture asked for last.
    const ImageRef& bitmap() const;
    bool isExact() const { return made_ && made_->request == wanted_; }

    // The picture a level key of the level cache ("<item>-<generation>-<pixel size>") is of.
    static std::string pictureOf(const std::string& levelKey) { return levelKey.substr(0, levelKey.rfind('-')); }

    // `level` aspect-filled into `width` × `height` pixels, corners of `radius` pixels cut; on any
    // thread. Null for an empty size or no level.
    static ImageRef render(const ImageRef& level, int width, int height, double radius);
    // Only the part `crop` (pixels of the `width` × `height` bitmap) of it.
    static ImageRef render(const ImageRef& level, int width, int height, double radius, const Rect& crop);

private:
    struct Made {
        Request request;
        ImageRef pixels;
        Glib::RefPtr<Gdk::Texture> texture;  // made on the first draw with GL
        cairo_surface_t* surface = nullptr;  // made on the first draw with cairo
    };
    void want(Request request);
    void requestBitmap();
    void accept(Request request, ImageRef pixels);
    void drawMade(GtkSnapshot* snapshot, const Rect& placed, double opacity, const std::optional<Rect>& visible);
    // Asks for the part of the page around `inView` (pixels), now while a pan moves over a bitmap of
    // this size, after the settle while the size changes.
    void wantPart(Request request, const Rect& inView, const Rect& canvasPixels);
    void drawLevel(GtkSnapshot* snapshot, const ImageRef& level, const Rect& placed, double radius, double opacity);
    void forgetLevel();

    Gtk::Widget& owner_;
    std::optional<Made> made_;
    Request wanted_;
    Rect covered_;
    ImageRef shownLevel_;                      // drawn until the first bitmap of its picture
    cairo_surface_t* levelSurface_ = nullptr;  // over shownLevel_'s pixels
    bool working_ = false;     // a bitmap is being made
    bool askedAgain_ = false;  // asked for while one was being made
    StepHandle settle_;
    Lifetime lifetime_;
};

}  // namespace velra
