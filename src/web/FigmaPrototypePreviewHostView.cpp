/*
 * Wraps a web view in a small GTK widget that requests a fixed size and paints white beneath the
 * page. The host owns both parts, but the widget only borrows the web view's own widget as its
 * child, so it is built after the web view and destroyed before it. Page calls pass straight
 * through to the web view, and the probe's script answer comes back reduced to one Boolean.
 */
#include "web/FigmaPrototypePreviewHostView.h"

#include <gtkmm/snapshot.h>

#include <cmath>

#include "web/FigmaPageScripts.h"

namespace velra {

// Asks for exactly its frame size (whole points, rounded outward) and lays the web view over all
// of it, on white.
class FigmaPrototypePreviewHostView::HostWidget final : public Gtk::Widget {
public:
    HostWidget(Gtk::Widget& child, Size size) : child_(child) {
        set_overflow(Gtk::Overflow::HIDDEN);
        setSize(size);
        child_.set_parent(*this);
    }
    // GTK expects a child attached with set_parent to be detached by hand before its parent is
    // finalized.
    ~HostWidget() override { child_.unparent(); }

    void setSize(Size size) {
        // Rounding up keeps a fractional edge from being clipped: 390.5 by 844 requests 391 by
        // 844.
        width_ = static_cast<int>(std::ceil(size.width));
        height_ = static_cast<int>(std::ceil(size.height));
        queue_resize();
    }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        // The size for the other orientation is ignored, as width and height do not depend on each
        // other.
        minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? width_ : height_;
        // In GTK, -1 means no baseline.
        minimumBaseline = naturalBaseline = -1;
    }

    void size_allocate_vfunc(int width, int height, int baseline) override {
        child_.size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
    }

    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const GdkRGBA white{1, 1, 1, 1};
        graphene_rect_t bounds;
        graphene_rect_init(&bounds, 0, 0, static_cast<float>(get_width()), static_cast<float>(get_height()));
        // Drawn before the child, so white shows wherever the page leaves pixels transparent.
        gtk_snapshot_append_color(snapshot->gobj(), &white, &bounds);
        snapshot_child(child_, snapshot);
    }

private:
    Gtk::Widget& child_;
    int width_ = 1;
    int height_ = 1;
};

FigmaPrototypePreviewHostView::FigmaPrototypePreviewHostView(std::unique_ptr<VelraNoSafeAreaWebView> webView,
                                                             Size frameSize)
    : webView_(std::move(webView)), frameSize_(frameSize) {
    widget_ = std::make_unique<HostWidget>(webView_->widget(), frameSize);
}

// The widget's owner takes it out of its container before the host goes.
FigmaPrototypePreviewHostView::~FigmaPrototypePreviewHostView() { widget_.reset(); }

Gtk::Widget& FigmaPrototypePreviewHostView::widget() { return *widget_; }

void FigmaPrototypePreviewHostView::setFrameSize(Size size) {
    // Keeps the unrounded size; only the widget rounds.
    frameSize_ = size;
    widget_->setSize(size);
}

void FigmaPrototypePreviewHostView::loadEmbed(const Url& embed) { webView_->loadRequest(embed.string()); }

void FigmaPrototypePreviewHostView::runReadinessProbe(std::function<void(bool answeredTrue)> done) {
    webView_->evaluateJavaScript(figmaReadinessScript, [done = std::move(done)](std::optional<ScriptValue> value) {
        done(value && value->isTrue());
    });
}

void FigmaPrototypePreviewHostView::runBackgroundNeutralizer() {
    webView_->evaluateJavaScript(figmaBackgroundNeutralizerScript, [](std::optional<ScriptValue>) {});
}

}  // namespace velra
