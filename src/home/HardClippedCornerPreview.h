#pragma once
// The live preview of the presentation window's top-left corner: the top-left
// of a picture drawn `renderedWidth` points wide (one preview point is one
// window point), cut by a path whose top-left corner alone is rounded with a
// quadratic curve. A new picture crossfades in over 0.45 s; a new radius only
// redraws. The visible crop is scaled once per picture and size and kept, so
// dragging the radius never rescales a large source.
//
//   auto* preview = Gtk::make_managed<HardClippedCornerPreview>();
//   preview->update(image, home.options().cornerRadiusValue, 1450);

#include <gtkmm/widget.h>

#include <cairo.h>

#include "core/Geometry.h"
#include "core/Image.h"
#include "ui/Animation.h"
#include "ui/AnimationTicker.h"

namespace velra {

// The preview's rules without a display.
class HardClippedCornerPreviewModel {
public:
    enum class Change { none, relayout, newImage, crossfade };

    // Stores the values and says what the view must do.
    Change update(ImageRef image, double cornerRadius, double renderedWidth);

    const ImageRef& image() const { return image_; }
    double cornerRadius() const { return cornerRadius_; }
    double renderedWidth() const { return renderedWidth_; }

    // The picture's frame in a view of `size` (top edge at the view's top,
    // centred when narrower).
    Rect imageFrame(Size size) const;
    // The radius drawn: at least 0, at most half the view's shorter side.
    double maskRadius(Size size) const;
    // The part of the picture (in its pixels) that shows in a view of `size`.
    Rect visibleSourceRect(Size size) const;
    // The mask path: square corners but the top-left, rounded by a quadratic
    // curve.
    static void addMaskPath(cairo_t* cr, Size size, double radius);

private:
    ImageRef image_;
    double cornerRadius_ = 12;
    double renderedWidth_ = 1450;
};

// Draws the preview with cairo and keeps the scaled crops; no GTK in it (the
// benchmark uses it alone).
class HardClippedCornerPreviewRenderer {
public:
    static constexpr double crossfadeDuration = 0.45;

    HardClippedCornerPreviewRenderer() = default;
    ~HardClippedCornerPreviewRenderer();
    HardClippedCornerPreviewRenderer(const HardClippedCornerPreviewRenderer&) = delete;
    HardClippedCornerPreviewRenderer& operator=(const HardClippedCornerPreviewRenderer&) = delete;

    // What changed; a new picture after another starts the crossfade.
    HardClippedCornerPreviewModel::Change update(ImageRef image, double cornerRadius, double renderedWidth);
    // Draws into `cr` over `size` points at `deviceScale` pixels per point.
    void draw(cairo_t* cr, Size size, int deviceScale);
    bool isAnimating() const { return crossfade_.isAnimating(); }
    const HardClippedCornerPreviewModel& model() const { return model_; }
    // Crops made so far (a drag of the radius makes none).
    int cropCount() const { return cropCount_; }

private:
    struct Crop {
        ImageRef source;
        Size size;
        int deviceScale = 0;
        double renderedWidth = 0;
        ImageRef pixels;
        cairo_surface_t* surface = nullptr;
        Rect frame;  // where it is drawn, in view points
    };
    void ensureCrop(Crop& crop, const ImageRef& source, Size size, int deviceScale);
    static void release(Crop& crop);
    static void paintCrop(cairo_t* cr, const Crop& crop, double alpha);

    HardClippedCornerPreviewModel model_;
    Crop current_;
    Crop previous_;
    ImageRef previousImage_;
    AnimatedValue crossfade_{1};
    int cropCount_ = 0;
};

class HardClippedCornerPreview : public Gtk::Widget {
public:
    HardClippedCornerPreview();
    ~HardClippedCornerPreview() override;

    void update(ImageRef image, double cornerRadius, double renderedWidth);
    const HardClippedCornerPreviewModel& model() const { return renderer_.model(); }
    int cropCount() const { return renderer_.cropCount(); }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    HardClippedCornerPreviewRenderer renderer_;
    AnimationTicker ticker_;
};

}  // namespace velra
