#include "ui/KeyboardReach.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <gtkmm/cssprovider.h>

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velra {

namespace {

constexpr const char* kGuardKey = "velra-keyboard-guard";

struct Guard {
    // Whether Tab and the other focus moves are this guard's to make (a window that moves its own
    // focus only keeps the ring).
    bool movesFocus = true;
    bool moving = false;
    // GTK shows the focus at any key, typing into a field clicked with the pointer included; here
    // it shows once the keyboard moves the focus, until the pointer is pressed.
    bool shownByKeyboard = false;
};

Guard* guardOf(GtkWidget* window) { return static_cast<Guard*>(g_object_get_data(G_OBJECT(window), kGuardKey)); }

// Keys that move the focus from control to control. Arrows inside a text field move its caret.
bool movesFocus(guint keyval, GtkWidget* focus) {
    switch (keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab: return true;
    case GDK_KEY_Up:
    case GDK_KEY_Down:
    case GDK_KEY_Left:
    case GDK_KEY_Right:
    case GDK_KEY_KP_Up:
    case GDK_KEY_KP_Down:
    case GDK_KEY_KP_Left:
    case GDK_KEY_KP_Right: return !(focus && GTK_IS_EDITABLE(focus));
    default: return false;
    }
}

void showFocusAsChosen(GtkWidget* window) {
    if (Guard* guard = guardOf(window); guard && gtk_window_get_focus_visible(GTK_WINDOW(window)) != guard->shownByKeyboard)
        gtk_window_set_focus_visible(GTK_WINDOW(window), guard->shownByKeyboard);
}

// After the window's own move: while the focus landed on something not shown, move on the same
// way. Each control passed over takes no focus until the move is done: GTK orders Tab stops by
// where they lie, and controls stacked in one place (pages on top of each other) would otherwise
// send the focus round among themselves. A full round without a reachable stop leaves no focus
// rather than a hidden one.
void onMoveFocus(GtkWindow* window, GtkDirectionType direction, gpointer) {
    Guard* guard = guardOf(GTK_WIDGET(window));
    if (!guard || !guard->movesFocus || guard->moving) return;  // the moves made below
    guard->moving = true;
    std::unordered_set<GtkWidget*> seen;
    std::vector<GtkWidget*> passed;
    for (GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window)); focus && !isKeyboardReachable(focus);
         focus = gtk_root_get_focus(GTK_ROOT(window))) {
        if (!seen.insert(focus).second) {
            gtk_root_set_focus(GTK_ROOT(window), nullptr);
            break;
        }
        if (gtk_widget_get_focusable(focus)) {
            gtk_widget_set_focusable(focus, FALSE);
            passed.push_back(GTK_WIDGET(g_object_ref(focus)));
        }
        g_signal_emit_by_name(window, "move-focus", direction);
    }
    for (GtkWidget* w : passed) {
        gtk_widget_set_focusable(w, TRUE);
        g_object_unref(w);
    }
    guard->moving = false;
}

// The controls Tab stops at, in the order of the widget tree (the order the views are built in,
// which is the reading order of every page here): focusable, in no container taken out of the
// keyboard's reach, and shown.
void collectTabStops(GtkWidget* widget, std::vector<GtkWidget*>& stops) {
    if (!gtk_widget_get_mapped(widget) || !gtk_widget_get_can_focus(widget) || !gtk_widget_is_sensitive(widget)) return;
    if (gtk_widget_get_focusable(widget) && isKeyboardReachable(widget)) stops.push_back(widget);
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        collectTabStops(child, stops);
}

// A scrolled page brings a focused control to its very edge, under the window's top bar; the
// control comes a little further in, so it and its ring show whole.
void scrollIntoViewWithMargin(GtkWidget* focus) {
    constexpr double topMargin = 56, bottomMargin = 16;
    for (GtkWidget* w = gtk_widget_get_parent(focus); w; w = gtk_widget_get_parent(w)) {
        if (!GTK_IS_SCROLLED_WINDOW(w)) continue;
        GtkWidget* content = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(w));
        if (content && GTK_IS_VIEWPORT(content)) content = gtk_viewport_get_child(GTK_VIEWPORT(content));
        GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(w));
        graphene_rect_t b{};
        if (!content || !v || !gtk_widget_compute_bounds(focus, content, &b)) return;
        // The content moves by the adjustment: its coordinates are the page's own.
        const double top = b.origin.y, bottom = b.origin.y + b.size.height, page = gtk_adjustment_get_page_size(v);
        double value = gtk_adjustment_get_value(v);
        if (top - topMargin < value) value = top - topMargin;
        else if (bottom + bottomMargin > value + page) value = bottom + bottomMargin - page;
        gtk_adjustment_set_value(v, value);
        return;
    }
}

// Tab and Shift+Tab: to the next or previous stop that shows. GTK's own order sorts stops by
// where they lie, and controls stacked in one place (pages over pages) made it circle among them.
bool moveTabFocus(GtkWidget* window, bool forward) {
    std::vector<GtkWidget*> found, stops;
    collectTabStops(window, found);
    // A focusable container (a scrolled page) is a stop only when nothing inside it is: the tree
    // order puts it right before its contents.
    for (std::size_t i = 0; i < found.size(); ++i)
        if (i + 1 >= found.size() || !gtk_widget_is_ancestor(found[i + 1], found[i])) stops.push_back(found[i]);
    if (stops.empty()) return false;
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    // Where the focus is, or the stop before or after which it lies in the tree.
    std::ptrdiff_t at = -1;
    for (std::size_t i = 0; i < stops.size() && focus; ++i)
        if (stops[i] == focus || gtk_widget_is_ancestor(focus, stops[i])) at = std::ptrdiff_t(i);
    const std::ptrdiff_t n = std::ptrdiff_t(stops.size());
    for (std::ptrdiff_t step = 1; step <= n; ++step) {
        const std::ptrdiff_t i = at < 0 ? (forward ? step - 1 : n - step) : ((at + (forward ? step : -step)) % n + n) % n;
        if (gtk_widget_grab_focus(stops[std::size_t(i)])) {
            scrollIntoViewWithMargin(stops[std::size_t(i)]);
            return true;
        }
    }
    return false;
}

// Before the focus widget sees the key.
gboolean onKeyPressed(GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType state, gpointer) {
    GtkWidget* window = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    Guard* guard = guardOf(window);
    if (guard) {
        if (movesFocus(keyval, focus)) guard->shownByKeyboard = true;
        showFocusAsChosen(window);
    }
    if (!guard || !guard->movesFocus) return FALSE;
    if ((keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab) &&
        !(state & (GDK_CONTROL_MASK | GDK_ALT_MASK)))
        return moveTabFocus(window, keyval != GDK_KEY_ISO_Left_Tab && !(state & GDK_SHIFT_MASK));
    if (!isActivationKey(keyval) || !focus || isKeyboardReachable(focus)) return FALSE;
    gtk_root_set_focus(GTK_ROOT(window), nullptr);
    return TRUE;
}

void onKeyReleased(GtkEventControllerKey* controller, guint, guint, GdkModifierType, gpointer) {
    showFocusAsChosen(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller)));
}

// Only a watcher: the press goes on to the controls.
void onPointerPressed(GtkGestureClick* click, int, double, double, gpointer) {
    GtkWidget* window = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(click));
    if (Guard* guard = guardOf(window)) guard->shownByKeyboard = false;
    showFocusAsChosen(window);
    gtk_gesture_set_state(GTK_GESTURE(click), GTK_EVENT_SEQUENCE_DENIED);
}

bool boundsIn(GtkWidget* widget, GtkWidget* root, graphene_rect_t& out) {
    return gtk_widget_compute_bounds(widget, root, &out);
}

// Whether the pointer would reach `widget` at some point of it that shows: one of a few points of
// its visible part picks it (or something inside it) rather than a page laid over it. A widget
// scrolled or clipped out of view counts as its clipping container does: the focus scrolls it in.
bool takesPointerSomewhere(GtkWidget* widget, GtkWidget* root) {
    graphene_rect_t visible{};
    if (!boundsIn(widget, root, visible)) return false;
    // Clipped away inside a scrolled page: the page decides (the focus scrolls the widget in).
    for (GtkWidget* w = gtk_widget_get_parent(widget); w && w != root; w = gtk_widget_get_parent(w)) {
        if (gtk_widget_get_overflow(w) != GTK_OVERFLOW_HIDDEN) continue;
        graphene_rect_t clip{};
        if (!boundsIn(w, root, clip)) return false;
        if (!graphene_rect_intersection(&visible, &clip, &visible) || visible.size.width < 1 || visible.size.height < 1)
            return takesPointerSomewhere(w, root);
    }
    const graphene_rect_t window =
        GRAPHENE_RECT_INIT(0, 0, float(gtk_widget_get_width(root)), float(gtk_widget_get_height(root)));
    if (!graphene_rect_intersection(&visible, &window, &visible) || visible.size.width < 1 || visible.size.height < 1)
        return false;
    for (const auto& [fx, fy] : {std::pair{0.5f, 0.5f}, {0.25f, 0.5f}, {0.75f, 0.5f}, {0.5f, 0.25f}, {0.5f, 0.75f}}) {
        GtkWidget* picked = gtk_widget_pick(root, visible.origin.x + visible.size.width * fx,
                                            visible.origin.y + visible.size.height * fy, GTK_PICK_DEFAULT);
        if (picked && (picked == widget || gtk_widget_is_ancestor(picked, widget))) return true;
    }
    return false;
}

void installFocusRingStyle(GdkDisplay* display) {
    static bool installed = false;
    if (installed) return;
    installed = true;
    const std::string ring = std::string("outline: 2px solid ") + kFocusRingCss + ";";
    auto css = Gtk::CssProvider::create();
    css->load_from_data(".velra-focus-ring:focus-visible { " + ring + " outline-offset: 2px; }" +
                        " .velra-focus-ring-round { border-radius: 9999px; }");
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(css->gobj()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // GTK shows the focus of a new window at once; the application's other windows (viewer,
    // editor, presentation) show it from their first key on, as GTK does, but not before.
    g_signal_connect(gtk_window_get_toplevels(), "items-changed",
                     G_CALLBACK(+[](GListModel* list, guint position, guint, guint added, gpointer) {
                         for (guint i = position; i < position + added; ++i) {
                             auto* window = static_cast<GtkWidget*>(g_list_model_get_item(list, i));
                             if (GTK_IS_WINDOW(window) && !guardOf(window)) {
                                 gtk_window_set_focus_visible(GTK_WINDOW(window), FALSE);
                                 g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                                                      if (!guardOf(w)) gtk_window_set_focus_visible(GTK_WINDOW(w), FALSE);
                                                  }),
                                                  nullptr);
                             }
                             g_object_unref(window);
                         }
                     }),
                     nullptr);
}

}  // namespace

bool showsKeyboardFocus(GtkWidget* widget) {
    const GtkStateFlags flags = gtk_widget_get_state_flags(widget);
    return (flags & GTK_STATE_FLAG_FOCUSED) && (flags & GTK_STATE_FLAG_FOCUS_VISIBLE);
}

void appendFocusRing(GtkSnapshot* snapshot, GskRoundedRect shape) {
    constexpr float width = 2, gap = 2;
    gsk_rounded_rect_shrink(&shape, -(gap + width), -(gap + width), -(gap + width), -(gap + width));
    GdkRGBA colour{};
    gdk_rgba_parse(&colour, kFocusRingCss);
    const float widths[4] = {width, width, width, width};
    const GdkRGBA colours[4] = {colour, colour, colour, colour};
    gtk_snapshot_append_border(snapshot, &shape, widths, colours);
}

void appendInnerFocusRing(GtkSnapshot* snapshot, GskRoundedRect shape) {
    constexpr float inset = 2 + 2 + 2;  // the edge gap, and the gap and width appendFocusRing adds
    gsk_rounded_rect_shrink(&shape, inset, inset, inset, inset);
    appendFocusRing(snapshot, shape);
}

bool isActivationKey(guint keyval) {
    switch (keyval) {
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
    case GDK_KEY_Return:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_KP_Enter: return true;
    default: return false;
    }
}

bool isKeyboardReachable(GtkWidget* widget) {
    if (!widget || !gtk_widget_get_mapped(widget)) return false;
    GtkWidget* root = GTK_WIDGET(gtk_widget_get_root(widget));
    if (!root) return false;
    for (GtkWidget* w = widget; w; w = gtk_widget_get_parent(w))
        if (!gtk_widget_get_can_target(w) || gtk_widget_get_opacity(w) <= 0) return false;
    return takesPointerSomewhere(widget, root);
}

void setKeyboardInert(Gtk::Widget& page, bool inert) {
    GtkWidget* widget = GTK_WIDGET(page.gobj());
    if (gtk_widget_get_can_focus(widget) == !inert) return;
    gtk_widget_set_can_focus(widget, !inert);
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_HIDDEN, gboolean(inert), -1);
    if (!inert) return;
    if (GtkRoot* root = gtk_widget_get_root(widget)) {
        GtkWidget* focus = gtk_root_get_focus(root);
        if (focus && (focus == widget || gtk_widget_is_ancestor(focus, widget))) gtk_root_set_focus(root, nullptr);
    }
}

namespace {

void guard(Gtk::Window& window, bool movesFocus) {
    GObject* object = G_OBJECT(window.gobj());
    GtkWidget* widget = GTK_WIDGET(window.gobj());
    if (guardOf(widget)) return;
    installFocusRingStyle(window.get_display()->gobj());
    g_object_set_data_full(object, kGuardKey, new Guard{movesFocus}, [](gpointer p) { delete static_cast<Guard*>(p); });
    g_signal_connect_after(object, "move-focus", G_CALLBACK(onMoveFocus), nullptr);

    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(onKeyPressed), nullptr);
    g_signal_connect(keys, "key-released", G_CALLBACK(onKeyReleased), nullptr);
    gtk_widget_add_controller(widget, keys);

    GtkGesture* pointer = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(pointer), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(pointer), GTK_PHASE_CAPTURE);
    g_signal_connect(pointer, "pressed", G_CALLBACK(onPointerPressed), nullptr);
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(pointer));

    // GTK turns it on at a key press, also after this window's controllers have seen the key.
    g_signal_connect(object, "notify::focus-visible",
                     G_CALLBACK(+[](GObject* w, GParamSpec*, gpointer) { showFocusAsChosen(GTK_WIDGET(w)); }), nullptr);
    showFocusAsChosen(widget);
}

}  // namespace

void guardKeyboardFocus(Gtk::Window& window) { guard(window, true); }

void keepKeyboardFocusShown(Gtk::Window& window) { guard(window, false); }

void showFocusMovedByKeyboard(Gtk::Window& window) {
    if (Guard* guard = guardOf(GTK_WIDGET(window.gobj()))) guard->shownByKeyboard = true;
    window.set_focus_visible(true);
}

}  // namespace velra
