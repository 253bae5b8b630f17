#include "platform/PortalGlobalShortcuts.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "core/Log.h"
#include "platform/PortalClient.h"

namespace velra::portal {

namespace {
// The session's token names Velra's shortcuts in the desktop's settings where the portal cannot
// tell which app asks; the same name every time keeps the keys a user chose there. A token must be
// unique on the connection while its session lives.
constexpr const char* kSessionToken = "Velra";
// Sessions alive under the steady token (on the main loop): a new session made before the old one
// is dropped takes a fresh token.
int sessionsWithSteadyToken = 0;
}  // namespace

struct GlobalShortcutsSession::State {
    std::vector<Shortcut> shortcuts;
    Activated activated;
    Bound bound;
    std::unique_ptr<Request> request;
    GDBusConnection* bus = nullptr;
    std::string sessionHandle;
    guint subscription = 0;
    bool isBound = false;
    bool steadyToken = false;

    ~State() {
        if (steadyToken) --sessionsWithSteadyToken;
        if (subscription) g_dbus_connection_signal_unsubscribe(bus, subscription);
        if (bus && !sessionHandle.empty())
            g_dbus_connection_call(bus, kDesktopName, sessionHandle.c_str(), "org.freedesktop.portal.Session", "Close",
                                   nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        if (bus) g_object_unref(bus);
    }

    void report(bool ok) {
        isBound = ok;
        request.reset();
        if (auto b = std::move(bound)) b(ok);
    }
};

namespace {

struct WeakSession {
    std::weak_ptr<GlobalShortcutsSession::State> state;
};

void onActivated(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                 gpointer data) {
    auto state = static_cast<WeakSession*>(data)->state.lock();
    if (!state || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
    const char* session = nullptr;
    const char* id = nullptr;
    g_variant_get_child(parameters, 0, "&o", &session);
    g_variant_get_child(parameters, 1, "&s", &id);
    if (state->sessionHandle != session || !state->isBound) return;
    if (state->activated) state->activated(id);
}

bool desktopIsKde() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    return desktop && std::string_view(desktop).find("KDE") != std::string_view::npos;
}

// KDE names a chord with Shift by the symbol Shift gives ("Meta+#", not "Meta+Shift+3"): KWin
// matches the keys a user presses that way, and a binding of Shift with the unshifted key never
// fires. So on KDE, Shift and a key with a shifted symbol in the keyboard's layout become that
// symbol; Shift stays where it changes nothing (Print) and with letters.
std::string triggerForDesktop(const std::string& trigger) {
    constexpr std::string_view kShift = "SHIFT+";
    const auto shift = trigger.find(kShift);
    const auto keyAt = trigger.rfind('+');
    GdkDisplay* display = gdk_display_get_default();
    if (!desktopIsKde() || shift == std::string::npos || keyAt == std::string::npos || !display) return trigger;
    const guint keyval = gdk_keyval_from_name(trigger.c_str() + keyAt + 1);
    GdkKeymapKey* keys = nullptr;
    int count = 0;
    if (keyval == GDK_KEY_VoidSymbol || !gdk_display_map_keyval(display, keyval, &keys, &count)) return trigger;
    guint shifted = 0;
    for (int i = 0; i < count && !shifted; ++i) {
        if (keys[i].level != 0) continue;
        guint out = 0;
        int group = 0, level = 0;
        GdkModifierType consumed{};
        if (gdk_display_translate_key(display, keys[i].keycode, GDK_SHIFT_MASK, keys[i].group, &out, &group, &level,
                                      &consumed) &&
            (consumed & GDK_SHIFT_MASK))
            shifted = out;
    }
    g_free(keys);
    const char* name = shifted ? gdk_keyval_name(shifted) : nullptr;
    // A letter keeps Shift: KDE, like Qt, names it "Meta+Shift+A".
    if (!name || shifted == keyval || shifted == GDK_KEY_VoidSymbol || shifted == gdk_keyval_to_upper(keyval))
        return trigger;
    std::string modifiers = trigger.substr(0, keyAt + 1);
    modifiers.erase(shift, kShift.size());
    return modifiers + name;
}

GVariant* shortcutList(const std::vector<GlobalShortcutsSession::Shortcut>& shortcuts) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& s : shortcuts) {
        GVariantBuilder details;
        g_variant_builder_init(&details, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&details, "{sv}", "description", g_variant_new_string(s.description.c_str()));
        g_variant_builder_add(&details, "{sv}", "preferred_trigger",
                              g_variant_new_string(triggerForDesktop(s.preferredTrigger).c_str()));
        g_variant_builder_add(&list, "(s@a{sv})", s.id.c_str(), g_variant_builder_end(&details));
    }
    return g_variant_builder_end(&list);
}

// Whether `results` (a{sv}) lists every one of `shortcuts` under "shortcuts". A desktop that answers
// success may still have bound nothing: Plasma 5.27 binds only what CreateSession brought, and
// answers BindShortcuts with an empty list.
bool listsAll(GVariant* results, const std::vector<GlobalShortcutsSession::Shortcut>& shortcuts) {
    if (!results) return false;
    GVariant* list = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    if (!list) return false;
    std::size_t found = 0;
    for (const auto& s : shortcuts) {
        GVariantIter iter;
        g_variant_iter_init(&iter, list);
        const char* id = nullptr;
        GVariant* details = nullptr;
        bool listed = false;
        while (!listed && g_variant_iter_loop(&iter, "(&s@a{sv})", &id, &details)) listed = s.id == id;
        if (listed) {
            // g_variant_iter_loop frees on the next round only: leaving early leaks the last item.
            g_variant_unref(details);
            ++found;
        }
    }
    g_variant_unref(list);
    return found == shortcuts.size();
}

void bindShortcuts(const std::shared_ptr<GlobalShortcutsSession::State>& state) {
    std::weak_ptr<GlobalShortcutsSession::State> weak = state;
    state->request = Request::start(
        kGlobalShortcutsInterface, "BindShortcuts",
        [handle = state->sessionHandle, shortcuts = state->shortcuts](const std::string& token) {
            return g_variant_new("(o@a(sa{sv})s@a{sv})", handle.c_str(), shortcutList(shortcuts), "", options(token));
        },
        [weak](Reply reply) {
            auto state = weak.lock();
            if (!state) return;
            // A desktop that says which shortcuts it bound is taken at its word: a list that lacks
            // any of ours means they are not bound, whatever the code.
            GVariant* listed =
                reply.results ? g_variant_lookup_value(reply.results.get(), "shortcuts", nullptr) : nullptr;
            const bool bound = reply.succeeded() && (!listed || listsAll(reply.results.get(), state->shortcuts));
            if (listed) g_variant_unref(listed);
            if (!reply.succeeded())
                Logger::capture().notice("The desktop did not bind the screenshot shortcuts: " +
                                         (reply.error.empty() ? "code " + std::to_string(reply.code) : reply.error));
            else if (!bound)
                Logger::capture().notice("The desktop answered without binding the screenshot shortcuts");
            state->report(bound);
        },
        // The desktop may ask the user to confirm the shortcuts first.
        {}, kInterfaceDeadline);
}

// KDE's shortcut service tells every press of a bound key on the bus, also for a portal service
// that is gone.
constexpr const char* kDesktopKeysName = "org.kde.kglobalaccel";
constexpr const char* kDesktopKeysInterface = "org.kde.kglobalaccel.Component";
// A press the new binding reports as well is told once.
constexpr auto kSamePressWindow = std::chrono::milliseconds(500);

void onDesktopKey(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                  gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssx)"))) return;
    const char* component = nullptr;
    const char* id = nullptr;
    g_variant_get(parameters, "(&s&sx)", &component, &id, nullptr);
    // Velra's component: under its application id or the session's steady token.
    gchar* folded = g_utf8_casefold(component, -1);
    const bool ours = std::string_view(folded).find("velra") != std::string_view::npos;
    g_free(folded);
    if (ours) (*static_cast<std::function<void(const std::string&)>*>(data))(id);
}

}  // namespace

GlobalShortcutsSession::GlobalShortcutsSession(std::vector<Shortcut> shortcuts, Activated activated, Bound bound)
    : shortcuts_(std::move(shortcuts)), activated_(std::move(activated)), bound_(std::move(bound)) {
    backEnds_ = std::make_unique<BackEndWatch>([this](const BackEndChange& change) { backEndChanged(change.ended); });
    open();
}

void GlobalShortcutsSession::open() {
    state_ = std::make_shared<State>();
    state_->shortcuts = shortcuts_;
    state_->activated = [this](const std::string& id) {
        if (heardDesktopKeys_) return;
        if (id == heardDirectlyId_ && std::chrono::steady_clock::now() - heardDirectlyAt_ < kSamePressWindow) return;
        reportedId_ = id;
        reportedAt_ = std::chrono::steady_clock::now();
        if (activated_) activated_(id);
    };
    // Only the first binding is reported; a binding made again after a crash is logged.
    if (rebinding_) {
        state_->bound = [this](bool ok) {
            // KDE's shortcut service is still heard: the new binding may take the keys from KWin
            // yet never pass a press on.
            Logger::capture().notice(std::string("The screenshot shortcuts are bound again: ") + (ok ? "yes" : "no"));
        };
    } else {
        state_->bound = [this](bool ok) {
            if (auto b = std::move(bound_)) b(ok);
        };
    }
    rebinding_ = false;
    std::weak_ptr<State> weak = state_;
    state_->steadyToken = sessionsWithSteadyToken == 0;
    if (state_->steadyToken) ++sessionsWithSteadyToken;
    const std::string sessionToken = state_->steadyToken ? kSessionToken : newHandleToken(kSessionToken);
    state_->request = Request::start(
        kGlobalShortcutsInterface, "CreateSession",
        [sessionToken, shortcuts = state_->shortcuts](const std::string& token) {
            // The shortcuts go with the session too: Plasma 5.27 binds only those (under the session
            // token's name where it cannot tell the app, hence one steady name), and its
            // BindShortcuts opens System Settings instead.
            return g_variant_new("(@a{sv})",
                                 options(token, {{"session_handle_token", g_variant_new_string(sessionToken.c_str())},
                                                 {"shortcuts", shortcutList(shortcuts)}}));
        },
        [weak](Reply reply) {
            auto state = weak.lock();
            if (!state) return;
            auto handle = reply.stringResult("session_handle");
            GDBusConnection* bus = connection();
            if (!reply.succeeded() || !handle || !bus || !g_variant_is_object_path(handle->c_str())) {
                state->report(false);
                return;
            }
            state->bus = G_DBUS_CONNECTION(g_object_ref(bus));
            state->sessionHandle = *handle;
            state->subscription = g_dbus_connection_signal_subscribe(
                bus, kDesktopName, kGlobalShortcutsInterface, "Activated", kDesktopPath, nullptr,
                G_DBUS_SIGNAL_FLAGS_NONE, onActivated, new WeakSession{state},
                [](gpointer data) { delete static_cast<WeakSession*>(data); });
            // Bound with the session already: binding again would only open the desktop's settings.
            if (listsAll(reply.results.get(), state->shortcuts))
                state->report(true);
            else
                bindShortcuts(state);
        });
}

void GlobalShortcutsSession::backEndChanged(bool ended) {
    if (ended) {
        // Only a binding made (or being made) is lost: a desktop without the portal has none.
        if (!state_ || (!state_->isBound && !state_->request)) return;
        Logger::capture().notice("The desktop's portal service ended: the screenshot shortcuts are bound again "
                                 "once it is back");
        // Closed first, so that the new session can take the steady token.
        state_.reset();
        rebinding_ = true;
        // The desktop still takes the keys for the binding that is gone: heard from its shortcut
        // service until the new binding answers.
        hearDesktopKeys(true);
        return;
    }
    if (rebinding_) open();
}

void GlobalShortcutsSession::hearDesktopKeys(bool hear) {
    if (!hear) {
        if (desktopKeys_) g_dbus_connection_signal_unsubscribe(desktopKeysBus_, std::exchange(desktopKeys_, 0));
        if (desktopKeysBus_) g_object_unref(std::exchange(desktopKeysBus_, nullptr));
        return;
    }
    GDBusConnection* bus = connection();
    if (desktopKeys_ || !bus) return;
    desktopKeysBus_ = G_DBUS_CONNECTION(g_object_ref(bus));
    desktopKeys_ = g_dbus_connection_signal_subscribe(
        bus, kDesktopKeysName, kDesktopKeysInterface, "globalShortcutPressed", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, onDesktopKey,
        new std::function<void(const std::string&)>([this](const std::string& id) { heardDirectly(id); }),
        [](gpointer data) { delete static_cast<std::function<void(const std::string&)>*>(data); });
}

void GlobalShortcutsSession::heardDirectly(const std::string& id) {
    const bool ours = std::any_of(shortcuts_.begin(), shortcuts_.end(), [&](const Shortcut& s) { return s.id == id; });
    if (!ours) return;
    // A press the new binding reported first (within the window) is not told twice.
    if (!heardDesktopKeys_ && id == reportedId_ && std::chrono::steady_clock::now() - reportedAt_ < kSamePressWindow)
        return;
    if (!heardDesktopKeys_)
        Logger::capture().notice("The screenshot shortcuts are heard from the desktop's shortcut service from now on");
    heardDesktopKeys_ = true;
    Logger::capture().notice("Screenshot shortcut heard from the desktop's shortcut service: " + id);
    heardDirectlyId_ = id;
    heardDirectlyAt_ = std::chrono::steady_clock::now();
    if (activated_) activated_(id);
}

GlobalShortcutsSession::~GlobalShortcutsSession() { hearDesktopKeys(false); }

bool GlobalShortcutsSession::isBound() const { return state_ && state_->isBound; }

}  // namespace velra::portal
