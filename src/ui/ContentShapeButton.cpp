#include "ui/ContentShapeButton.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/Scheduler.h"
#include "ui/CrossFadeLabel.h"
#include "ui/EffectBin.h"
#include "ui/KeyboardReach.h"
#include "ui/VelraLetterSweepText.h"

namespace velra {

namespace {

// How long a moving control still takes presses where it was drawn: the screen shows a frame or
// two behind the layout that input is tested against, and on a loaded machine a frame can take a
// good part of a second. Someone who aims at the control where they see it then still hits it.
constexpr double kShownLag = 0.3;

Rect placedBy(const Effect& e, const Rect& r, double width, double height) {
    const Point anchor = e.scaleAnchor.in({0, 0, width, height});
    return {e.offsetX + anchor.x + e.scale * (r.x - anchor.x), e.offsetY + anchor.y + e.scale * (r.y - anchor.y),
            r.width * e.scale, r.height * e.scale};
}

// When the frames the screen may still show were laid out. Input waits while a frame is laid out
// and drawn, so a press handled now was made over the last frame drawn or the one before; on a
// loaded machine drawing one can take longer than the lag.
struct DrawnFrames {
    bool followed = true;
    GdkFrameClock* clock = nullptr;
    gulong layout = 0, painted = 0;
    double laidOutAt = -1, lastDrawn = -1, previousDrawn = -1;

    void follow(GdkFrameClock* frameClock) {
        stop();
        if (!frameClock || !followed) return;
        clock = GDK_FRAME_CLOCK(g_object_ref(frameClock));
        layout = g_signal_connect(clock, "layout", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                                      static_cast<DrawnFrames*>(data)->laidOutAt = Scheduler::main().now();
                                  }),
                                  this);
        painted = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                                       auto* frames = static_cast<DrawnFrames*>(data);
                                       frames->previousDrawn = frames->lastDrawn;
                                       frames->lastDrawn = frames->laidOutAt;
                                   }),
                                   this);
    }
    void stop() {
        if (!clock) return;
        g_signal_handler_disconnect(clock, layout);
        g_signal_handler_disconnect(clock, painted);
        g_object_unref(clock);
        clock = nullptr;
        laidOutAt = lastDrawn = previousDrawn = -1;
    }
    ~DrawnFrames() { stop(); }
};

constexpr const char* kDrawnFramesKey = "velra-drawn-frames";

// Whether (x, y) of `button` lies where the button was drawn within the lag, or in a frame the
// screen may still show, while a bin around it moves it (a slide or a scale).
bool wasShownAt(GtkWidget* button, double x, double y) {
    double then = Scheduler::main().now() - kShownLag;
    if (auto* frames = static_cast<DrawnFrames*>(g_object_get_data(G_OBJECT(button), kDrawnFramesKey));
        frames && frames->previousDrawn >= 0)
        then = std::min(then, frames->previousDrawn);
    for (GtkWidget *inner = button, *outer = gtk_widget_get_parent(button); outer;
         inner = outer, outer = gtk_widget_get_parent(outer)) {
        auto* bin = dynamic_cast<EffectBin*>(Glib::ObjectBase::_get_current_wrapper(G_OBJECT(outer)));
        if (!bin) continue;
        EffectModel& model = bin->model();
        const Effect now = model.current();
        Effect before = now;
        before.offsetX = model.offsetX().valueAt(then);
        before.offsetY = model.offsetY().valueAt(then);
        before.scale = model.scale().valueAt(then);
        if (std::abs(before.offsetX - now.offsetX) < 0.5 && std::abs(before.offsetY - now.offsetY) < 0.5 &&
            std::abs(before.scale - now.scale) < 0.005)
            continue;
        // The button in the bin's child, placed as the bin placed that child then and now.
        graphene_rect_t inChild{};
        graphene_point_t inBin{};
        const graphene_point_t local = GRAPHENE_POINT_INIT(float(x), float(y));
        if (!gtk_widget_compute_bounds(button, inner, &inChild) || !gtk_widget_compute_point(button, outer, &local, &inBin))
            continue;
        const Rect r{inChild.origin.x, inChild.origin.y, inChild.size.width, inChild.size.height};
        const double w = gtk_widget_get_width(outer), h = gtk_widget_get_height(outer);
        const Rect a = placedBy(now, r, w, h), b = placedBy(before, r, w, h);
        const double left = std::min(a.x, b.x), top = std::min(a.y, b.y);
        const Rect swept{left, top, std::max(a.maxX(), b.maxX()) - left, std::max(a.maxY(), b.maxY()) - top};
        if (swept.contains({inBin.x, inBin.y})) return true;
    }
    return false;
}

// A press held still on a button that moves away under it (a control sliding or scaling in while
// its page moves) still clicks: GTK's own rule, a release inside the button, would drop it. The
// pointer is compared where it was pressed and released in the window, not in the button.
struct StillPressClick {
    GtkWidget* button = nullptr;
    bool held = false;
    bool clicked = false;
    graphene_point_t pressedAt{};

    bool windowPoint(double x, double y, graphene_point_t& out) const {
        GtkWidget* root = GTK_WIDGET(gtk_widget_get_root(button));
        const graphene_point_t local = GRAPHENE_POINT_INIT(float(x), float(y));
        return root && gtk_widget_compute_point(button, root, &local, &out);
    }
    bool stillSincePress(double x, double y) const {
        graphene_point_t now{};
        if (!windowPoint(x, y, now)) return false;
        int threshold = 8;
        g_object_get(gtk_widget_get_settings(button), "gtk-dnd-drag-threshold", &threshold, nullptr);
        return std::abs(now.x - pressedAt.x) < threshold && std::abs(now.y - pressedAt.y) < threshold;
    }
};

void onPressed(GtkGestureClick*, int, double x, double y, gpointer data) {
    auto* press = static_cast<StillPressClick*>(data);
    press->held = press->windowPoint(x, y, press->pressedAt);
    press->clicked = false;
}

// Runs after the button's own release handler, which has clicked already if the pointer was inside.
void onReleased(GtkGestureClick*, int, double x, double y, gpointer data) {
    auto* press = static_cast<StillPressClick*>(data);
    const bool held = std::exchange(press->held, false);
    if (!held || press->clicked || !gtk_widget_is_sensitive(press->button)) return;
    if (press->stillSincePress(x, y)) g_signal_emit_by_name(press->button, "clicked");
}

void onCancelled(GtkGesture*, GdkEventSequence*, gpointer data) { static_cast<StillPressClick*>(data)->held = false; }

void onClicked(GtkButton*, gpointer data) { static_cast<StillPressClick*>(data)->clicked = true; }

void takeStillPressesWhileMoving(GtkWidget* button) {
    GtkGesture* click = nullptr;
    GListModel* controllers = gtk_widget_observe_controllers(button);
    for (guint i = 0; i < g_list_model_get_n_items(controllers) && !click; ++i) {
        auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_GESTURE_CLICK(controller)) click = GTK_GESTURE(controller);
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    if (!click) return;
    auto* press = new StillPressClick{button};
    g_object_set_data_full(G_OBJECT(button), "velra-still-press-click", press,
                           [](gpointer p) { delete static_cast<StillPressClick*>(p); });
    g_signal_connect(click, "pressed", G_CALLBACK(onPressed), press);
    g_signal_connect(click, "released", G_CALLBACK(onReleased), press);
    g_signal_connect(click, "cancel", G_CALLBACK(onCancelled), press);
    g_signal_connect(button, "clicked", G_CALLBACK(onClicked), press);
}

// The keyboard focus ring: 2 points wide, 2 points off the shape.
constexpr float kFocusRingWidth = 2;
constexpr float kFocusRingGap = 2;
GdkRGBA focusRingColour() {
    GdkRGBA colour{};
    gdk_rgba_parse(&colour, kFocusRingCss);
    return colour;
}

GQuark watchedLabelQuark() {
    static const GQuark quark = g_quark_from_static_string("velra-button-name-label");
    return quark;
}

// The text the labels inside `widget` show, in reading order; hidden ones don't count.
void collectShownText(Gtk::Widget& widget, std::string& text, std::vector<Gtk::Label*>& labels) {
    if (!widget.get_visible() || !widget.get_child_visible() || widget.get_opacity() <= 0) return;
    auto append = [&text](const std::string& piece) {
        if (piece.empty()) return;
        if (!text.empty()) text += ' ';
        text += piece;
    };
    // The kit's animated labels: their current text only, not the one fading or sweeping out.
    if (auto* fade = dynamic_cast<CrossFadeLabel*>(&widget)) {
        append(fade->text());
        return;
    }
    if (auto* sweep = dynamic_cast<VelraLetterSweepText*>(&widget)) {
        append(sweep->model().text());
        return;
    }
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) {
        append(label->get_text());
        labels.push_back(label);
        return;
    }
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling())
        collectShownText(*child, text, labels);
}

}  // namespace

ContentShapeButton::ContentShapeButton(std::optional<VelraShape> contentShape)
    : Glib::ObjectBase("VelraContentShapeButton"), contentShape_(std::move(contentShape)) {
    takeStillPressesWhileMoving(GTK_WIDGET(gobj()));
    // GTK names a button by its own label only; the kit's buttons draw theirs in a child, so
    // without this a screen reader would read the type name. The name is looked at again whenever
    // the button may be reached or read: shown, focused, its tooltip or its labels' text changed.
    signal_map().connect(sigc::mem_fun(*this, &ContentShapeButton::refreshAccessibleName));
    signal_state_flags_changed().connect([this](Gtk::StateFlags before) {
        const Gtk::StateFlags changed = before ^ get_state_flags();
        if ((changed & Gtk::StateFlags::FOCUSED) != Gtk::StateFlags::NORMAL) refreshAccessibleName();
        // The focus ring comes and goes with the state alone: no style property changes with it.
        if ((changed & (Gtk::StateFlags::FOCUSED | Gtk::StateFlags::FOCUS_VISIBLE)) != Gtk::StateFlags::NORMAL)
            queue_draw();
    });
    property_tooltip_text().signal_changed().connect(sigc::mem_fun(*this, &ContentShapeButton::refreshAccessibleName));
}

void ContentShapeButton::setAccessibleName(std::string name) {
    givenName_ = std::move(name);
    refreshAccessibleName();
}

std::string ContentShapeButton::accessibleName() const {
    std::string text;
    std::vector<Gtk::Label*> labels;
    if (auto* child = const_cast<ContentShapeButton*>(this)->get_child()) collectShownText(*child, text, labels);
    if (text.empty()) text = get_tooltip_text();
    if (text.empty()) text = givenName_;
    return text;
}

void ContentShapeButton::refreshAccessibleName() {
    std::string text;
    std::vector<Gtk::Label*> labels;
    if (auto* child = get_child()) collectShownText(*child, text, labels);
    // Labels whose text may change later are heard from then on.
    for (auto* label : labels) {
        GObject* object = G_OBJECT(label->gobj());
        if (g_object_get_qdata(object, watchedLabelQuark()) == this) continue;
        g_object_set_qdata(object, watchedLabelQuark(), this);
        label->property_label().signal_changed().connect(sigc::mem_fun(*this, &ContentShapeButton::refreshAccessibleName));
    }
    if (text.empty()) text = get_tooltip_text();
    if (text.empty()) text = givenName_;
    // A name set on the button by hand stays when there is nothing better to say.
    if (text.empty() || text == announcedName_) return;
    announcedName_ = text;
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
}

bool ContentShapeButton::takesPointerAt(double x, double y) const {
    const Rect bounds{0, 0, double(get_width()), double(get_height())};
    if (!bounds.contains({x, y})) return false;
    return !contentShape_ || contentShape_->contains(bounds, {x, y});
}

void ContentShapeButton::setLabel(Gtk::Widget& label) {
    // GTK picks children before asking their parent: a targetable label would take the corners
    // back from the shape.
    label.set_can_target(false);
    set_child(label);
    refreshAccessibleName();
}

void ContentShapeButton::setTakesPressesWhereShown(bool takes) {
    takesPressesWhereShown_ = takes;
    GObject* self = G_OBJECT(gobj());
    auto* frames = static_cast<DrawnFrames*>(g_object_get_data(self, kDrawnFramesKey));
    if (frames || !takes) {
        if (!frames) return;
        frames->followed = takes;
        if (!takes) frames->stop();
        else if (get_realized()) frames->follow(gtk_widget_get_frame_clock(GTK_WIDGET(gobj())));
        return;
    }
    frames = new DrawnFrames;
    g_object_set_data_full(self, kDrawnFramesKey, frames, [](gpointer p) { delete static_cast<DrawnFrames*>(p); });
    // The frame clock is the window's, from realize to unrealize.
    g_signal_connect(self, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                         static_cast<DrawnFrames*>(data)->follow(gtk_widget_get_frame_clock(widget));
                     }),
                     frames);
    g_signal_connect(self, "unrealize", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         static_cast<DrawnFrames*>(data)->stop();
                     }),
                     frames);
    if (get_realized()) frames->follow(gtk_widget_get_frame_clock(GTK_WIDGET(gobj())));
}

void ContentShapeButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    Gtk::Button::snapshot_vfunc(snapshot);
    // The keyboard's focus ring, around the shape the button takes the pointer in. The kit's
    // press style takes the theme's outline away (it would be a rectangle around a capsule), and
    // the window shows focus only while the keyboard is used, so a click leaves no ring.
    const auto flags = get_state_flags();
    if ((flags & Gtk::StateFlags::FOCUSED) == Gtk::StateFlags::NORMAL ||
        (flags & Gtk::StateFlags::FOCUS_VISIBLE) == Gtk::StateFlags::NORMAL)
        return;
    const double w = get_width(), h = get_height();
    if (w <= 0 || h <= 0) return;
    GskRoundedRect ring = (contentShape_ ? *contentShape_ : VelraShape::rectangle()).roundedClip({0, 0, w, h});
    const float grow = -(kFocusRingGap + kFocusRingWidth);
    gsk_rounded_rect_shrink(&ring, grow, grow, grow, grow);
    const float widths[4] = {kFocusRingWidth, kFocusRingWidth, kFocusRingWidth, kFocusRingWidth};
    const GdkRGBA colour = focusRingColour();
    const GdkRGBA colours[4] = {colour, colour, colour, colour};
    gtk_snapshot_append_border(snapshot->gobj(), &ring, widths, colours);
}

bool ContentShapeButton::contains_vfunc(double x, double y) const {
    return takesPointerAt(x, y) ||
           (takesPressesWhereShown_ && wasShownAt(const_cast<GtkWidget*>(GTK_WIDGET(gobj())), x, y));
}

}  // namespace velra
