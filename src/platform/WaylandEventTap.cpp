#include "platform/WaylandEventTap.h"

#include <gdk/wayland/gdkwayland.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/PortalGlobalShortcuts.h"

namespace velra::wayland {

namespace {

WaylandEventTap* gListening = nullptr;

constexpr PortalChord kPortalChords[] = {
    {"capture-display", "Capture the display", "SHIFT+LOGO+3", TapKey::digit3, tapmod::shift | tapmod::super},
    {"capture-selection", "Capture a selection", "SHIFT+LOGO+4", TapKey::digit4, tapmod::shift | tapmod::super},
    {"capture-window", "Capture a window", "SHIFT+LOGO+5", TapKey::digit5, tapmod::shift | tapmod::super},
    {"print-display", "Capture the display (Print)", "Print", TapKey::print, 0},
    {"print-selection", "Capture a selection (Print)", "SHIFT+Print", TapKey::print, tapmod::shift},
    {"print-window", "Capture a window (Print)", "ALT+Print", TapKey::print, tapmod::alt},
};

gboolean onKeyPressed(GtkEventControllerKey* controller, guint keyval, guint keycode, GdkModifierType state,
                      gpointer self) {
    guint unmodified = 0;
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
    GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
    const guint layout = event ? gdk_key_event_get_layout(event) : 0;
    if (widget)
        gdk_display_translate_key(gtk_widget_get_display(widget), keycode, GdkModifierType(0), static_cast<int>(layout),
                                  &unmodified, nullptr, nullptr, nullptr);
    static_cast<WaylandEventTap*>(self)->keyPressed(keyval, unmodified, keycode, state, false);
    return FALSE;  // listen only: the key goes on to the page as if nobody had heard it
}

void onKeyReleased(GtkEventControllerKey*, guint, guint keycode, GdkModifierType, gpointer self) {
    static_cast<WaylandEventTap*>(self)->keyReleased(keycode);
}

void onFocusLeft(GtkEventControllerFocus*, gpointer self) { static_cast<WaylandEventTap*>(self)->forgetHeldKeys(); }

void onToplevelsChanged(GListModel*, guint, guint, guint, gpointer self);

// Mod4, the fourth of the eight real modifiers every keymap has first: Super on every standard layout.
constexpr std::uint32_t kMod4 = 1u << 6;

}  // namespace

// A keyboard of the tap's own on the toolkit's connection. The compositor sends it the key and
// modifier events it sends the toolkit, with the raw modifier mask in which GTK 4.8 cannot see
// Super. Each press is remembered with the mask it came with: the toolkit delivers its own event
// of that key later, when the mask may have changed again. The seat is bound anew, so that its
// capabilities are heard: asking a seat that never had a keyboard for one is a protocol error,
// which would end the toolkit's connection (GDK reports a keyboard whether or not there is one).
class WaylandEventTap::CompositorModifiers {
public:
    // `left` runs when the compositor takes the keyboard from Velra's windows.
    explicit CompositorModifiers(std::function<void()> left) : left_(std::move(left)) {
        GdkDisplay* display = gdk_display_get_default();
        if (!display || !GDK_IS_WAYLAND_DISPLAY(display)) return;
        wl_display* wl = gdk_wayland_display_get_wl_display(display);
        if (!wl) return;
        registry_ = wl_display_get_registry(wl);
        static const wl_registry_listener listener = {
            [](void* self, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
                auto* me = static_cast<CompositorModifiers*>(self);
                if (me->seat_ || std::strcmp(interface, wl_seat_interface.name) != 0) return;
                me->seat_ = static_cast<wl_seat*>(
                    wl_registry_bind(registry, name, &wl_seat_interface, std::min<std::uint32_t>(version, 5)));
                wl_seat_add_listener(me->seat_, &seatListener, me);
            },
            [](void*, wl_registry*, std::uint32_t) {},
        };
        wl_registry_add_listener(registry_, &listener, this);
    }
    ~CompositorModifiers() {
        if (leftIdle_) g_source_remove(leftIdle_);
        releaseKeyboard();
        if (seat_) {
            if (wl_seat_get_version(seat_) >= WL_SEAT_RELEASE_SINCE_VERSION)
                wl_seat_release(seat_);
            else
                wl_seat_destroy(seat_);
        }
        if (registry_) wl_registry_destroy(registry_);
    }
    CompositorModifiers(const CompositorModifiers&) = delete;
    CompositorModifiers& operator=(const CompositorModifiers&) = delete;

    // Whether Super was down when the key with this (toolkit) key code was last pressed; none when
    // this keyboard has not heard that press.
    std::optional<bool> superHeldAtPress(unsigned keycode) const {
        auto it = pressedWith_.find(keycode);
        if (it == pressedWith_.end()) return std::nullopt;
        return (it->second & kMod4) != 0;
    }

private:
    static const wl_seat_listener seatListener;
    static const wl_keyboard_listener keyboardListener;

    void capabilities(std::uint32_t caps) {
        if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard_) {
            keyboard_ = wl_seat_get_keyboard(seat_);
            wl_keyboard_add_listener(keyboard_, &keyboardListener, this);
        } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD)) {
            releaseKeyboard();
        }
    }
    void releaseKeyboard() {
        if (!keyboard_) return;
        if (wl_keyboard_get_version(keyboard_) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
            wl_keyboard_release(keyboard_);
        else
            wl_keyboard_destroy(keyboard_);
        keyboard_ = nullptr;
        modifiers_ = 0;
    }

    // The keyboard went elsewhere without the window losing its focus, as when GNOME Shell's
    // modal dialog takes it: GTK reports no focus change, and the releases of keys held then go to
    // the dialog. Told once GDK has handed on the key events it read before the leave.
    void keyboardLeft() {
        modifiers_ = 0;
        if (leftIdle_ || !left_) return;
        leftIdle_ = g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer self) -> gboolean {
                auto* me = static_cast<CompositorModifiers*>(self);
                me->leftIdle_ = 0;
                me->left_();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }

    std::function<void()> left_;
    guint leftIdle_ = 0;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    std::uint32_t modifiers_ = 0;
    std::unordered_map<unsigned, std::uint32_t> pressedWith_;
};

const wl_seat_listener WaylandEventTap::CompositorModifiers::seatListener = {
    [](void* self, wl_seat*, std::uint32_t caps) { static_cast<CompositorModifiers*>(self)->capabilities(caps); },
    [](void*, wl_seat*, const char*) {},
};

const wl_keyboard_listener WaylandEventTap::CompositorModifiers::keyboardListener = {
    [](void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) { close(fd); },
    [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
    [](void* self, wl_keyboard*, std::uint32_t, wl_surface*) { static_cast<CompositorModifiers*>(self)->keyboardLeft(); },
    [](void* self, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
        auto* me = static_cast<CompositorModifiers*>(self);
        // The toolkit's key codes are the compositor's plus 8, as in X11.
        if (state == WL_KEYBOARD_KEY_STATE_PRESSED) me->pressedWith_[key + 8] = me->modifiers_;
    },
    [](void* self, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched, std::uint32_t,
       std::uint32_t) { static_cast<CompositorModifiers*>(self)->modifiers_ = depressed | latched; },
    [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

TapKey tapKeyFor(unsigned keyval, unsigned unmodifiedKeyval) {
    for (unsigned v : {keyval, unmodifiedKeyval}) {
        switch (v) {
            case GDK_KEY_3: return TapKey::digit3;
            case GDK_KEY_4: return TapKey::digit4;
            case GDK_KEY_5: return TapKey::digit5;
            case GDK_KEY_Escape: return TapKey::escape;
            // With Alt held, most layouts give the Print key's second meaning.
            case GDK_KEY_Print:
            case GDK_KEY_Sys_Req: return TapKey::print;
            default: break;
        }
    }
    return TapKey::other;
}

unsigned tapModifiersFor(unsigned state, bool superHeld) {
    unsigned m = superHeld ? tapmod::super : 0;
    if (state & GDK_SHIFT_MASK) m |= tapmod::shift;
    if (state & GDK_LOCK_MASK) m |= tapmod::capsLock;
    if (state & GDK_CONTROL_MASK) m |= tapmod::control;
    if (state & GDK_ALT_MASK) m |= tapmod::alt;
    if (state & GDK_SUPER_MASK) m |= tapmod::super;
    return m;
}

const PortalChord* portalChords(std::size_t* count) {
    if (count) *count = std::size(kPortalChords);
    return kPortalChords;
}

std::unique_ptr<WaylandEventTap> WaylandEventTap::create(Callback callback, bool globalShortcuts) {
    std::unique_ptr<WaylandEventTap> tap(new WaylandEventTap(std::move(callback)));
    WaylandEventTap* listener = tap.get();
    tap->modifiers_ = std::make_unique<CompositorModifiers>([listener] { listener->forgetHeldKeys(); });
    tap->listenOnAllWindows();
    GListModel* toplevels = gtk_window_get_toplevels();
    tap->toplevelsChanged_ = g_signal_connect(toplevels, "items-changed", G_CALLBACK(onToplevelsChanged), tap.get());
    if (globalShortcuts) {
        std::vector<portal::GlobalShortcutsSession::Shortcut> list;
        for (const auto& chord : kPortalChords) list.push_back({chord.id, chord.description, chord.preferredTrigger});
        WaylandEventTap* self = tap.get();
        // The session dies with the tap, and its handlers with it.
        tap->shortcuts_ = std::make_unique<portal::GlobalShortcutsSession>(
            std::move(list), [self](const std::string& id) { self->shortcutActivated(id); }, [](bool) {});
    }
    gListening = tap.get();
    return tap;
}

WaylandEventTap::WaylandEventTap(Callback callback)
    : callback_(std::move(callback)), controllerKey_("velra-chord-tap-" + std::to_string(reinterpret_cast<std::uintptr_t>(this))) {}

WaylandEventTap::~WaylandEventTap() {
    if (gListening == this) gListening = nullptr;
    shortcuts_.reset();
    modifiers_.reset();
    GListModel* toplevels = gtk_window_get_toplevels();
    if (toplevelsChanged_) g_signal_handler_disconnect(toplevels, toplevelsChanged_);
    const std::string focusKey = controllerKey_ + "-focus";
    for (guint i = 0, n = g_list_model_get_n_items(toplevels); i < n; ++i) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        for (const std::string& key : {controllerKey_, focusKey}) {
            if (auto* c = static_cast<GtkEventController*>(g_object_steal_data(G_OBJECT(window), key.c_str())))
                gtk_widget_remove_controller(GTK_WIDGET(window), c);
        }
        g_object_unref(window);
    }
}

void WaylandEventTap::listenOn(GtkWindow* window) {
    if (g_object_get_data(G_OBJECT(window), controllerKey_.c_str())) return;
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(onKeyPressed), this);
    g_signal_connect(keys, "key-released", G_CALLBACK(onKeyReleased), this);
    gtk_widget_add_controller(GTK_WIDGET(window), keys);
    g_object_set_data(G_OBJECT(window), controllerKey_.c_str(), keys);

    GtkEventController* focus = gtk_event_controller_focus_new();
    g_signal_connect(focus, "leave", G_CALLBACK(onFocusLeft), this);
    gtk_widget_add_controller(GTK_WIDGET(window), focus);
    g_object_set_data(G_OBJECT(window), (controllerKey_ + "-focus").c_str(), focus);
}

void WaylandEventTap::listenOnAllWindows() {
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0, n = g_list_model_get_n_items(toplevels); i < n; ++i) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        listenOn(window);
        g_object_unref(window);
    }
}

namespace {
void onToplevelsChanged(GListModel*, guint, guint, guint added, gpointer self) {
    if (added) static_cast<WaylandEventTap*>(self)->listenOnAllWindows();
}
}  // namespace

std::size_t WaylandEventTap::listeningWindowCount() const {
    GListModel* toplevels = gtk_window_get_toplevels();
    std::size_t count = 0;
    for (guint i = 0, n = g_list_model_get_n_items(toplevels); i < n; ++i) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        if (g_object_get_data(G_OBJECT(window), controllerKey_.c_str())) ++count;
        g_object_unref(window);
    }
    return count;
}

void WaylandEventTap::keyPressed(unsigned keyval, unsigned unmodifiedKeyval, unsigned keycode, unsigned gdkState,
                                 bool superHeld) {
    if (modifiers_)
        if (auto held = modifiers_->superHeldAtPress(keycode)) superHeld = superHeld || *held;
    // A Super key pressed in our windows counts as well (where the compositor's mask is not heard).
    for (const auto& [code, value] : held_)
        if (code != keycode && (value == GDK_KEY_Super_L || value == GDK_KEY_Super_R)) superHeld = true;
    TapEvent event;
    event.kind = TapEvent::Kind::keyDown;
    event.key = tapKeyFor(keyval, unmodifiedKeyval);
    event.modifiers = tapModifiersFor(gdkState, superHeld);
    // The compositor repeats a held key as presses without releases between them.
    event.isAutorepeat = !held_.emplace(keycode, keyval).second;
    report(event, Source::window);
}

void WaylandEventTap::keyReleased(unsigned keycode) { held_.erase(keycode); }

void WaylandEventTap::shortcutActivated(const std::string& id) {
    for (const auto& chord : kPortalChords) {
        if (id != chord.id) continue;
        TapEvent event;
        event.kind = TapEvent::Kind::keyDown;
        event.key = chord.key;
        event.modifiers = chord.modifiers;
        report(event, Source::portal);
        return;
    }
}

void WaylandEventTap::report(const TapEvent& event, Source source) {
    if (event.kind == TapEvent::Kind::keyDown && !event.isAutorepeat) {
        const ChordAction action = chordActionFor(event.key, event.modifiers);
        if (action != ChordAction::none && action != ChordAction::disarm) {
            const auto now = std::chrono::steady_clock::now();
            if (lastChord_.action == action && lastChord_.source != source && now - lastChord_.at < kSameChordWindow) {
                // The pair counts once; a press after it is a press of its own.
                lastChord_ = {};
                return;
            }
            lastChord_ = {action, source, now};
        }
    }
    if (callback_) callback_(event);
}

bool WaylandEventTap::portalShortcutsBound() const { return shortcuts_ && shortcuts_->isBound(); }

void WaylandEventTap::deliverOverlayEvent(const TapEvent& event) {
    if (gListening) gListening->report(event, Source::window);
}

}  // namespace velra::wayland
