/*
 * Hosts a live prototype preview inside a widget that paints black and shows the page shrunk or
 * enlarged by one factor. The surface owns both objects, and the stage only borrows the preview's
 * widget, so the preview is built first and destroyed last. Ready and termination callbacks from
 * the preview meet in one flag, which lets a single ready report through per page load.
 */
#include "presentation/FigmaPresentationSurface.h"

#include <gtkmm/snapshot.h>

#include <algorithm>
#include <cmath>

namespace velra {

// Only widths count: a 960-wide window over a 1920-wide design gives 0.5, and a design too tall
// for the window at that scale is cut off at the bottom.
double figmaSurfaceScale(Size windowSize, Size designSize) {
    return windowSize.width / std::max(designSize.width, 1.0);
}

// Black, clipped to the window size, holding the preview scaled from its top-left corner.
class FigmaPresentationSurface::Stage final : public Gtk::Widget {
public:
    Stage(Gtk::Widget& child, Size windowSize, Size designSize)
        : child_(child), windowSize_(windowSize), renderSize_(figmaRenderSize(designSize)),
          scale_(figmaSurfaceScale(windowSize, designSize)) {
        set_overflow(Gtk::Overflow::HIDDEN);
        set_hexpand(true);
        set_vexpand(true);
        child_.set_parent(*this);
    }
    // The child outlives this widget, so it has to be detached here while both still exist.
    ~Stage() override { child_.unparent(); }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        // A zero minimum lets the window be smaller than the design, whose full size would
        // otherwise be forced on it.
        minimum = 0;
        natural = static_cast<int>(
            std::ceil(orientation == Gtk::Orientation::HORIZONTAL ? windowSize_.width : windowSize_.height));
        minimumBaseline = naturalBaseline = -1;
    }

    void size_allocate_vfunc(int, int, int) override {
        // The page is rendered once at its design size; only its image is scaled.
        GskTransform* transform = gsk_transform_scale(nullptr, static_cast<float>(scale_), static_cast<float>(scale_));
        // The call takes ownership of the transform, so it is not released here.
        gtk_widget_allocate(child_.gobj(), static_cast<int>(renderSize_.width), static_cast<int>(renderSize_.height),
                            -1, transform);
    }

    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const GdkRGBA black{0, 0, 0, 1};
        graphene_rect_t bounds;
        graphene_rect_init(&bounds, 0, 0, static_cast<float>(get_width()), static_cast<float>(get_height()));
        // Painted before the child, so black remains only where the scaled page does not reach.
        gtk_snapshot_append_color(snapshot->gobj(), &black, &bounds);
        snapshot_child(child_, snapshot);
    }

private:
    Gtk::Widget& child_;
    Size windowSize_;
    Size renderSize_;
    double scale_;
};

FigmaPresentationSurface::FigmaPresentationSurface(Url url, Size designSize, Size windowSize,
                                                   std::function<void()> ready) {
    onReady = std::move(ready);
    FigmaPrototypeLivePreview::Value value{.sourceURL = std::move(url),
                                           .designSize = designSize,
                                           .isInteractive = true,
                                           .preloader = nullptr,
                                           .onProgress = nullptr,
                                           .onReady =
                                               [this] {
                                                   // Later ready calls stop here until a termination
                                                   // clears the flag.
                                                   if (didReportReady_) return;
                                                   didReportReady_ = true;
                                                   if (onReady) onReady();
                                               },
                                           // The reloaded prototype reports ready once more.
                                           .onTerminated =
                                               [this] {
                                                   // On false there is no reload, and the flag keeps
                                                   // its value.
                                                   if (!reportContentTermination()) return;
                                                   // Cleared before the reload starts, or the new
                                                   // page's ready call would be dropped.
                                                   didReportReady_ = false;
                                                   preview_->coordinator()->reloadAfterTermination();
                                               }};
    preview_ = std::make_unique<FigmaPrototypeLivePreview>(std::move(value));
    stage_ = std::make_unique<Stage>(preview_->widget(), windowSize, designSize);
}

FigmaPresentationSurface::~FigmaPresentationSurface() {
    stage_.reset();  // gives the preview's host widget back before the preview goes
    preview_.reset();
}

Gtk::Widget& FigmaPresentationSurface::widget() { return *stage_; }

}  // namespace velra
