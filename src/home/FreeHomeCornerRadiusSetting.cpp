/*
 * Builds the slider row and a preview strip whose layers follow the home's options. The slider
 * writes cornerRadiusValue, and a watcher on that value sets the slider and redraws the layers, so
 * a change made elsewhere shows too. The selected URL, the Figma prototype and the loading flag
 * decide which layer is seen. The Figma layer also holds a live preview, which is replaced when
 * the link changes. Teardown disconnects the watchers first, then takes the live stage out of its
 * holder.
 */
#include "home/FreeHomeCornerRadiusSetting.h"

#include <gtkmm/drawingarea.h>

#include <gtkmm/fixed.h>
#include <gtkmm/spinner.h>
#include <algorithm>

#include "home/HomeSourceOptionsModel.h"
#include "home/CornerRadiusSliderControl.h"
#include "home/HardClippedCornerPreview.h"
#include "ui/FreeHomeStyle.h"
#include "ui/MacCursorRegionView.h"
#include "ui/RendererCache.h"
#include "ui/EffectBin.h"
#include "ui/FrameStack.h"
#include "ui/TextLabel.h"
#include "web/FigmaPrototypeLivePreview.h"
#include "web/URLPresentationPreviewLoader.h"

namespace velra {

namespace {

constexpr Size kFigmaStageSize{1440, 900};

Gdk::RGBA placeholderColour() { return Gdk::RGBA(0.08, 0.10, 0.16, 1); }

// The last snapshot of the prototype's corner, stretched to exactly the preview's frame; the dark
// fill until one arrives.
class FigmaCornerCover : public CairoDrawingArea {
public:
    FigmaCornerCover() {
        set_can_target(false);
        set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) { draw(cr->cobj(), w, h); });
    }
    ~FigmaCornerCover() override { release(); }
    // The cairo surface borrows the image's pixels instead of copying them, so image_ has to stay
    // alive as long as surface_. That is why the old surface is released before image_ is
    // replaced. A null image leaves no surface and brings the dark fill back.
    void setImage(ImageRef image) {
        if (image == image_) return;
        release();
        image_ = std::move(image);
        if (image_)
            surface_ =
                cairo_image_surface_create_for_data(const_cast<unsigned char*>(image_->bytes()), CAIRO_FORMAT_ARGB32,
                                                    image_->pixelWidth(), image_->pixelHeight(), image_->stride());
        queue_draw();
    }

private:
    // Clearing the pointer makes a repeated call harmless. The destructor calls this in its body,
    // before image_ and its pixels go.
    void release() {
        if (surface_) cairo_surface_destroy(surface_);
        surface_ = nullptr;
    }
    void draw(cairo_t* cr, int w, int h) {
        if (!surface_) {
            const auto c = placeholderColour();
            cairo_set_source_rgb(cr, c.get_red(), c.get_green(), c.get_blue());
            cairo_paint(cr);
            return;
        }
        // Each axis has its own factor, so the picture fills the frame whatever its proportions:
        // 780 × 240 pixels in 390 × 60 scale by 0.5 and 0.25. The scale must come before the
        // source is set, because cairo ties a source to the transform in force at that moment.
        cairo_scale(cr, double(w) / image_->pixelWidth(), double(h) / image_->pixelHeight());
        cairo_set_source_surface(cr, surface_, 0, 0);
        // The filter belongs to the current source pattern, so it can only be chosen once the
        // surface has been set as the source.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
    }
    ImageRef image_;
    cairo_surface_t* surface_ = nullptr;
};

// The preview's shadow: black at 0.24, radius 7, 3 points down, under the preview's shape.
class CornerPreviewShadow : public Gtk::Widget {
public:
    explicit CornerPreviewShadow(Observable<double>& radius)
        : Glib::ObjectBase("CornerPreviewShadow"), radius_(radius) {
        set_can_target(false);
    }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const float w = float(get_width()), h = float(get_height());
        // Held between zero and half the shorter side: in a 390 × 60 frame a radius of 40 is drawn
        // as 30.
        const float r = float(std::clamp(radius_.get(), 0.0, std::min<double>(w, h) / 2));
        GskRoundedRect outline;
        const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0.f, 0.f, w, h);
        const graphene_size_t corner = GRAPHENE_SIZE_INIT(r, r), square = GRAPHENE_SIZE_INIT(0.f, 0.f);
        // GSK takes the corners clockwise from the top left, so only the first one is rounded, as
        // in the layers' own clip.
        gsk_rounded_rect_init(&outline, &bounds, &corner, &square, &square, &square);
        const GdkRGBA black{0, 0, 0, 0.24f};
        gtk_snapshot_append_outset_shadow(snapshot->gobj(), &outline, &black, 0, 3, 0, 7);
    }

private:
    Observable<double>& radius_;
};

// A negative radius counts as zero; there is no upper limit here, unlike in the shadow.
VelraShape topLeadingCorner(double radius) { return VelraShape::roundedCorners(std::max(0.0, radius), 0, 0, 0); }

}  // namespace

FreeHomeCornerRadiusSetting::FreeHomeCornerRadiusSetting(FreeHomeView& home)
    : Glib::ObjectBase("FreeHomeCornerRadiusSetting"), Gtk::Box(Gtk::Orientation::VERTICAL, 0), home_(home) {
    // The row: icon, title, spacer, slider.
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    // The width of 385 and the leading margin of 15 together fill the card's 400.
    row->set_size_request(400 - 15, 50);
    row->set_margin_start(15);
    row->append(*makeHomeIcon("corner-radius-icon", "crop", 20, homeWhite(0.72)));
    auto* title = makeTextLabel("Corner Radius", {.size = 16, .colour = homeWhite(0.82)});
    title->set_valign(Gtk::Align::CENTER);
    title->set_hexpand(true);
    row->append(*title);
    slider_ = Gtk::make_managed<CornerRadiusSliderControl>(CornerRadiusSliderControl::Range{0, 16, 12, 40});
    // The starting value is set before the callback is attached, so filling the slider in cannot
    // write back to the option.
    slider_->setValue(home.options().cornerRadiusValue.get());
    slider_->onValueChanged = [&home](double value) { home.options().cornerRadiusValue = value; };
    auto& region = macCursorModifier(*slider_, Cursor::resizeLeftRight(), 200);
    region.set_valign(Gtk::Align::CENTER);
    region.set_margin_end(5);
    row->append(region);
    append(*row);

    auto* gap = Gtk::make_managed<Gtk::Box>();
    gap->set_size_request(-1, 4);
    append(*gap);

    // The preview: 390 × 60, 10 in from the leading edge; one of three layers
    // shows.
    previewStack_ = Gtk::make_managed<FrameStack>();
    previewStack_->setNaturalSize(Size{previewWidth, previewHeight});
    previewStack_->set_size_request(int(previewWidth), int(previewHeight));
    previewStack_->set_halign(Gtk::Align::START);
    previewStack_->set_margin_start(10);
    previewStack_->set_can_target(false);

    preview_ = Gtk::make_managed<HardClippedCornerPreview>();
    previewBin_ = Gtk::make_managed<EffectBin>(*preview_);
    previewStack_->add(*previewBin_);

    auto* placeholder = Gtk::make_managed<FrameStack>();
    auto* fill = Gtk::make_managed<ShapeSurface>(VelraShape::rectangle(), ShapeFill::solid(placeholderColour()));
    placeholder->add(*fill);
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_opacity(0.76);
    // Spins only while the placeholder shows: a spinning spinner draws every frame, hidden or not.
    placeholderSpinner_ = spinner;
    // Centres the 16 point spinner: in a 390 × 60 frame it lands at x 187, y 22.
    placeholder->add(*spinner, [](Size s) { return Rect{(s.width - 16) / 2, (s.height - 16) / 2, 16, 16}; });
    // The clip is a function that reads the current radius, so the radius watcher only has to
    // queue a redraw and need not set a new clip.
    placeholder->setClip([&home] { return topLeadingCorner(home.options().cornerRadiusValue.get()); });
    placeholder_ = placeholder;
    placeholderBin_ = Gtk::make_managed<EffectBin>(*placeholder);
    previewStack_->add(*placeholderBin_);

    figmaStage_ = Gtk::make_managed<FrameStack>();
    figmaStage_->add(
        *Gtk::make_managed<ShapeSurface>(VelraShape::rectangle(), ShapeFill::solid(Gdk::RGBA(1, 1, 1, 1))));
    figmaStage_->setClip([&home] { return topLeadingCorner(home.options().cornerRadiusValue.get()); });
    // The live stage at its full 1440 × 900, moved up and left by the stage
    // origin.
    liveHolder_ = Gtk::make_managed<Gtk::Fixed>();
    liveHolder_->set_can_target(false);
    // The negative origin brings the chosen point of the stage to the preview's top left corner:
    // an origin of (100, 40) places the stage at (-100, -40).
    figmaStage_->add(*liveHolder_, [&home](Size) {
        const Point origin = home.options().figmaPrototypeStageOrigin.get();
        return Rect{-origin.x, -origin.y, kFigmaStageSize.width, kFigmaStageSize.height};
    });
    figmaCover_ = Gtk::make_managed<FigmaCornerCover>();
    // Added after the live holder, so it lies over the live stage, as a dark fill until the first
    // snapshot is set.
    figmaStage_->add(*figmaCover_);
    previewStack_->add(*figmaStage_);
    shadow_ = Gtk::make_managed<CornerPreviewShadow>(home.options().cornerRadiusValue);
    auto* previewRow = Gtk::make_managed<FrameStack>();
    previewRow->setNaturalSize(Size{previewWidth + 10, previewHeight});
    previewRow->set_size_request(int(previewWidth + 10), int(previewHeight));
    previewRow->set_halign(Gtk::Align::START);
    // The row below places the stack 10 in by its layout rectangle, so the margin set earlier is
    // cleared; keeping both would inset it twice.
    previewStack_->set_margin_start(0);
    // The shadow goes in before the stack to lie beneath it, and shares its rectangle so that the
    // two outlines meet.
    previewRow->add(*shadow_, [](Size) { return Rect{10, 0, previewWidth, previewHeight}; });
    previewRow->add(*previewStack_, [](Size) { return Rect{10, 0, previewWidth, previewHeight}; });
    append(*previewRow);

    bindings_.watch(
        [this] {
            const double radius = home_.options().cornerRadiusValue.get();
            slider_->setValue(radius);
            // The stored image is passed again because update() takes the image, radius and width
            // together.
            preview_->update(previewImage_, radius, renderedWidth);
            placeholder_->queue_draw();
            shadow_->queue_draw();
            figmaStage_->queue_draw();
        },
        home.options().cornerRadiusValue);
    bindings_.watch([this] { refreshFigmaStage(); }, home.options().selectedFigmaPrototype,
                    home.options().figmaPrototypeStageOrigin, home.options().figmaCornerReturnFrame);
    // The loader can be absent. There is then no loading flag to watch, and refreshPreviewKind()
    // treats the website as not loading.
    if (home.urlPreviewLoader)
        bindings_.watch([this] { refreshPreviewKind(); }, home.urlPreviewLoader->isWebsiteLoading,
                        home.options().selectedURL, home.options().selectedFigmaPrototype);
    else
        bindings_.watch([this] { refreshPreviewKind(); }, home.options().selectedURL,
                        home.options().selectedFigmaPrototype);
    // The GTK widget can be destroyed before the C++ destructor runs, so both call release();
    // whichever comes second finds livePreview_ already null.
    signal_destroy().connect([this] { release(); });
}

FreeHomeCornerRadiusSetting::~FreeHomeCornerRadiusSetting() { release(); }

void FreeHomeCornerRadiusSetting::release() {
    bindings_.disconnect();
    if (livePreview_) {
        // The stage is reached through livePreview_, so it leaves the holder before the preview is
        // reset. The parent check skips a stage that is no longer in this holder.
        Gtk::Widget& stage = livePreview_->widget();
        if (stage.get_parent() == liveHolder_) liveHolder_->remove(stage);
        livePreview_.reset();
    }
}

void FreeHomeCornerRadiusSetting::setPreviewImage(ImageRef image) {
    // Kept for the radius watcher, which needs the image again at each change of radius.
    previewImage_ = std::move(image);
    preview_->update(previewImage_, home_.options().cornerRadiusValue.get(), renderedWidth);
}

void FreeHomeCornerRadiusSetting::refreshPreviewKind() {
    // A prototype wins over a website: with both selected, loading is false, the Figma stage shows
    // and the shadow stays.
    const bool figma = home_.options().selectedFigmaPrototype.get().has_value();
    const bool loading = !figma && home_.options().selectedURL.get() && home_.urlPreviewLoader &&
                         home_.urlPreviewLoader->isWebsiteLoading.get();
    figmaStage_->set_visible(figma);
    // A website's corner casts no shadow.
    shadow_->set_visible(!home_.options().selectedURL.get() || figma);
    const auto fade = Animation::easeInOut(0.32);
    // The preview and the placeholder cross-fade, while the Figma stage switches at once. A
    // loading website gives the preview 0 and the placeholder 1; when loading ends the two swap.
    previewBin_->model().animateTo(Effect{.opacity = !figma && !loading ? 1.0 : 0.0}, fade);
    placeholderBin_->model().animateTo(Effect{.opacity = loading ? 1.0 : 0.0}, fade);
    placeholderSpinner_->set_spinning(loading);
}

void FreeHomeCornerRadiusSetting::refreshFigmaStage() {
    const auto& figma = home_.options().selectedFigmaPrototype.get();
    const std::string url = figma ? figma->url.string() : std::string();
    // Runs for a new link, stage origin or return frame, but only a different link rebuilds the
    // live preview; the other changes keep the running one. Clearing the prototype counts as a
    // different link and drops it.
    if (url != livePreviewURL_) {
        // Another link makes a new live preview; its callbacks carry the link they
        // were made for.
        if (livePreview_) {
            Gtk::Widget& old = livePreview_->widget();
            if (old.get_parent() == liveHolder_) liveHolder_->remove(old);
            livePreview_.reset();
        }
        livePreviewURL_ = url;
        if (figma) {
            // The callbacks hold a copy of the link and a reference to the home, not this widget,
            // so a later selection cannot change the link they report.
            const Url link = figma->url;
            FreeHomeView& home = home_;
            livePreview_ = std::make_unique<FigmaPrototypeLivePreview>(FigmaPrototypeLivePreview::Value{
                link, kFigmaStageSize, false, home.figmaCornerPreviewPreloader.get(),
                [&home, link](double fraction) { home.handleFigmaCornerPreviewProgress(link, fraction); },
                [&home, link] { home.handleFigmaCornerPreviewReady(link); }});
            Gtk::Widget& stage = livePreview_->widget();
            // A GTK widget can have only one parent, so a stage that arrives already parented has
            // to be detached before the holder takes it.
            if (stage.get_parent()) stage.unparent();
            liveHolder_->put(stage, 0, 0);
        }
    }
    // Without a prototype the cover keeps its last image; refreshPreviewKind() hides the whole
    // stage.
    if (!figma) return;
    static_cast<FigmaCornerCover*>(figmaCover_)->setImage(home_.options().figmaCornerReturnFrame.get());
    // The layout function reads the stage origin only when it runs, so a moved origin needs a new
    // layout and not just a redraw.
    figmaStage_->relayout();
}

}  // namespace velra
