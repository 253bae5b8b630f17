#include "ui/KeyboardReach.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <gtkmm/cssprovider.h>

#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ui/GtkWindowPort.h"
#include "ui/VelraWindowMotionCoordinator.h"

namespace velra {

namespace {

constexpr const char* kGuardKey = "velra-keyboard-guard";
// Set on a control this file took out of what screen readers present (and so may give back).
constexpr const char* kHiddenFromReadersKey = "velra-hidden-from-readers";
// Set on a widget that ignores the pointer only because its control is disabled, not because its
// page is away (setShownDisabled).
constexpr const char* kShownDisabledKey = "velra-shown-disabled";
// Set on the window's own controls, which belong to no page (keepStrandedFocusAway).
constexpr const char* kWindowControlKey = "velra-window-control";

// How often, at most, the window is looked over after it drew: what screen readers are shown, and
// where a focus left behind goes.
constexpr guint kRefreshIntervalMs = 150;
// A focus left behind waits for the window to stand still (a page sliding in holds it), but not
// longer than this.
constexpr gint64 kLongestWaitForStillness = 2'500'000;
// How long after the application moved the focus off a control what covers it counts as opened by
// it: a starved machine can take seconds to show a sheet after its opener gave up the focus.
constexpr gint64 kLostControlGrace = 4'000'000;
constexpr gint64 kQuietBeforeRecovery = 250'000;
constexpr gint64 kLongestWaitForQuiet = 1'000'000;

// A widget known without keeping it alive.
class WeakWidget {
public:
    explicit WeakWidget(GtkWidget* widget) { g_weak_ref_init(&ref_, widget); }
    ~WeakWidget() { g_weak_ref_clear(&ref_); }
    WeakWidget(const WeakWidget&) = delete;
    WeakWidget& operator=(const WeakWidget&) = delete;
    // A new reference, or null once the widget is gone.
    GtkWidget* get() { return static_cast<GtkWidget*>(g_weak_ref_get(&ref_)); }

private:
    GWeakRef ref_;
};

struct Guard {
    // Whether Tab and the other focus moves are this guard's to make (a window that moves its own
    // focus only keeps the ring).
    bool movesFocus = true;
    bool moving = false;
    // GTK shows the focus at any key, typing into a field clicked with the pointer included; here
    // it shows once the keyboard moves the focus, until the pointer is pressed.
    bool shownByKeyboard = false;
    // The control the focus was on last.
    std::unique_ptr<WeakWidget> lastFocus;
    // The controls that opened what covers them now (a sheet, a page over the home), latest last:
    // the focus goes back to the latest once it shows again.
    std::vector<std::unique_ptr<WeakWidget>> openers;
    // The control the application moved the focus away from (a sheet putting it on its field), and
    // when: it opened what took the focus if that covers it within kLostControlGrace.
    std::unique_ptr<WeakWidget> leftBehind;
    gint64 leftAt = 0;
    // A key moving the focus is being handled: where the focus leaves opened nothing.
    bool keyMoving = false;
    // This file is placing a focus left behind (and notes its opener itself).
    bool placing = false;
    // The focus was taken from a page that went away (setKeyboardInert, a sheet retired) and is
    // owed a new place: until the user moves it, wherever GTK puts it meanwhile (the window's first
    // control) is no place of theirs.
    bool focusOwed = false;
    // Owed because what held the focus retired over the page that stays (a sheet closing), not
    // because the page went: the control that opened it is waited for while it is still covered.
    bool owedByRetired = false;
    // Where the application took the focus away itself (a sheet unfocusing its field as it closes),
    // and when: owed too if that control goes within kLostControlGrace.
    std::unique_ptr<WeakWidget> lostFrom;
    gint64 lostAt = 0;
    // When a focus left behind was first seen (0: none is), and the place it would go found then.
    gint64 strandedSince = 0, stillSince = 0;
    std::unique_ptr<WeakWidget> proposed;
    guint refreshSource = 0;
    gint64 lastPaint = 0;
    gulong afterPaint = 0;
    GdkFrameClock* clock = nullptr;
};

Guard* guardOf(GtkWidget* window) { return static_cast<Guard*>(g_object_get_data(G_OBJECT(window), kGuardKey)); }

// Runs `run` once for the window after `delayMs`, if the window is still there then. The source
// holds no reference: a window closed meanwhile is destroyed now, not when the source fires.
guint addWindowSource(GtkWidget* window, guint delayMs, gint priority, void (*run)(GtkWidget*)) {
    struct Call {
        WeakWidget window;
        void (*run)(GtkWidget*);
    };
    return g_timeout_add_full(
        priority, delayMs,
        +[](gpointer data) -> gboolean {
            auto* call = static_cast<Call*>(data);
            if (GtkWidget* w = call->window.get()) {
                call->run(w);
                g_object_unref(w);
            }
            return G_SOURCE_REMOVE;
        },
        new Call{WeakWidget(window), run}, +[](gpointer data) { delete static_cast<Call*>(data); });
}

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
std::vector<GtkWidget*> tabStops(GtkWidget* window) {
    std::vector<GtkWidget*> found, stops;
    collectTabStops(window, found);
    // A focusable container (a scrolled page) is a stop only when nothing inside it is: the tree
    // order puts it right before its contents.
    for (std::size_t i = 0; i < found.size(); ++i)
        if (i + 1 >= found.size() || !gtk_widget_is_ancestor(found[i + 1], found[i])) stops.push_back(found[i]);
    return stops;
}

bool moveTabFocus(GtkWidget* window, bool forward) {
    const std::vector<GtkWidget*> stops = tabStops(window);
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
        // The user acts from where the focus is: nothing is owed any more. Without a focus (a sheet
        // took it away and goes, Escape closing it), the place is still owed.
        if (focus) {
            guard->focusOwed = false;
            guard->lostFrom.reset();
        }
        if (movesFocus(keyval, focus)) {
            guard->shownByKeyboard = true;
            // GTK moves the focus while it handles this key: over once the loop is idle again.
            if (!guard->keyMoving) {
                guard->keyMoving = true;
                addWindowSource(window, 0, G_PRIORITY_HIGH_IDLE, [](GtkWidget* w) {
                    if (Guard* g = guardOf(w)) g->keyMoving = false;
                });
            }
        }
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
    if (Guard* guard = guardOf(window)) {
        guard->shownByKeyboard = false;
        guard->focusOwed = false;
        guard->lostFrom.reset();
        // The pointer took over: the keyboard's way back starts afresh.
        guard->openers.clear();
        guard->leftBehind.reset();
    }
    showFocusAsChosen(window);
    gtk_gesture_set_state(GTK_GESTURE(click), GTK_EVENT_SEQUENCE_DENIED);
}

bool boundsIn(GtkWidget* widget, GtkWidget* root, graphene_rect_t& out) {
    return gtk_widget_compute_bounds(widget, root, &out);
}

// Whether the pointer would reach `widget` at some point of it that shows: one of a few points of
// its visible part picks it (or something inside it) rather than a page laid over it. A widget
// scrolled or clipped out of view counts as its clipping container does: the focus scrolls it in.
bool takesPointerSomewhere(GtkWidget* widget, GtkWidget* root, GtkPickFlags flags = GTK_PICK_DEFAULT) {
    graphene_rect_t visible{};
    if (!boundsIn(widget, root, visible)) return false;
    // Clipped away inside a scrolled page: the page decides (the focus scrolls the widget in).
    for (GtkWidget* w = gtk_widget_get_parent(widget); w && w != root; w = gtk_widget_get_parent(w)) {
        if (gtk_widget_get_overflow(w) != GTK_OVERFLOW_HIDDEN) continue;
        graphene_rect_t clip{};
        if (!boundsIn(w, root, clip)) return false;
        if (!graphene_rect_intersection(&visible, &clip, &visible) || visible.size.width < 1 || visible.size.height < 1)
            return takesPointerSomewhere(w, root, flags);
    }
    const graphene_rect_t window =
        GRAPHENE_RECT_INIT(0, 0, float(gtk_widget_get_width(root)), float(gtk_widget_get_height(root)));
    if (!graphene_rect_intersection(&visible, &window, &visible) || visible.size.width < 1 || visible.size.height < 1)
        return false;
    for (const auto& [fx, fy] : {std::pair{0.5f, 0.5f}, {0.25f, 0.5f}, {0.75f, 0.5f}, {0.5f, 0.25f}, {0.5f, 0.75f}}) {
        GtkWidget* picked = gtk_widget_pick(root, visible.origin.x + visible.size.width * fx,
                                            visible.origin.y + visible.size.height * fy, flags);
        if (picked && (picked == widget || gtk_widget_is_ancestor(picked, widget))) return true;
    }
    return false;
}

// Mapped, taking the pointer and not fully transparent all the way up, and picked somewhere.
bool reachable(GtkWidget* widget, GtkPickFlags flags) {
    if (!widget || !gtk_widget_get_mapped(widget)) return false;
    GtkWidget* root = GTK_WIDGET(gtk_widget_get_root(widget));
    if (!root) return false;
    for (GtkWidget* w = widget; w; w = gtk_widget_get_parent(w))
        if (!gtk_widget_get_can_target(w) || gtk_widget_get_opacity(w) <= 0) return false;
    return takesPointerSomewhere(widget, root, flags);
}

// The test command and the benchmarks run without any (GTK_A11Y=none): nothing to keep current.
bool readersListen() {
    const char* a11y = g_getenv("GTK_A11Y");
    return !a11y || std::strcmp(a11y, "none") != 0;
}

// Whether a control shows where the pointer would reach it: a disabled one (made deaf by
// setShownDisabled) where what holds it does.
bool showsToReaders(GtkWidget* control) {
    for (GtkWidget* w = control; w; w = gtk_widget_get_parent(w)) {
        if (!g_object_get_data(G_OBJECT(w), kShownDisabledKey)) continue;
        for (GtkWidget* inside = control; inside != w; inside = gtk_widget_get_parent(inside))
            if (gtk_widget_get_opacity(inside) <= 0) return false;
        GtkWidget* holder = gtk_widget_get_parent(w);
        return gtk_widget_get_opacity(w) > 0 && holder && reachable(holder, GTK_PICK_INSENSITIVE);
    }
    return reachable(control, GTK_PICK_INSENSITIVE);
}

// A control the keyboard cannot reach (a page faded out or slid away, a button waiting to appear,
// what a sheet's dimming covers) is not presented to screen readers either: GTK 4.8 gives them no
// "showing" state to tell it by. A disabled control that shows stays, read as disabled.
void presentReachableControls(GtkWidget* widget) {
    if (!gtk_widget_get_mapped(widget)) return;
    // A page taken out of reach as a whole is hidden from readers already, with all it holds.
    if (!gtk_widget_get_can_focus(widget)) return;
    if (gtk_widget_get_focusable(widget)) {
        const bool hiddenHere = g_object_get_data(G_OBJECT(widget), kHiddenFromReadersKey) != nullptr;
        const bool shown = showsToReaders(widget);
        if (!shown && !hiddenHere) {
            g_object_set_data(G_OBJECT(widget), kHiddenFromReadersKey, GINT_TO_POINTER(1));
            gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
        } else if (shown && hiddenHere) {
            g_object_set_data(G_OBJECT(widget), kHiddenFromReadersKey, nullptr);
            gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_HIDDEN, FALSE, -1);
        }
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        presentReachableControls(child);
}

bool windowHeldStill(GtkWidget* window) {
    auto* port = GtkWindowPort::existing(*Glib::wrap(GTK_WINDOW(window)));
    return port && VelraWindowMotionCoordinator::shared().isMotionLocked(*port);
}

bool isTabStop(GtkWidget* widget) {
    return gtk_widget_get_focusable(widget) && gtk_widget_get_can_focus(widget) && gtk_widget_is_sensitive(widget);
}

// In no page taken out of the keyboard's reach (setKeyboardInert).
bool onPageInReach(GtkWidget* widget) {
    for (GtkWidget* w = gtk_widget_get_parent(widget); w; w = gtk_widget_get_parent(w))
        if (!gtk_widget_get_can_focus(w)) return false;
    return true;
}

// A stop that shows, in no page taken out of the keyboard's reach.
bool takesFocusNow(GtkWidget* widget) {
    return isTabStop(widget) && isKeyboardReachable(widget) && onPageInReach(widget);
}

bool isWindowControl(GtkWidget* widget) {
    for (GtkWidget* w = widget; w; w = gtk_widget_get_parent(w))
        if (g_object_get_data(G_OBJECT(w), kWindowControlKey)) return true;
    return false;
}

// Where a focus left behind goes: back to the control that opened what went (a sheet, a page over
// the home) while it shows again, else to the first control of the page shown now, never to the
// window's own controls (the page may not have come yet). A new reference, or null while nothing
// of a page shows; `fromOpener` says which.
GtkWidget* placeForStrandedFocus(GtkWidget* window, Guard& guard, GtkWidget* stranded, bool& fromOpener) {
    fromOpener = false;
    // Taken away while covered, the control it was on shows again (what covered it went first).
    if (!stranded && guard.lastFocus) {
        GtkWidget* last = guard.lastFocus->get();
        if (last && gtk_widget_get_root(last) == GTK_ROOT(window) && takesFocusNow(last)) {
            // Its own opener if it was one: that way back is taken.
            GtkWidget* top = guard.openers.empty() ? nullptr : guard.openers.back()->get();
            fromOpener = top == last;
            if (top) g_object_unref(top);
            return last;
        }
        if (last) g_object_unref(last);
    }
    // An opener gone with its page (a row deleted, a page rebuilt) has nothing to come back to.
    while (!guard.openers.empty()) {
        GtkWidget* opener = guard.openers.back()->get();
        if (opener && gtk_widget_get_root(opener) == GTK_ROOT(window)) {
            if (opener != stranded && takesFocusNow(opener)) {
                fromOpener = true;
                return opener;
            }
            g_object_unref(opener);
            break;
        }
        if (opener) g_object_unref(opener);
        guard.openers.pop_back();
    }
    for (GtkWidget* stop : tabStops(window))
        if (!isWindowControl(stop)) return GTK_WIDGET(g_object_ref(stop));
    return nullptr;
}

// Whether `lost`, which the focus is leaving, stays where it was under what covers it now (a sheet's
// dimming, a page laid over it), so the focus may come back to it: not gone, not slid out of the
// window with a sheet that retired.
bool staysUnderCover(GtkWidget* window, GtkWidget* lost) {
    if (!lost || gtk_widget_get_root(lost) != GTK_ROOT(window) || !gtk_widget_get_mapped(lost)) return false;
    graphene_rect_t bounds{};
    if (!boundsIn(lost, window, bounds)) return false;
    const graphene_rect_t whole =
        GRAPHENE_RECT_INIT(0, 0, float(gtk_widget_get_width(window)), float(gtk_widget_get_height(window)));
    return graphene_rect_intersection(&bounds, &whole, nullptr) && !isKeyboardReachable(lost);
}

void scheduleRefresh(GtkWidget* window, guint delayMs = kRefreshIntervalMs);

// Whether the latest opener is in place under what covers it, on a page that stays (not one taken
// out of the keyboard's reach as it goes).
bool openerStillCovered(GtkWidget* window, Guard& guard) {
    GtkWidget* top = guard.openers.empty() ? nullptr : guard.openers.back()->get();
    const bool covered = top && staysUnderCover(window, top) && onPageInReach(top);
    if (top) g_object_unref(top);
    return covered;
}

// While the keyboard is in use, a focus on something that no longer shows (its page went, a sheet
// covers it) moves to where the user now is, once the window stands still and the place found
// stays the same for one more look: a page revealing its rows one by one would otherwise take it to
// whatever showed first.
void pushOpener(GtkWidget* window, Guard& guard, GtkWidget* lost) {
    GtkWidget* top = guard.openers.empty() ? nullptr : guard.openers.back()->get();
    if (staysUnderCover(window, lost) && lost != top) {
        guard.openers.push_back(std::make_unique<WeakWidget>(lost));
        if (guard.openers.size() > 12) guard.openers.erase(guard.openers.begin());
    }
    if (top) g_object_unref(top);
}

// A control the application moved the focus away from, now covered by what took it, opened that.
void noteOpener(GtkWidget* window, Guard& guard) {
    if (!guard.leftBehind) return;
    GtkWidget* left = guard.leftBehind->get();
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    if (left && focus && isKeyboardReachable(focus) && staysUnderCover(window, left)) {
        pushOpener(window, guard, left);
        guard.leftBehind.reset();
    } else if (!left || g_get_monotonic_time() - guard.leftAt > kLostControlGrace) {
        guard.leftBehind.reset();
    } else {
        scheduleRefresh(window);
    }
    if (left) g_object_unref(left);
}

void recoverStrandedFocus(GtkWidget* window, Guard& guard) {
    noteOpener(window, guard);
    if (guard.lostFrom) {
        // Left on purpose by a control that stays (Return in a size field): nothing is owed.
        GtkWidget* lost = guard.lostFrom->get();
        if (!lost || !isKeyboardReachable(lost)) {
            guard.focusOwed = guard.shownByKeyboard;
            guard.owedByRetired = true;
            guard.lostFrom.reset();
        } else if (g_get_monotonic_time() - guard.lostAt > kLostControlGrace) {
            guard.lostFrom.reset();
        } else {
            scheduleRefresh(window);
        }
        if (lost) g_object_unref(lost);
    }
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    const bool stranded = guard.focusOwed || (focus && !isKeyboardReachable(focus));
    if (!stranded || !guard.shownByKeyboard) {
        guard.strandedSince = guard.stillSince = 0;
        guard.proposed.reset();
        guard.focusOwed = false;
        return;
    }
    const gint64 now = g_get_monotonic_time();
    if (!guard.strandedSince) guard.strandedSince = now;
    scheduleRefresh(window);  // looked at again until it has a place
    if (now - guard.strandedSince >= 2 * kLongestWaitForStillness) {
        // Nothing to go to came in time: what has the focus keeps it.
        guard.focusOwed = false;
        guard.strandedSince = guard.stillSince = 0;
        return;
    }
    // A sheet sliding away on a starved machine can take longer: the control that opened it is
    // waited for while it is still covered, or the page's first control would take its place.
    if (windowHeldStill(window) && (now - guard.strandedSince < kLongestWaitForStillness ||
                                    (guard.focusOwed && guard.owedByRetired && openerStillCovered(window, guard))))
        return;
    // And for its drawing to rest: what moves without holding the window (a list giving up a row)
    // may be on its way to showing the place the focus goes back to. Something that never stops
    // (a spinner, an attention loop) makes it wait no longer than kLongestWaitForQuiet.
    if (!guard.stillSince) guard.stillSince = now;
    if (now - guard.lastPaint < kQuietBeforeRecovery && now - guard.stillSince < kLongestWaitForQuiet) return;
    bool fromOpener = false;
    GtkWidget* place = placeForStrandedFocus(window, guard, focus, fromOpener);
    GtkWidget* proposed = guard.proposed ? guard.proposed->get() : nullptr;
    const bool settled = place && place == proposed;
    if (proposed) g_object_unref(proposed);
    if (!settled) {
        guard.proposed = place ? std::make_unique<WeakWidget>(place) : nullptr;
        if (place) g_object_unref(place);
        return;
    }
    guard.proposed.reset();
    guard.strandedSince = guard.stillSince = 0;
    guard.focusOwed = false;
    if (fromOpener) {
        guard.openers.pop_back();
    } else {
        // What the focus leaves for the new page or sheet is where it comes back to when that goes.
        GtkWidget* lost = focus ? GTK_WIDGET(g_object_ref(focus)) : guard.lastFocus ? guard.lastFocus->get() : nullptr;
        pushOpener(window, guard, lost);
        if (lost) g_object_unref(lost);
    }
    guard.placing = true;
    if (gtk_widget_grab_focus(place)) scrollIntoViewWithMargin(place);
    guard.placing = false;
    g_object_unref(place);
}

void refreshWindow(GtkWidget* window) {
    Guard* guard = guardOf(window);
    if (!guard) return;
    guard->refreshSource = 0;
    if (!gtk_widget_get_mapped(window)) return;
    if (readersListen()) presentReachableControls(window);
    // A window that moves its own focus places it itself.
    if (guard->movesFocus) recoverStrandedFocus(window, *guard);
}

void scheduleRefresh(GtkWidget* window, guint delayMs) {
    Guard* guard = guardOf(window);
    if (!guard || guard->refreshSource) return;
    guard->refreshSource = addWindowSource(window, delayMs, G_PRIORITY_DEFAULT_IDLE, refreshWindow);
}

void rememberFocus(GtkWidget* window) {
    Guard* guard = guardOf(window);
    if (!guard) return;
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    if (!focus && guard->shownByKeyboard && guard->lastFocus) {
        // Its control went with its page (a sheet retired, a row removed): the keyboard's place is
        // owed. Left on purpose (Escape in a field), the control is still there.
        GtkWidget* last = guard->lastFocus->get();
        if (!last || !isKeyboardReachable(last)) {
            guard->focusOwed = true;
            guard->owedByRetired = true;
        } else {
            guard->lostFrom = std::make_unique<WeakWidget>(last);
            guard->lostAt = g_get_monotonic_time();
        }
        if (last) g_object_unref(last);
    }
    if (focus) {
        GtkWidget* last = guard->lastFocus ? guard->lastFocus->get() : nullptr;
        if (last && last != focus && !guard->keyMoving && !guard->placing) {
            guard->leftBehind = std::make_unique<WeakWidget>(last);
            guard->leftAt = g_get_monotonic_time();
        }
        if (last) g_object_unref(last);
        guard->lastFocus = std::make_unique<WeakWidget>(focus);
    }
    scheduleRefresh(window);
}

void stopFollowingPaints(GtkWidget* window) {
    Guard* guard = guardOf(window);
    if (!guard) return;
    if (guard->clock && guard->afterPaint) g_signal_handler_disconnect(guard->clock, guard->afterPaint);
    guard->afterPaint = 0;
    guard->clock = nullptr;
}

// Every drawing of the window may have changed what shows: looked over shortly after.
void followPaints(GtkWidget* window) {
    Guard* guard = guardOf(window);
    if (!guard) return;
    stopFollowingPaints(window);
    guard->clock = gtk_widget_get_frame_clock(window);
    if (!guard->clock) return;
    guard->afterPaint = g_signal_connect_swapped(guard->clock, "after-paint", G_CALLBACK(+[](GtkWidget* w) {
                                                     if (Guard* g = guardOf(w)) g->lastPaint = g_get_monotonic_time();
                                                     scheduleRefresh(w);
                                                 }),
                                                 window);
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

bool isKeyboardReachable(GtkWidget* widget) { return reachable(widget, GTK_PICK_DEFAULT); }

void setKeyboardInert(Gtk::Widget& page, bool inert) {
    GtkWidget* widget = GTK_WIDGET(page.gobj());
    if (gtk_widget_get_can_focus(widget) == !inert) return;
    gtk_widget_set_can_focus(widget, !inert);
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_HIDDEN, gboolean(inert), -1);
    if (!inert) return;
    if (GtkRoot* root = gtk_widget_get_root(widget)) {
        GtkWidget* focus = gtk_root_get_focus(root);
        if (focus && (focus == widget || gtk_widget_is_ancestor(focus, widget))) {
            gtk_root_set_focus(root, nullptr);
            // The keyboard's place goes to the page that takes over, once it shows.
            if (Guard* guard = guardOf(GTK_WIDGET(root))) {
                guard->focusOwed = true;
                guard->owedByRetired = false;
                scheduleRefresh(GTK_WIDGET(root));
            }
        }
    }
}

void keepStrandedFocusAway(Gtk::Widget& control) {
    g_object_set_data(G_OBJECT(control.gobj()), kWindowControlKey, GINT_TO_POINTER(1));
}

void setShownDisabled(Gtk::Widget& deaf, Gtk::Widget& control, bool disabled, const std::string& reason) {
    g_object_set_data(G_OBJECT(deaf.gobj()), kShownDisabledKey, disabled ? GINT_TO_POINTER(1) : nullptr);
    gtk_accessible_update_state(GTK_ACCESSIBLE(control.gobj()), GTK_ACCESSIBLE_STATE_DISABLED, gboolean(disabled), -1);
    if (disabled && !reason.empty())
        gtk_accessible_update_property(GTK_ACCESSIBLE(control.gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, reason.c_str(), -1);
    else
        gtk_accessible_reset_property(GTK_ACCESSIBLE(control.gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION);
    if (GtkRoot* root = gtk_widget_get_root(control.gobj())) scheduleRefresh(GTK_WIDGET(root));
}

namespace {

void guard(Gtk::Window& window, bool movesFocus) {
    GObject* object = G_OBJECT(window.gobj());
    GtkWidget* widget = GTK_WIDGET(window.gobj());
    if (guardOf(widget)) return;
    installFocusRingStyle(window.get_display()->gobj());
    auto* made = new Guard;
    made->movesFocus = movesFocus;
    g_object_set_data_full(object, kGuardKey, made, [](gpointer p) { delete static_cast<Guard*>(p); });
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

    g_signal_connect(object, "notify::focus-widget",
                     G_CALLBACK(+[](GObject* w, GParamSpec*, gpointer) { rememberFocus(GTK_WIDGET(w)); }), nullptr);
    g_signal_connect_after(object, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) { followPaints(w); }), nullptr);
    g_signal_connect(object, "unrealize", G_CALLBACK(+[](GtkWidget* w, gpointer) { stopFollowingPaints(w); }), nullptr);
    if (gtk_widget_get_realized(widget)) followPaints(widget);
    g_signal_connect_after(object, "map", G_CALLBACK(+[](GtkWidget* w, gpointer) { scheduleRefresh(w); }), nullptr);
}

}  // namespace

void guardKeyboardFocus(Gtk::Window& window) { guard(window, true); }

void keepKeyboardFocusShown(Gtk::Window& window) { guard(window, false); }

void showFocusMovedByKeyboard(Gtk::Window& window) {
    if (Guard* guard = guardOf(GTK_WIDGET(window.gobj()))) guard->shownByKeyboard = true;
    window.set_focus_visible(true);
}

}  // namespace velra
