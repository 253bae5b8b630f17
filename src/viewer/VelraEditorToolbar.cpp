/*
 * Builds, lays out and draws the editor's toolbar, a white capsule whose width animates between an
 * expanded and a collapsed size, carrying the tool buttons, sections, stroke-width popover and
 * hover labels. Clicks and hovers go to the viewer; the bindings answer its state changes by
 * setting targets on animated values, and tickers keep redrawing or reallocating until those
 * values settle. The fixed-size faces, pens and labels share one drawing base that holds the
 * bindings and the ticker. The toolbar creates its children before it binds, because the bindings
 * reach straight into them. Children are parented by hand, so each owner must unparent them when
 * it is destroyed.
 */
#include "ui/RenderGuards.h"
#include "viewer/VelraEditorToolbar.h"

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/label.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/Curves.h"
#include "editor/VelraEditorColour.h"
#include "editor/VelraHistoryButtons.h"
#include "ui/AssetCatalog.h"
#include "ui/RendererCache.h"
#include "ui/ColorFromHex.h"
#include "ui/EffectBin.h"
#include "ui/PermissionAssetIcon.h"
#include "ui/PressStyledButton.h"
#include "ui/ScaleOnlyBounceButtonStyle.h"
#include "ui/ShapeBin.h"
#include "ui/ShapeSurface.h"
#include "ui/TextLabel.h"
#include "ui/VelraNoFadeButtonStyle.h"
#include "ui/ViewAnimation.h"
#include "viewer/VelraEditorStrokeMenu.h"
#include "viewer/VelraQuickViewerView.h"

namespace velra {

namespace {

// The collapse chevron and the section reveals both use this with 0.42 seconds, so they share one
// easing.
Animation quickOut(double seconds) { return Animation::timingCurve(kRevealEasing, seconds); }

void setAccessibleLabel(Gtk::Widget& widget, const std::string& label) {
    // The call takes a variable list of property and value pairs, and the final -1 is what ends
    // it.
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
}

// The hover handler of a tool button.
void trackHover(Gtk::Widget& button, VelraQuickViewerView& viewer, VelraEditorTool tool) {
    // The handlers hold the viewer by reference, so it must outlive the button.
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([&viewer, tool](double, double) { viewer.setHoveredEditorTool(tool, true); });
    // Leave names its tool just as enter does, so the viewer can tell which button the pointer
    // left.
    motion->signal_leave().connect([&viewer, tool] { viewer.setHoveredEditorTool(tool, false); });
    button.add_controller(motion);
}

}  // namespace

// A widget of a fixed size that draws itself and keeps redrawing while its values move.
class VelraToolbarDrawing : public Gtk::Widget {
public:
    // Subclasses name their own GType (Glib::ObjectBase first in their initialisers).
    explicit VelraToolbarDrawing(Size size) : size_(size), ticker_(*this, [this] { return isAnimating(); }) {
        // Pointer events pass through the drawing to whatever lies behind it, so a face does not
        // take hovers or clicks from its button, nor a label from the tools near it.
        set_can_target(false);
        // The watchers capture `this`, so they are cut as soon as the widget is destroyed, which
        // can come before the C++ destructor. The destructor disconnects again for the case where
        // no destroy signal came first.
        signal_destroy().connect([this] { bindings_.disconnect(); });
    }
    ~VelraToolbarDrawing() override { bindings_.disconnect(); }

protected:
    // Tells the ticker whether to go on. The ticker is built in the base constructor with a lambda
    // that calls this pure virtual, so nothing may ask it before the subclass exists.
    virtual bool isAnimating() const = 0;
    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        // Minimum equals natural, which fixes the size, and fractions round up so that the drawing
        // is not cut. The -1 below reports that there is no baseline.
        minimum = natural = int(std::ceil(orientation == Gtk::Orientation::HORIZONTAL ? size_.width : size_.height));
        minimumBaseline = naturalBaseline = -1;
    }
    // Moves `value` to `target` with `animation`, landing at once the first time.
    void follow(AnimatedValue& value, double target, const Animation& animation) {
        // Compares with the target rather than the present value, so a repeated notification does
        // not restart a movement already under way.
        if (value.target() == target) return;
        // While the subclass constructor runs, `built_` is still false and the value jumps.
        // Subclasses that use follow() set it to true after their first watches have run.
        value.animateTo(target, built_ ? animation : Animation::none());
        ticker_.kick();
    }

    Size size_;
    bool built_ = false;
    StateBindings bindings_;
    AnimationTicker ticker_;
};

// The round button's face: a "E5E5E5" disc with the chevron, turned half a turn while collapsed.
class VelraToolbarCollapseFace : public VelraToolbarDrawing {
public:
    explicit VelraToolbarCollapseFace(VelraQuickViewerView& viewer)
        : Glib::ObjectBase("VelraEditorToolbarCollapseFace"), VelraToolbarDrawing({40, 40}) {
        const bool hasAsset =
            PermissionAssetIcon::resolve("editor-tools-collapse-icon", "chevron.left") == PermissionAssetIcon::Source::Asset;
        icon_ = Gtk::make_managed<PermissionAssetIcon>("editor-tools-collapse-icon", "chevron.left",
                                                       hasAsset ? 24 : 24 * 0.72);
        icon_->setForeground(colorFromHex("000000"));
        // Parented by hand, not through a container, so this class must also allocate, draw and
        // unparent the icon.
        icon_->set_parent(*this);
        bindings_.watch([this, &viewer] { follow(turn_, viewer.isEditorToolbarExpanded.get() ? 0 : 180, quickOut(0.42)); },
                        viewer.isEditorToolbarExpanded);
        // Set after the watch, so a toolbar that starts collapsed shows its chevron at 180 degrees
        // at once instead of turning into place.
        built_ = true;
        signal_destroy().connect([this] {
            if (icon_) icon_->unparent();
            // Cleared so that the destructor does not unparent the icon a second time, and so that
            // layout and drawing skip it.
            icon_ = nullptr;
        });
    }
    ~VelraToolbarCollapseFace() override {
        if (icon_) icon_->unparent();
    }
    double turn() const { return turn_.value(); }

protected:
    bool isAnimating() const override { return turn_.isAnimating(); }
    void size_allocate_vfunc(int width, int height, int) override {
        // Centres the icon's 24-point box: in the 40-point face it starts at (40 - 24) / 2 = 8 on
        // both axes.
        if (icon_) icon_->size_allocate(Gtk::Allocation((width - 24) / 2, (height - 24) / 2, 24, 24), -1);
    }
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        GtkSnapshot* s = snapshot->gobj();
        const double w = get_width(), h = get_height();
        // The disc is 32 points across inside the 40-point face, which leaves a 4-point margin
        // around it.
        const Rect disc{(w - 32) / 2, (h - 32) / 2, 32, 32};
        const GskRoundedRect round = VelraShape::circle().roundedClip(disc);
        const Gdk::RGBA grey = colorFromHex("E5E5E5");
        // A colour node is a plain rectangle; the rounded clip is what makes it a disc. It is
        // popped before the icon is drawn, so the early return below leaves the snapshot stack
        // balanced.
        gtk_snapshot_push_rounded_clip(s, &round);
        const graphene_rect_t area = GRAPHENE_RECT_INIT(float(disc.x), float(disc.y), 32, 32);
        gtk_snapshot_append_color(s, grey.gobj(), &area);
        gtk_snapshot_pop(s);
        if (!icon_) return;
        gtk_snapshot_save(s);
        graphene_point_t c = GRAPHENE_POINT_INIT(float(w / 2), float(h / 2));
        // Moves the origin to the centre, turns, then moves it back, so the icon spins about the
        // middle of the face. Without the two moves it would swing around the top left corner.
        gtk_snapshot_translate(s, &c);
        gtk_snapshot_rotate(s, float(turn_.value()));
        c = GRAPHENE_POINT_INIT(float(-w / 2), float(-h / 2));
        gtk_snapshot_translate(s, &c);
        snapshot_child(*icon_, snapshot);
        gtk_snapshot_restore(s);
    }

private:
    PermissionAssetIcon* icon_ = nullptr;
    AnimatedValue turn_{0};
};

// The move button's face: the arrow, black on an "E7E7E7" disc while selected, "A6A6A6" on
// nothing otherwise.
class VelraToolbarMoveFace : public VelraToolbarDrawing {
public:
    explicit VelraToolbarMoveFace(VelraQuickViewerView& viewer) : Glib::ObjectBase("VelraEditorToolbarMoveFace"), VelraToolbarDrawing({28, 28}) {
        // Looked up once, since it decides both the picture and its size on each draw.
        hasAsset_ = AssetCatalog::shared().hasAsset("editor-move-tool-icon");
        bindings_.watch(
            [this, &viewer] {
                // The value is a blend factor: 0 is unselected, 1 selected. The disc's opacity and
                // the arrow's grey both derive from it, so they change together.
                follow(selected_, viewer.editor().selectedEditorTool.get() == VelraEditorTool::move ? 1 : 0,
                       Animation::spring(0.38, 0.9, 0.06));
            },
            viewer.editor().selectedEditorTool);
        built_ = true;
    }

protected:
    bool isAnimating() const override { return selected_.isAnimating(); }
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        GtkSnapshot* s = snapshot->gobj();
        const double w = get_width(), h = get_height();
        // A spring can overshoot its target; the clamp keeps the alpha and the grey below within
        // range.
        const double t = std::clamp(selected_.value(), 0.0, 1.0);
        const Rect disc{(w - 28) / 2, (h - 28) / 2, 28, 28};
        const GskRoundedRect round = VelraShape::circle().roundedClip(disc);
        Gdk::RGBA fill = colorFromHex("E7E7E7");
        fill.set_alpha(t);
        gtk_snapshot_push_rounded_clip(s, &round);
        const graphene_rect_t area = GRAPHENE_RECT_INIT(float(disc.x), float(disc.y), 28, 28);
        gtk_snapshot_append_color(s, fill.gobj(), &area);
        gtk_snapshot_pop(s);
        // Template art: the asset fills 20 points, the stand-in symbol 0.72 of them.
        const double side = hasAsset_ ? 20 : 14.4;
        const int scale = get_scale_factor();
        // Asked for in device pixels, rounded up: the 14.4-point symbol at scale 2 needs 28.8 and
        // requests 29.
        auto texture = hasAsset_ ? AssetCatalog::shared().asset("editor-move-tool-icon", int(std::ceil(side * scale)))
                                 : AssetCatalog::shared().symbol("cursorarrow", int(std::ceil(side * scale)));
        if (!texture) return;
        // Runs from "A6" grey, about 0.65, at t = 0 down to black at t = 1; halfway it is about
        // 0.33.
        const double grey = 0xA6 / 255.0 * (1 - t);
        const GdkRGBA tint{float(grey), float(grey), float(grey), 1};
        const graphene_rect_t bounds = GRAPHENE_RECT_INIT(float((w - side) / 2), float((h - side) / 2), float(side), float(side));
        appendTintedTexture(s, texture->gobj(), bounds, tint);
    }

private:
    bool hasAsset_ = false;
    AnimatedValue selected_{0};
};

// ---- Pens ----

// One pen: its picture (and, for the marker and the highlighter, the drawing colour on its tip)
// standing up out of the toolbar by its offset, cut to its 52 × 100 frame. The pen rises when
// chosen or hovered and waits 42 points lower, transparent, until its stage is revealed.
class VelraEditorPen : public VelraToolbarDrawing {
public:
    VelraEditorPen(VelraQuickViewerView& viewer, VelraEditorTool tool)
        : Glib::ObjectBase("VelraEditorPen"),
          VelraToolbarDrawing({kEditorPenWidth, kEditorToolbarHeight}),
          viewer_(viewer),
          tool_(tool),
          info_(editorToolInfo(tool)),
          band_(editorPenBandSize(tool)) {
        // Selection and hover feed one offset, so a pen that is both chosen and hovered has a
        // single target to move to.
        bindings_.watch(
            [this] {
                follow(offset_, editorPenOffset(tool_, viewer_.editor().selectedEditorTool.get(), viewer_.hoveredEditorTool.get()),
                       Animation::spring(0.46, 0.88, 0.08));
            },
            viewer.editor().selectedEditorTool, viewer.hoveredEditorTool);
        bindings_.watch(
            [this] {
                // The pen becomes visible once the reveal count reaches its stage: with stage 2, a
                // count of 1 keeps it hidden and 2 or more reveals it. If the count falls again,
                // the same spring takes it back.
                follow(reveal_, viewer_.editorToolbarRevealCount.get() >= info_.stage ? 1 : 0,
                       Animation::spring(0.68, 0.9, 0.12));
            },
            viewer.editorToolbarRevealCount);
        // The colour is not animated. drawBand() reads it afresh on each draw, so a redraw is
        // enough.
        bindings_.onChange([this] { queue_draw(); }, viewer.editor().editorColourHue, viewer.editor().editorColourSaturation,
                           viewer.editor().editorColourBrightness);
        built_ = true;
    }
    ~VelraEditorPen() override {
        // The mask is a plain cairo surface owned by this pen, so it has to be released by hand.
        if (mask_) cairo_surface_destroy(mask_);
    }

    // How far down its frame the pen's top is drawn now.
    double drawnTop() const { return offset_.value() + kEditorPenHiddenDrop * (1 - reveal_.value()); }
    // The reveal spring may pass 1 or dip below 0, and opacity must not. drawnTop() uses the raw
    // value, so the overshoot still shows in the pen's movement.
    double drawnOpacity() const { return std::clamp(reveal_.value(), 0.0, 1.0); }

protected:
    bool isAnimating() const override { return offset_.isAnimating() || reveal_.isAnimating(); }

    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        GtkSnapshot* s = snapshot->gobj();
        const double opacity = drawnOpacity();
        // A hidden pen stops here, before any picture is looked up or mask made.
        if (opacity <= 0) return;
        const int scale = get_scale_factor();
        auto texture = AssetCatalog::shared().asset(info_.asset, int(std::ceil(kEditorPenImageHeight * scale)));
        if (!texture) return;  // the pens have no stand-in
        const graphene_rect_t frame = GRAPHENE_RECT_INIT(0, 0, float(kEditorPenWidth), float(kEditorToolbarHeight));
        // Cuts off the part of the pen that its offset pushes below the frame. The opacity pushed
        // next covers picture and tip as one group, so the picture does not show through the tip
        // during the fade.
        gtk_snapshot_push_clip(s, &frame);
        gtk_snapshot_push_opacity(s, opacity);
        const double top = drawnTop();
        // The picture is placed by its top edge and keeps its full height, so a larger offset
        // lowers the pen rather than shrinking it.
        const graphene_rect_t pen = GRAPHENE_RECT_INIT(0, float(top), float(kEditorPenWidth), float(kEditorPenImageHeight));
        gtk_snapshot_append_texture(s, texture->gobj(), &pen);
        if (band_) drawBand(s, texture, top);
        // The two pops close the opacity and then the clip, in the reverse order of the pushes.
        gtk_snapshot_pop(s);
        gtk_snapshot_pop(s);
    }

private:
    // The tip in the drawing colour, shaded across and down, cut to the pen's own outline.
    void drawBand(GtkSnapshot* s, const Glib::RefPtr<Gdk::Texture>& texture, double top) {
        cairo_surface_t* mask = maskFrom(texture);
        if (!mask) return;
        const double g = band_->width, h = band_->height;
        // A soft black shadow, 0.7 points down. It applies to what is appended until the matching
        // pop, here the finished tip.
        const GskShadow shadow{{0, 0, 0, 0.24f}, 0, 0.7f, float(gskBlurRadius(1.1))};
        gtk_snapshot_push_shadow(s, &shadow, 1);
        const graphene_rect_t area = GRAPHENE_RECT_INIT(0, float(top), float(kEditorPenWidth), float(h));
        cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), s, &area);
        // Puts the origin at the pen's top left, so the tip, its gradients and the mask share the
        // pen's own coordinates and move with it.
        cairo_translate(cr, 0, top);
        cairo_rectangle(cr, 0, 0, kEditorPenWidth, h);
        cairo_clip(cr);
        // Colour and shading are collected in a group and masked once at the end. Masking each
        // layer by itself would blend them differently along the half-covered edge of the outline.
        cairo_push_group(cr);
        // The alpha is fixed at 1: the tip shows hue, saturation and brightness, not the opacity
        // of the drawing colour.
        const RGB rgb = rgbOf({viewer_.editor().editorColourHue.get(), viewer_.editor().editorColourSaturation.get(),
                               viewer_.editor().editorColourBrightness.get(), 1});
        cairo_set_source_rgb(cr, rgb.red, rgb.green, rgb.blue);
        cairo_paint(cr);
        // Both gradients g × h at the top centre, 4 points to the right.
        const double x = (kEditorPenWidth - g) / 2 + 4;
        // Fills the g × h area with one gradient of black and white stops over the colour already
        // painted. It takes over the pattern passed in and destroys it, which is fine after
        // cairo_set_source because the context holds its own reference.
        auto gradient = [&](cairo_pattern_t* pattern, const auto& stops) {
            for (const VelraPenBandStop& stop : stops) {
                const double c = stop.white ? 1 : 0;
                cairo_pattern_add_color_stop_rgba(pattern, stop.location, c, c, c, stop.opacity);
            }
            cairo_set_source(cr, pattern);
            cairo_rectangle(cr, x, 0, g, h);
            cairo_fill(cr);
            cairo_pattern_destroy(pattern);
        };
        // The shading across the tip depends on the brightness of the colour, so its stops are
        // fetched on each draw; the one down the tip has fixed stops.
        gradient(cairo_pattern_create_linear(x, 0, x + g, 0), editorPenBandShadingStops(viewer_.editor().editorColourBrightness.get()));
        gradient(cairo_pattern_create_linear(0, 0, 0, h), editorPenBandVerticalStops());
        cairo_pop_group_to_source(cr);
        // The picture's alpha cuts the group to the pen's outline. It lines up at 0, 0 because the
        // mask is scaled to pen points and the origin sits at the pen's top left.
        cairo_mask_surface(cr, mask, 0, 0);
        // Ends the drawing into the cairo node before the shadow around it is closed.
        cairo_destroy(cr);
        gtk_snapshot_pop(s);
    }

    // The pen picture's alpha as a cairo surface in pen points (remade when the scale changes).
    cairo_surface_t* maskFrom(const Glib::RefPtr<Gdk::Texture>& texture) {
        // Redraws with the same texture object reuse the mask, which avoids downloading the pixels
        // for each frame of an animation.
        if (maskTexture_ == texture->gobj() && mask_) return mask_;
        if (mask_) cairo_surface_destroy(mask_);
        const int w = texture->get_width(), h = texture->get_height();
        mask_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        // Cairo wants a flush before its pixels are written from outside and a dirty mark
        // afterwards; otherwise it may work from stale contents.
        cairo_surface_flush(mask_);
        // GDK downloads in the layout of cairo's ARGB32, so no conversion is needed. The stride
        // comes from cairo, which may pad its rows.
        gdk_texture_download(texture->gobj(), cairo_image_surface_get_data(mask_), std::size_t(cairo_image_surface_get_stride(mask_)));
        cairo_surface_mark_dirty(mask_);
        // Makes one unit of the mask one point of the pen: a picture 104 pixels wide on the
        // 52-point pen gets a scale of 2.
        cairo_surface_set_device_scale(mask_, w / kEditorPenWidth, h / kEditorPenImageHeight);
        maskTexture_ = texture->gobj();
        return mask_;
    }

    VelraQuickViewerView& viewer_;
    VelraEditorTool tool_;
    // Held by reference, so the entry must outlive the pen.
    const VelraEditorToolInfo& info_;
    // Empty for a pen without a coloured tip, which then draws its picture alone.
    std::optional<Size> band_;
    // Starting at rest means that a pen neither chosen nor hovered has no distance to travel when
    // it is built.
    AnimatedValue offset_{kEditorPenRestingOffset};
    AnimatedValue reveal_{0};
    cairo_surface_t* mask_ = nullptr;
    // Kept for comparison alone; it holds no reference to the texture.
    const GdkTexture* maskTexture_ = nullptr;
};

// ---- Hover labels ----

// The tool's name and key on a dark capsule; it fades in while its tool is hovered.
class VelraEditorToolbarHoverLabel : public VelraToolbarDrawing {
public:
    VelraEditorToolbarHoverLabel(VelraQuickViewerView& viewer, VelraEditorTool tool)
        : Glib::ObjectBase("VelraEditorToolbarHoverLabel"), VelraToolbarDrawing({0, 24}), info_(editorToolInfo(tool)) {
        const Gdk::RGBA text = colorFromHex("ADADAD");
        row_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        row_->append(*makeTextLabel(std::string(info_.hoverLabel), {.size = 13, .weight = PANGO_WEIGHT_MEDIUM, .colour = text}));
        // A tool without a key shows its name alone.
        if (!info_.keyBadge.empty()) {
            auto* key = makeTextLabel(std::string(info_.keyBadge), {.size = 12, .weight = PANGO_WEIGHT_SEMIBOLD, .colour = text});
            row_->append(*Gtk::make_managed<ShapeBin>(*key, VelraShape::circle(), ShapeFill::solid(colorFromHex("626262")),
                                                      std::nullopt, 18, 18));
        }
        for (Gtk::Widget* c = row_->get_first_child(); c; c = c->get_next_sibling()) c->set_valign(Gtk::Align::CENTER);
        row_->set_parent(*this);
        // Hidden from assistive technology: the label is a visual hint, and the tool buttons carry
        // accessible names of their own.
        gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
        bindings_.watch(
            [this, &viewer, tool] {
                const bool shown = viewer.hoveredEditorTool.get() == tool;
                if (opacity_.target() == (shown ? 1 : 0)) return;
                // Animates directly instead of through follow(), which would jump here because
                // this class leaves `built_` false.
                opacity_.animateTo(shown ? 1 : 0, Animation::easeOut(0.12));
                ticker_.kick();
            },
            viewer.hoveredEditorTool);
        // Ends the fade that the first watch may have started, so a label created while its tool
        // is hovered is visible at once.
        opacity_.set(viewer.hoveredEditorTool.get() == tool ? 1 : 0);
        signal_destroy().connect([this] {
            if (row_) row_->unparent();
            row_ = nullptr;
        });
    }
    ~VelraEditorToolbarHoverLabel() override {
        if (row_) row_->unparent();
    }

    double opacity() const { return opacity_.value(); }
    Point centre() const { return info_.labelCentre; }

protected:
    bool isAnimating() const override { return opacity_.isAnimating(); }
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        if (orientation == Gtk::Orientation::VERTICAL) {
            minimum = natural = 24;
        } else {
            int m = 0, n = 0, ignored = -1;
            if (row_) row_->measure(orientation, forSize, m, n, ignored, ignored);
            // The capsule hugs its row with 9 points before it and 4 after, so a row of 80 gives a
            // label of 93. size_allocate_vfunc takes off the same 13 and must stay in step.
            minimum = natural = n + 9 + 4;
        }
        minimumBaseline = naturalBaseline = -1;
    }
    void size_allocate_vfunc(int width, int height, int) override {
        // The clamp keeps the row's width from going negative if the label gets less than its 13
        // points of padding.
        if (row_) row_->size_allocate(Gtk::Allocation(9, 0, std::max(width - 13, 0), height), -1);
    }
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const double opacity = std::clamp(opacity_.value(), 0.0, 1.0);
        if (opacity <= 0) return;
        GtkSnapshot* s = snapshot->gobj();
        // Capsule and row fade as one group. The capsule's clip is popped before the row is drawn,
        // so it shapes the background and not the text.
        gtk_snapshot_push_opacity(s, opacity);
        const Rect b{0, 0, double(get_width()), double(get_height())};
        const GskRoundedRect capsule = VelraShape::capsule().roundedClip(b);
        gtk_snapshot_push_rounded_clip(s, &capsule);
        const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(b.width), float(b.height));
        gtk_snapshot_append_color(s, colorFromHex("414141").gobj(), &area);
        gtk_snapshot_pop(s);
        if (row_) snapshot_child(*row_, snapshot);
        gtk_snapshot_pop(s);
    }

private:
    const VelraEditorToolInfo& info_;
    Gtk::Box* row_ = nullptr;
    AnimatedValue opacity_{0};
};

// ---- The toolbar ----

VelraEditorToolbar::VelraEditorToolbar(VelraQuickViewerView& viewer)
    : Glib::ObjectBase("VelraEditorToolbar"),
      viewer_(viewer),
      ticker_(*this, [this] { return isAnimating(); }, [] { return AnimationTicker::Work::Allocate; }) {
    // bind() reacts to later changes of the expansion but not to its present state, so the
    // starting width is set here, without animation.
    width_.set(viewer.isEditorToolbarExpanded.get() ? kEditorToolbarWidth : kEditorToolbarCollapsedWidth);
    // Must come before bind(), whose watches use the popover, the sections and the button maps on
    // their first run.
    build();
    bind();
    signal_destroy().connect([this] { release(); });
}

VelraEditorToolbar::~VelraEditorToolbar() { release(); }

void VelraEditorToolbar::release() {
    // Bindings go first, so that no state change can reach a child while the children are being
    // taken off.
    bindings_.disconnect();
    for (Gtk::Widget* c : children_) c->unparent();
    // Emptying the list makes a second call do nothing; release() runs on the destroy signal and
    // again from the destructor.
    children_.clear();
}

void VelraEditorToolbar::build() {
    auto& v = viewer_;
    // Parents a child and records it for release(). The order of adoption is also the paint order
    // in snapshot_vfunc, where later children cover earlier ones.
    auto adopt = [this](Gtk::Widget& w) {
        w.set_parent(*this);
        children_.push_back(&w);
    };

    auto collapse = ScaleOnlyBounceButtonStyle::lively().makeButton(
        *Gtk::make_managed<VelraToolbarCollapseFace>(v), [&v] { v.toggleEditorToolbarExpansion(); });
    // The style returns two widgets: the region, which is parented and given a frame, and the
    // button inside it, which takes the accessible name. The tools below are split in the same
    // way.
    collapse_ = collapse.region;
    collapseControl_ = collapse.button;
    adopt(*collapse_);

    for (VelraEditorTool tool : kEditorPenTools) {
        auto* pen = Gtk::make_managed<VelraEditorPen>(v, tool);
        auto styled = VelraNoFadeButtonStyle{}.makeButton(*pen, [&v, tool] { v.selectEditorTool(tool); });
        setAccessibleLabel(*styled.button, std::string(editorToolInfo(tool).accessibilityLabel));
        trackHover(*styled.button, v, tool);
        // Three maps serve three uses: the pen for reading its drawn position, the region for
        // layout and sensitivity, the control for the accessible name and selected state.
        pens_[tool] = pen;
        toolButtons_[tool] = styled.region;
        toolControls_[tool] = styled.button;
        adopt(*styled.region);
    }

    auto section = [&](VelraEditorToolbarSection which, Gtk::Widget& content, bool clipped) {
        content.set_valign(Gtk::Align::CENTER);
        // Each section sits in its own bin, whose opacity and offset bind() animates for the
        // reveal. The frame stays fixed meanwhile, so a reveal needs no new layout.
        auto* bin = Gtk::make_managed<EffectBin>(content);
        // A radius of 0 cuts the content to the bin's square-cornered frame; -1 leaves it uncut.
        bin->setEffect({.clipRadius = clipped ? 0.0 : -1.0});
        sections_.push_back({which, bin});
        adopt(*bin);
    };
    auto divider = [&](VelraEditorToolbarSection which) {
        auto* line = Gtk::make_managed<ShapeSurface>(VelraShape::capsule(), ShapeFill::solid(colorFromHex("E5E5E5")));
        line->set_size_request(2, 20);
        section(which, *line, true);
    };

    divider(VelraEditorToolbarSection::firstDivider);

    auto move = makeStyledButton(*Gtk::make_managed<VelraToolbarMoveFace>(v), VelraShape::circle(),
                                 [&v] { v.selectEditorTool(VelraEditorTool::move); }, {});
    setAccessibleLabel(*move.button, "Move");
    trackHover(*move.button, v, VelraEditorTool::move);
    toolButtons_[VelraEditorTool::move] = move.region;
    toolControls_[VelraEditorTool::move] = move.button;
    section(VelraEditorToolbarSection::move,
            *Gtk::make_managed<ShapeBin>(*move.region, VelraShape::capsule(), ShapeFill::solid(colorFromHex("F6F6F6")),
                                         std::nullopt, 32, 32),
            true);

    divider(VelraEditorToolbarSection::secondDivider);
    strokeMenu_ = Gtk::make_managed<VelraEditorStrokeMenu>(v);
    section(VelraEditorToolbarSection::colourAndStroke, *strokeMenu_, false);
    divider(VelraEditorToolbarSection::thirdDivider);

    // The editor supplies these buttons; the toolbar sets their margins and alignment and puts
    // them in its capsule. Margins of 6 on both sides leave 61 of the 73 points for them.
    Gtk::Widget* buttons = v.editor().historyButtons();
    buttons->set_margin_start(6);
    buttons->set_margin_end(6);
    buttons->set_valign(Gtk::Align::CENTER);
    history_ = Gtk::make_managed<ShapeBin>(*buttons, VelraShape::capsule(), ShapeFill::solid(colorFromHex("F6F6F6")),
                                           std::nullopt, 73, 32, ShapeBin::ChildPlacement::fills);
    section(VelraEditorToolbarSection::history, *history_, true);

    // Above the rest of the toolbar (its z-index 50), moving with the colour section's reveal.
    popover_ = Gtk::make_managed<VelraEditorStrokeWidthPopover>(v);
    // Two nested bins keep two effects apart: the inner one fades when the popover is toggled, the
    // outer one follows the colour section's reveal. With a single bin, each animation would
    // overwrite the other's target.
    popoverBin_ = Gtk::make_managed<EffectBin>(*popover_);
    popoverReveal_ = Gtk::make_managed<EffectBin>(static_cast<Gtk::Widget&>(*popoverBin_));
    adopt(*popoverReveal_);

    for (VelraEditorTool tool : kEditorHoverLabelTools) {
        auto* label = Gtk::make_managed<VelraEditorToolbarHoverLabel>(v, tool);
        labels_[tool] = label;
        adopt(*label);
    }
}

void VelraEditorToolbar::bind() {
    auto& v = viewer_;
    bindings_.onChange(
        [this] {
            // The width changes how much of the row is drawn and the area that takes the pointer;
            // the children keep their places.
            const double target = viewer_.isEditorToolbarExpanded.get() ? kEditorToolbarWidth : kEditorToolbarCollapsedWidth;
            if (width_.target() == target) return;
            width_.animateTo(target, Animation::timingCurve(kSharedEasing, 0.82));
            ticker_.kick();
        },
        v.isEditorToolbarExpanded);

    // Sections and pens follow the reveal count; a pen's button acts only once it is revealed.
    auto built = std::make_shared<bool>(false);
    bindings_.watch(
        [this, built] {
            const int count = viewer_.editorToolbarRevealCount.get();
            const Animation animation = *built ? quickOut(0.42) : Animation::none();
            *built = true;
            auto reveal = [&](EffectBin& bin, int stage) {
                // Starts from the current target and changes opacity and offset alone, which keeps
                // the clip radius chosen in build().
                Effect target = bin.model().target();
                target.opacity = count >= stage ? 1 : 0;
                target.offsetY = count >= stage ? 0 : kEditorSectionHiddenDrop;
                // Bins whose state stays the same are left alone: a count going from 2 to 3
                // animates the sections of stage 3 and does not disturb those still moving from
                // stage 2.
                if (!(target == bin.model().target())) bin.animateTo(target, animation);
            };
            for (const Section& s : sections_) reveal(*s.bin, editorToolbarSection(s.which).stage);
            // The popover is no section of its own, so it borrows the stage of the colour section
            // it belongs to.
            reveal(*popoverReveal_, editorToolbarSection(VelraEditorToolbarSection::colourAndStroke).stage);
            for (VelraEditorTool tool : kEditorPenTools)
                toolButtons_[tool]->set_sensitive(count >= editorToolInfo(tool).stage);
        },
        v.editorToolbarRevealCount);

    bindings_.watch(
        [this] {
            const auto selected = viewer_.editor().selectedEditorTool.get();
            // Covers the move button as well as the pens, since both are in this map.
            for (auto& [tool, control] : toolControls_) setAccessibleSelected(*control, selected == tool);
        },
        v.editor().selectedEditorTool);

    bindings_.watch(
        [this] {
            // Names what the next press will do, not the present state.
            setAccessibleLabel(*collapseControl_, viewer_.isEditorToolbarExpanded.get() ? "Minimise editor tools"
                                                                                        : "Show editor tools");
            // Hover labels are shown or hidden during allocation, so a change of expansion needs a
            // new one even before the width moves.
            queue_allocate();
        },
        v.isEditorToolbarExpanded);

    // The popover comes and goes with the fade of the action that toggled it.
    bindings_.watch(
        [this] {
            const bool shown = viewer_.editor().isEditorStrokeMenuVisible.get();
            // Without an animated action in progress the popover appears or disappears at once.
            const Animation animation = currentViewAnimation().value_or(Animation::none());
            if (popoverBin_->model().target().opacity != (shown ? 1 : 0))
                popoverBin_->animateTo({.opacity = shown ? 1.0 : 0.0}, animation);
            ticker_.kick();  // the popover leaves the layout once its fade has ended
        },
        v.editor().isEditorStrokeMenuVisible);
    bindings_.onChange([this] { queue_allocate(); }, v.isEditorToolbarVisible);
}

bool VelraEditorToolbar::isAnimating() const {
    // Covers just the values that need allocation work on each tick: the bar's width, and the
    // popover's fade, whose end takes it out of the layout. Pens, faces and labels run their own
    // tickers.
    return width_.isAnimating() || popoverBin_->model().isAnimating();
}

// Needs a tool that has a button here; at() throws for others.
Gtk::Widget& VelraEditorToolbar::toolButton(VelraEditorTool tool) const { return *toolButtons_.at(tool); }

double VelraEditorToolbar::hoverLabelOpacity(VelraEditorTool tool) const {
    const auto it = labels_.find(tool);
    // A tool without a label, or a label hidden by the layout, counts as 0 whatever its fade value
    // says.
    if (it == labels_.end() || !it->second->get_child_visible()) return 0;
    return std::clamp(it->second->opacity(), 0.0, 1.0);
}

double VelraEditorToolbar::sectionOpacity(VelraEditorToolbarSection section) const {
    for (const Section& s : sections_)
        if (s.which == section) return s.bin->presentedOpacity();
    // A section that is not in the toolbar reports full opacity.
    return 1;
}

// Valid for pens alone; the move tool has no entry in this map, so at() would throw.
double VelraEditorToolbar::penTop(VelraEditorTool tool) const { return pens_.at(tool)->drawnTop(); }

void VelraEditorToolbar::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                       int& minimumBaseline, int& naturalBaseline) const {
    // Asks for the expanded width even while collapsed, so the surrounding layout does not shift
    // as the bar grows and shrinks.
    minimum = natural = int(orientation == Gtk::Orientation::HORIZONTAL ? kEditorToolbarWidth : kEditorToolbarHeight);
    minimumBaseline = naturalBaseline = -1;
}

void VelraEditorToolbar::place(Gtk::Widget& widget, const Rect& frame) {
    // Width and height round to whole points and do not go below 0, so 92.6 becomes 93. The
    // position travels in the transform, which the allocation takes ownership of.
    gtk_widget_allocate(GTK_WIDGET(widget.gobj()), std::max(0, int(std::lround(finiteOr(frame.width, 0)))),
                        std::max(0, int(std::lround(finiteOr(frame.height, 0)))), -1, placedTransform(frame.origin()));
}

void VelraEditorToolbar::size_allocate_vfunc(int, int, int) {
    // The bar fills the bottom of the toolbar's height; the space above it is where the pens stand
    // out.
    const double barTop = kEditorToolbarHeight - kEditorToolbarBarHeight;
    place(*collapse_, {0, barTop, 40, 40});
    for (VelraEditorTool tool : kEditorPenTools) place(*toolButtons_[tool], editorPenFrame(tool));
    for (const Section& s : sections_) {
        const auto& f = editorToolbarSection(s.which);
        place(*s.bin, {f.x, barTop, f.width, kEditorToolbarBarHeight});
    }
    const auto& colour = editorToolbarSection(VelraEditorToolbarSection::colourAndStroke);
    const Rect popover = VelraEditorStrokeWidthPopover::frameInSection();
    // Stays true through the fade-out, when the menu is already closed in the model but the
    // popover is still visible. The last tick's allocation then finds both conditions false and
    // hides it.
    const bool popoverShown = viewer_.editor().isEditorStrokeMenuVisible.get() || popoverBin_->model().isAnimating();
    // Child visibility also governs picking, so a closed popover takes no clicks in the space it
    // covered.
    popoverReveal_->set_child_visible(popoverShown);
    // The popover's frame is given relative to its section, so the section's x and the bar's top
    // are added.
    place(*popoverReveal_, {colour.x + popover.x, barTop + popover.y, popover.width, popover.height});

    const bool labelsShown = viewer_.isEditorToolbarExpanded.get() && viewer_.isEditorToolbarVisible.get();
    for (auto& [tool, label] : labels_) {
        // The labels are drawn outside the row's clip, so a collapsing bar would not cut them;
        // they are hidden outright instead.
        label->set_child_visible(labelsShown);
        int m = 0, w = 0, ignored = -1;
        label->measure(Gtk::Orientation::HORIZONTAL, -1, m, w, ignored, ignored);
        const Point c = label->centre();
        // Centres the label on its point using the width just measured: 93 wide around x = 100
        // starts at 53.5. The 12 is half its height of 24.
        place(*label, {c.x - w / 2.0, c.y - 12, double(w), 24});
    }
}

bool VelraEditorToolbar::contains_vfunc(double x, double y) const {
    // Uses the width of the moment, so the bar's own pointer area follows the animation and the
    // empty space beside a collapsed bar lets the pointer through.
    const Rect bar{0, kEditorToolbarHeight - kEditorToolbarBarHeight, width_.value(), kEditorToolbarBarHeight};
    return VelraShape::capsule().contains(bar, {x, y});
}

void VelraEditorToolbar::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    // Keeps the rectangles below from getting a negative width.
    const double w = std::max(width_.value(), 0.0);
    const Rect bar{0, kEditorToolbarHeight - kEditorToolbarBarHeight, w, kEditorToolbarBarHeight};
    const graphene_rect_t barArea = GRAPHENE_RECT_INIT(float(bar.x), float(bar.y), float(bar.width), float(bar.height));
    // Appended before any child, so the bar lies beneath them all.
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), s, &barArea);
    ShapeSurface::draw(cr, VelraShape::capsule(), bar, ShapeFill::solid(colorFromHex("FFFFFF")),
                       ShapeStroke{withOpacity(colorFromHex("000000"), 0.06), 1});
    cairo_destroy(cr);

    // The row is cut at W; the hover labels are not.
    const graphene_rect_t mask = GRAPHENE_RECT_INIT(0, -20, float(w), 140);
    // Besides hiding the row beyond the bar's present width, the clip reaches 20 points above the
    // toolbar, which leaves room for content that rises past its top.
    gtk_snapshot_push_clip(s, &mask);
    for (Gtk::Widget* child = get_first_child(); child; child = child->get_next_sibling())
        if (!dynamic_cast<VelraEditorToolbarHoverLabel*>(child)) snapshot_child(*child, snapshot);
    gtk_snapshot_pop(s);
    // Drawn after the clip is popped, so the labels may extend past the bar's end and lie over
    // everything else, the popover included.
    for (auto& [tool, label] : labels_) snapshot_child(*label, snapshot);
}

}  // namespace velra
