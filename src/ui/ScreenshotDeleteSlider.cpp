/*
 * Draws a track with a handle to slide and feeds pointer and keyboard input to a model, which
 * holds the drag offset, the highlights and the confirm function. Input handlers change only the
 * model; its change signal kicks the ticker, whose callback copies the model's values into the
 * child widgets and queues a redraw. The handle is painted by the slider itself, over its
 * children, while the arrows, caption and icons are child widgets parented by hand. They therefore
 * have to be unparented before the slider goes, which happens on destroy or in the destructor,
 * whichever comes first.
 */
#include "ui/ScreenshotDeleteSlider.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/eventcontrollerkey.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "ui/AssetCatalog.h"
#include "ui/RendererCache.h"
#include "ui/ColorFromHex.h"
#include "ui/EffectBin.h"
#include "ui/KeyboardReach.h"
#include "ui/PermissionAssetIcon.h"
#include "ui/VelraShape.h"

namespace velra {

namespace {

constexpr double kSliderHeight = 60;
constexpr double kHandleHeight = 50;
// Half the handle's height, which makes its ends fully round.
constexpr double kHandleRadius = 25;
// Where the first arrow starts; the caption follows after the three arrows.
constexpr double kCaptionLeading = 101;
constexpr double kCaptionTrailing = 20;
constexpr double kArrowSize = 24;
constexpr double kArrowSpacing = 12;
constexpr double kArrowsToCaption = 26;
constexpr double kActionIconSize = 20;
constexpr const char* kKeyboardHint = "Hold Space or Return, or press Right to the end, to slide";

// Blends all four channels, alpha included. Clamping keeps a highlight outside 0 to 1 from leaving
// the range between the two colours.
Gdk::RGBA mix(const Gdk::RGBA& a, const Gdk::RGBA& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    Gdk::RGBA c;
    c.set_rgba(a.get_red() + (b.get_red() - a.get_red()) * t, a.get_green() + (b.get_green() - a.get_green()) * t,
               a.get_blue() + (b.get_blue() - a.get_blue()) * t, a.get_alpha() + (b.get_alpha() - a.get_alpha()) * t);
    return c;
}

// The opacity argument replaces whatever alpha the parsed colour has.
void addStop(cairo_pattern_t* pattern, double offset, const char* hex, double opacity = 1) {
    const Gdk::RGBA c = colorFromHex(hex);
    cairo_pattern_add_color_stop_rgba(pattern, offset, c.get_red(), c.get_green(), c.get_blue(), opacity);
}

void setColour(cairo_t* cr, const char* hex, double opacity) {
    const Gdk::RGBA c = colorFromHex(hex);
    cairo_set_source_rgba(cr, c.get_red(), c.get_green(), c.get_blue(), opacity);
}

}  // namespace

// ---- SlidingDeleteText ----

SlidingDeleteText::SlidingDeleteText(std::string title, double fontSize, int fontWeight)
    : Glib::ObjectBase("SlidingDeleteText"), title_(std::move(title)), fontSize_(fontSize), fontWeight_(fontWeight) {
    // Presses on the text go to the slider, whose gesture decides about them.
    set_can_target(false);
}

// Built anew at each call and used for both measuring and drawing, so the two agree on the text's
// size. The cast is there because creating a layout is not a const operation on the widget.
Glib::RefPtr<Pango::Layout> SlidingDeleteText::layout() const {
    auto layout = const_cast<SlidingDeleteText*>(this)->create_pango_layout(title_);
    Pango::FontDescription font;
    font.set_family("system-ui");
    // An absolute size is in Pango units and does not follow the font resolution: 16 becomes 16 *
    // 1024 = 16384.
    font.set_absolute_size(fontSize_ * PANGO_SCALE);
    font.set_weight(static_cast<Pango::Weight>(fontWeight_));
    layout->set_font_description(font);
    return layout;
}

void SlidingDeleteText::setProgress(double progress) {
    // The slider sets this at each sync; an unchanged value must not redraw the text.
    if (progress == progress_) return;
    progress_ = progress;
    queue_draw();
}

void SlidingDeleteText::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                      int& minimumBaseline, int& naturalBaseline) const {
    int w = 0, h = 0;
    layout()->get_pixel_size(w, h);
    minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? w : h;
    minimumBaseline = naturalBaseline = -1;
}

void SlidingDeleteText::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double w = get_width(), h = get_height();
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
    auto text = layout();
    int tw = 0, th = 0;
    text->get_pixel_size(tw, th);
    const double x = (w - tw) / 2, y = (h - th) / 2;
    setColour(cr, "710101", 1);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, text->gobj());

    // The band, shown only inside the letters.
    constexpr double band = 54;
    // The band starts and ends just out of view. For a width of 200, progress 0 puts it at -54,
    // 0.5 at 73 (centred, since 73 + 27 = 100) and 1 at 200.
    const double bandX = progress_ * (w + band) - band;
    cairo_new_path(cr);
    cairo_move_to(cr, x, y);
    pango_cairo_layout_path(cr, text->gobj());
    cairo_clip(cr);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(bandX, 0, bandX + band, 0);
    const double opacities[] = {0, 0.45, 1, 0.45, 0};
    // The stops lie a quarter apart and are transparent at both ends, so the band fades into the
    // base colour without a hard edge.
    for (int i = 0; i < 5; ++i) addStop(gradient, i / 4.0, "EC0000", opacities[i]);
    cairo_set_source(cr, gradient);
    cairo_rectangle(cr, bandX, 0, band, h);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
    // Ending the context completes the drawing, which must happen before the snapshot ends.
    cairo_destroy(cr);
}

// ---- ScreenshotDeleteHandleIcon ----

ScreenshotDeleteHandleIcon::ScreenshotDeleteHandleIcon(double iconSize)
    : Glib::ObjectBase("ScreenshotDeleteHandleIcon"), iconSize_(iconSize) {
    set_can_target(false);
}

void ScreenshotDeleteHandleIcon::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                               int& naturalBaseline) const {
    minimum = natural = static_cast<int>(std::ceil(iconSize_));
    minimumBaseline = naturalBaseline = -1;
}

void ScreenshotDeleteHandleIcon::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const int scale = std::max(get_scale_factor(), 1);
    // The artwork is requested in device pixels: a size of 18 at scale 2 asks for 36.
    const int pixels = static_cast<int>(std::ceil(iconSize_ * scale));
    auto& catalog = AssetCatalog::shared();
    Glib::RefPtr<Gdk::Texture> texture = catalog.asset("delete-slider-handle-icon", pixels);
    // The symbol stands in when the asset is not found; with neither, nothing is drawn.
    if (!texture) texture = catalog.symbol("play.fill", pixels);
    if (!texture) return;
    // The artwork only shapes the fill: its alpha masks a white-to-grey gradient and the shadow.
    const int tw = texture->get_width(), th = texture->get_height();
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tw, th);
    // The download writes premultiplied pixels straight into cairo's memory, so cairo has to be
    // told afterwards that they changed.
    gdk_texture_download(texture->gobj(), cairo_image_surface_get_data(mask), cairo_image_surface_get_stride(mask));
    cairo_surface_mark_dirty(mask);
    // The longer side fills the icon size and the other keeps its proportion: 36 by 30 pixels at
    // size 18 gives a fit of 0.5, drawn 18 by 15 and centred.
    const double fit = iconSize_ / std::max(tw, th);
    const double dw = tw * fit, dh = th * fit;
    const double x = (get_width() - dw) / 2, y = (get_height() - dh) / 2;

    // Two points of room on each side keep the offset shadow from being clipped at the widget's
    // edge.
    const graphene_rect_t area = GRAPHENE_RECT_INIT(-2, -2, float(get_width() + 4), float(get_height() + 4));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
    cairo_translate(cr, x, y);
    cairo_scale(cr, fit, fit);
    setColour(cr, "910101", 0.9);
    // The context is scaled by the fit, so an offset of 1 / fit mask pixels is one point on
    // screen: at 0.5, 2 pixels. The shadow goes first so that the gradient covers it.
    cairo_mask_surface(cr, mask, 1 / fit, 1 / fit);
    // Measured in mask pixels because of the scaling, so the gradient spans the artwork's whole
    // height.
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, th);
    addStop(gradient, 0, "FFFFFF");
    addStop(gradient, 1, "999999");
    cairo_set_source(cr, gradient);
    cairo_mask_surface(cr, mask, 0, 0);
    cairo_pattern_destroy(gradient);
    cairo_destroy(cr);
    cairo_surface_destroy(mask);
}

// ---- ScreenshotDeleteSlider ----

ScreenshotDeleteSlider::ScreenshotDeleteSlider(ScreenshotDeleteSliderLabels labels, std::function<void()> confirm,
                                               double trackWidth, double handleWidth, double edgeInset)
    : Glib::ObjectBase("ScreenshotDeleteSlider"),
      model_(labels, std::move(confirm), trackWidth, handleWidth, edgeInset),
      ticker_(*this, [this] {
          // Runs on the ticker; the value returned tells it whether the model is still animating.
          sync();
          return model_.isAnimating();
      }) {
    for (auto*& arrow : arrows_) {
        arrow = Gtk::make_managed<PermissionAssetIcon>("delete-slider-arrow-icon", "chevron.right", kArrowSize);
        arrow->set_can_target(false);
        // A child parented by hand is not unparented by the base widget, so releaseChildren has to
        // do it.
        arrow->set_parent(*this);
    }
    caption_ = Gtk::make_managed<SlidingDeleteText>(labels.caption, 16, PANGO_WEIGHT_MEDIUM);
    caption_->set_parent(*this);
    actionIcon_ = Gtk::make_managed<PermissionAssetIcon>(labels.iconAsset, labels.iconFallback, kActionIconSize);
    actionIcon_->set_can_target(false);
    actionIcon_->set_parent(*this);
    handleIcon_ = Gtk::make_managed<ScreenshotDeleteHandleIcon>(18);
    handleIcon_->set_parent(*this);

    drag_ = Gtk::GestureDrag::create();
    drag_->signal_drag_begin().connect([this](double x, double y) {
        // The gesture belongs to the handle only.
        const auto frame = handleFrame();
        // The bounds are inclusive and follow the handle's current place, so a press is accepted
        // wherever an earlier slide has left it. Vertically it spans 5 to 55 of the track's 60.
        const bool onHandle = x >= frame.get_x() && x <= frame.get_x() + frame.get_width() && y >= frame.get_y() &&
                              y <= frame.get_y() + frame.get_height();
        // Claimed on the handle: unclaimed, the press reaches the window, which drags itself by its
        // background whenever it is movable, and the handle never moves.
        // Disabled, the whole track takes the press and nothing moves.
        drag_->set_state(onHandle || !enabled_ ? Gtk::EventSequenceState::CLAIMED : Gtk::EventSequenceState::DENIED);
    });
    drag_->signal_drag_update().connect([this](double dx, double) {
        // The offset is counted from where the press began, not from the previous event, and
        // vertical movement is ignored.
        if (enabled_) model_.dragChanged(dx);
    });
    drag_->signal_drag_end().connect([this](double, double) {
        if (enabled_) model_.dragEnded();
    });
    add_controller(drag_);

    // The keyboard slides it too (Space or Return held, or Right to the end); it is read by what it
    // does and how.
    set_focusable(true);
    g_object_set(gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_BUTTON, nullptr);
    // The caption becomes the accessible name and the keyboard hint its description; -1 ends the
    // argument list.
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, labels.caption,
                                   GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, kKeyboardHint, -1);
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            const auto modifiers = Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK |
                                   Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK;
            // Combinations with a modifier are left to shortcuts. Caps Lock and Num Lock are not
            // in the set, so they do not block the keys.
            if ((state & modifiers) != Gdk::ModifierType(0)) return false;
            switch (keyval) {
                case GDK_KEY_Right:
                case GDK_KEY_KP_Right:
                    // The arrow keys count as handled even while disabled, so they do not go on to
                    // move the focus elsewhere.
                    if (enabled_) model_.stepByKey(+1);
                    return true;
                case GDK_KEY_Left:
                case GDK_KEY_KP_Left:
                    if (enabled_) model_.stepByKey(-1);
                    return true;
                default:
                    if (!isActivationKey(keyval)) return false;
                    // A held key repeats its press, so the model can get this call several times
                    // before the hold ends.
                    if (enabled_) model_.keyHoldBegan();
                    return true;
            }
        },
        false);
    keys->signal_key_released().connect([this](guint keyval, guint, Gdk::ModifierType) {
        // Not tied to the enabled flag: a hold begun earlier must still end.
        if (isActivationKey(keyval)) model_.keyHoldEnded();
    });
    add_controller(keys);
    auto focus = Gtk::EventControllerFocus::create();
    // Once the focus has gone, the key's release is delivered elsewhere, so a hold has to be
    // dropped here.
    focus->signal_leave().connect([this] { model_.keyboardAbandoned(); });
    add_controller(focus);
    signal_state_flags_changed().connect([this](Gtk::StateFlags before) {
        // The exclusive or leaves only the flags that changed. The focus ring is painted in the
        // snapshot, so gaining or losing focus needs a redraw, while hover and other states do
        // not.
        if (((before ^ get_state_flags()) & (Gtk::StateFlags::FOCUSED | Gtk::StateFlags::FOCUS_VISIBLE)) !=
            Gtk::StateFlags::NORMAL)
            queue_draw();
    });

    changed_ = model_.signalChanged().connect([this] { ticker_.kick(); });
    // Destruction can be signalled before the C++ destructor runs; both call the same cleanup, and
    // the second call finds null pointers and does nothing to the children.
    signal_destroy().connect([this] { releaseChildren(); });
    // Gives the children their first colours and shimmer position before any tick.
    sync();
}

ScreenshotDeleteSlider::~ScreenshotDeleteSlider() { releaseChildren(); }

// GTK's own sensitivity is left alone: the handlers check the flag themselves, so the disabled
// track can still take presses. A keyboard hold in progress is dropped, and assistive technology
// is told of the state.
void ScreenshotDeleteSlider::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled) model_.keyboardAbandoned();
    gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_DISABLED, !enabled, -1);
}

void ScreenshotDeleteSlider::releaseChildren() {
    // Disconnected first, so that a change signalled while the loop stops cannot kick the ticker
    // during teardown.
    changed_.disconnect();
    model_.stopAttentionLoop();
    for (auto*& arrow : arrows_) {
        if (arrow && arrow->get_parent() == this) arrow->unparent();
        arrow = nullptr;
    }
    for (Gtk::Widget** child : {reinterpret_cast<Gtk::Widget**>(&caption_), reinterpret_cast<Gtk::Widget**>(&actionIcon_),
                                reinterpret_cast<Gtk::Widget**>(&handleIcon_)}) {
        if (*child && (*child)->get_parent() == this) (*child)->unparent();
        *child = nullptr;
    }
}

void ScreenshotDeleteSlider::on_map() {
    Gtk::Widget::on_map();
    // The attention loop is started on mapping and stopped on unmapping, so a hidden slider does
    // not keep it going.
    model_.startAttentionLoop();
}

void ScreenshotDeleteSlider::on_unmap() {
    model_.stopAttentionLoop();
    // A hidden widget will not see the key released, so the hold ends here.
    model_.keyboardAbandoned();
    Gtk::Widget::on_unmap();
}

void ScreenshotDeleteSlider::sync() {
    const Gdk::RGBA dim = colorFromHex("710101"), lit = colorFromHex("EC0000");
    // The null checks let this run after the children have been released. Highlight 0 gives the
    // dim red and 1 the lit one, asked for separately for each arrow.
    for (int i = 0; i < 3; ++i)
        if (arrows_[i]) arrows_[i]->setForeground(mix(dim, lit, model_.arrowHighlight(i)));
    if (actionIcon_) actionIcon_->setForeground(mix(dim, lit, model_.deleteIconHighlight()));
    if (caption_) caption_->setProgress(model_.textShimmerProgress());
    // The handle is drawn where the drag puts it (its glyph is moved in the snapshot), so a moving
    // handle needs no new layout.
    queue_draw();
}

Gdk::Rectangle ScreenshotDeleteSlider::handleFrame() const {
    // Rounded to whole points for hit testing: an inset of 5 and an offset of 40.6 give x = 46.
    // Painting uses the unrounded position.
    const double x = model_.edgeInset() + model_.dragOffset();
    return Gdk::Rectangle(static_cast<int>(std::lround(x)), static_cast<int>((kSliderHeight - kHandleHeight) / 2),
                          static_cast<int>(model_.handleWidth()), static_cast<int>(kHandleHeight));
}

Gtk::SizeRequestMode ScreenshotDeleteSlider::get_request_mode_vfunc() const {
    // The size does not depend on the other dimension, so GTK need not measure width for height or
    // the reverse.
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void ScreenshotDeleteSlider::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                           int& minimumBaseline, int& naturalBaseline) const {
    minimum = natural = static_cast<int>(orientation == Gtk::Orientation::HORIZONTAL ? model_.trackWidth() : kSliderHeight);
    minimumBaseline = naturalBaseline = -1;
}

void ScreenshotDeleteSlider::size_allocate_vfunc(int width, int height, int) {
    // After releaseChildren the pointers are null and there is nothing to place.
    if (!caption_) return;
    const int arrowY = static_cast<int>((height - kArrowSize) / 2);
    double x = kCaptionLeading;
    for (auto* arrow : arrows_) {
        arrow->size_allocate(Gtk::Allocation(static_cast<int>(x), arrowY, int(kArrowSize), int(kArrowSize)), -1);
        x += kArrowSize + kArrowSpacing;
    }
    // The loop has already added a spacing after the last arrow, which is taken off again. The
    // arrows start at 101, 137 and 173, the loop ends at 209, and the caption starts at 223, which
    // is 26 past the last arrow's right edge at 197.
    x += kArrowsToCaption - kArrowSpacing;
    int min = 0, nat = 0, b1 = 0, b2 = 0;
    caption_->measure(Gtk::Orientation::HORIZONTAL, -1, min, nat, b1, b2);
    // Saved before the second measurement overwrites it; the caption gets its natural size,
    // centred vertically.
    const int captionWidth = nat;
    caption_->measure(Gtk::Orientation::VERTICAL, -1, min, nat, b1, b2);
    caption_->size_allocate(Gtk::Allocation(static_cast<int>(x), (height - nat) / 2, captionWidth, nat), -1);
    // Placed from the right end: a width of 400 gives 400 - 20 - 20 = 360.
    const int iconX = static_cast<int>(width - kCaptionTrailing - kActionIconSize);
    actionIcon_->size_allocate(
        Gtk::Allocation(iconX, static_cast<int>((height - kActionIconSize) / 2), int(kActionIconSize), int(kActionIconSize)), -1);
    // At rest; the snapshot moves it with the handle.
    const int handleX = static_cast<int>(model_.edgeInset());
    // The 18 must match the size passed to the handle icon in the constructor. With an inset of 5
    // and a handle width of 80, x is 5 + 31 = 36, and y is 5 + 16 = 21.
    handleIcon_->size_allocate(Gtk::Allocation(handleX + (static_cast<int>(model_.handleWidth()) - 18) / 2,
                                               static_cast<int>((kSliderHeight - kHandleHeight) / 2 + (kHandleHeight - 18) / 2),
                                               18, 18),
                               -1);
}

// Painted from back to front: track, focus ring, children, then the handle, which covers the
// arrows and caption as it passes over them.
void ScreenshotDeleteSlider::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    const Rect track{0, 0, double(get_width()), double(get_height())};
    {
        // The outline is centred on the track's edge, so half a point of it falls outside; the
        // extra point on each side keeps it whole.
        const graphene_rect_t area = GRAPHENE_RECT_INIT(-1, -1, float(track.width + 2), float(track.height + 2));
        cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), s, &area);
        const VelraShape shape = VelraShape::roundedRectangle(30, true);
        shape.addPath(cr, track);
        setColour(cr, "860000", 0.44);
        cairo_fill(cr);
        // Filling consumed the path, so the stroke needs it added again.
        shape.addPath(cr, track);
        setColour(cr, "EC0000", 0.12);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        cairo_destroy(cr);
    }
    if (showsKeyboardFocus(GTK_WIDGET(gobj())))
        appendFocusRing(s, VelraShape::roundedRectangle(30, true).roundedClip(track));
    for (auto* arrow : arrows_) snapshot_child(*arrow, snapshot);
    snapshot_child(*caption_, snapshot);
    snapshot_child(*actionIcon_, snapshot);

    // The handle.
    const auto f = handleFrame();
    // Kept fractional so that a slow drag moves smoothly instead of in whole points.
    const double hx = model_.edgeInset() + model_.dragOffset();
    const Rect handle{hx, double(f.get_y()), model_.handleWidth(), kHandleHeight};
    const VelraShape shape = VelraShape::roundedRectangle(kHandleRadius, true);
    const GskRoundedRect rounded = shape.roundedClip(handle);
    GdkRGBA glow = *withOpacity(colorFromHex("EC0000"), 0.18).gobj();
    // An outset shadow is painted only outside the rounded rectangle, here shifted down by 2; the
    // handle is drawn afterwards.
    gtk_snapshot_append_outset_shadow(s, &rounded, &glow, 0, 2, 0, static_cast<float>(gskBlurRadius(8)));
    {
        const graphene_rect_t area =
            GRAPHENE_RECT_INIT(float(handle.x), float(handle.y), float(handle.width), float(handle.height));
        cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), s, &area);
        // The context uses the slider's coordinates, so the gradient has to start at the handle's
        // top, not at 0.
        cairo_pattern_t* fill = cairo_pattern_create_linear(0, handle.y, 0, handle.y + handle.height);
        addStop(fill, 0, "EC0000");
        addStop(fill, 1, "860000");
        shape.addPath(cr, handle);
        cairo_set_source(cr, fill);
        cairo_fill(cr);
        cairo_pattern_destroy(fill);
        cairo_pattern_t* border = cairo_pattern_create_linear(0, handle.y, 0, handle.y + handle.height);
        addStop(border, 0, "FF8B8B");
        addStop(border, 0.19, "EC0000");
        addStop(border, 0.8, "9B0101");
        addStop(border, 1, "D72D2D");
        // Inset by half the line width: the drawing area is exactly the handle and would clip the
        // outer half of a stroke on its edge.
        shape.addPath(cr, handle.insetBy(0.5, 0.5));
        cairo_set_source(cr, border);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        cairo_pattern_destroy(border);
        cairo_destroy(cr);
    }
    gtk_snapshot_save(s);
    // Only the drag offset is applied, since the icon's allocation already includes the edge
    // inset. Saving and restoring confine the shift to this one child.
    const graphene_point_t shift = GRAPHENE_POINT_INIT(float(model_.dragOffset()), 0);
    gtk_snapshot_translate(s, &shift);
    snapshot_child(*handleIcon_, snapshot);
    gtk_snapshot_restore(s);
}

}  // namespace velra
