#include "ui/ContentShapeButton.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/Scheduler.h"
#include "ui/EffectBin.h"
#include "ui/KeyboardReach.h"
#include "ui/PressStyledButton.h"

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

}  // namespace

ContentShapeButton::ContentShapeButton(std::optional<VelraShape> contentShape)
    : Glib::ObjectBase("VelraContentShapeButton"), contentShape_(std::move(contentShape)) {
    takeStillPressesWhileMoving(GTK_WIDGET(gobj()));
    followShownTextAsName(*this);
    add_css_class("velra-draws-focus-ring");
    // The focus ring comes and goes with the state alone: no style property changes with it.
    signal_state_flags_changed().connect([this](Gtk::StateFlags before) {
        if (((before ^ get_state_flags()) & (Gtk::StateFlags::FOCUSED | Gtk::StateFlags::FOCUS_VISIBLE)) !=
            Gtk::StateFlags::NORMAL)
            queue_draw();
    });
}

void ContentShapeButton::setAccessibleName(std::string name) { setPictureName(*this, std::move(name)); }

void ContentShapeButton::setFocusRingInside(VelraShape shape) {
    innerFocusRing_ = std::move(shape);
    queue_draw();
}

std::string ContentShapeButton::accessibleName() const { return accessibleNameOf(*this); }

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
    followShownTextAsName(*this);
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
    const double w = get_width(), h = get_height();
    if (!showsKeyboardFocus(GTK_WIDGET(gobj())) || w <= 0 || h <= 0) return;
    if (innerFocusRing_) {
        appendInnerFocusRing(snapshot->gobj(), innerFocusRing_->roundedClip({0, 0, w, h}));
        return;
    }
    appendFocusRing(snapshot->gobj(), (contentShape_ ? *contentShape_ : VelraShape::rectangle()).roundedClip({0, 0, w, h}));
}

bool ContentShapeButton::contains_vfunc(double x, double y) const {
    return takesPointerAt(x, y) ||
           (takesPressesWhereShown_ && wasShownAt(const_cast<GtkWidget*>(GTK_WIDGET(gobj())), x, y));
}

}  // namespace velra
