#include "platform/PortalGlobalShortcuts.h"

#include "core/Log.h"
#include "platform/PortalClient.h"

namespace velra::portal {

struct GlobalShortcutsSession::State {
    std::vector<Shortcut> shortcuts;
    Activated activated;
    Bound bound;
    std::unique_ptr<Request> request;
    GDBusConnection* bus = nullptr;
    std::string sessionHandle;
    guint subscription = 0;
    bool isBound = false;

    ~State() {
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

GVariant* shortcutList(const std::vector<GlobalShortcutsSession::Shortcut>& shortcuts) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& s : shortcuts) {
        GVariantBuilder details;
        g_variant_builder_init(&details, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&details, "{sv}", "description", g_variant_new_string(s.description.c_str()));
        g_variant_builder_add(&details, "{sv}", "preferred_trigger", g_variant_new_string(s.preferredTrigger.c_str()));
        g_variant_builder_add(&list, "(s@a{sv})", s.id.c_str(), g_variant_builder_end(&details));
    }
    return g_variant_builder_end(&list);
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
            if (!reply.succeeded())
                Logger::capture().notice("The desktop did not bind the screenshot shortcuts: " +
                                         (reply.error.empty() ? "code " + std::to_string(reply.code) : reply.error));
            state->report(reply.succeeded());
        },
        // KDE asks the user to confirm the shortcuts first.
        {}, kInterfaceDeadline);
}

}  // namespace

GlobalShortcutsSession::GlobalShortcutsSession(std::vector<Shortcut> shortcuts, Activated activated, Bound bound)
    : state_(std::make_shared<State>()) {
    state_->shortcuts = std::move(shortcuts);
    state_->activated = std::move(activated);
    state_->bound = std::move(bound);
    std::weak_ptr<State> weak = state_;
    const std::string sessionToken = newHandleToken("velra_session");
    state_->request = Request::start(
        kGlobalShortcutsInterface, "CreateSession",
        [sessionToken](const std::string& token) {
            return g_variant_new("(@a{sv})",
                                 options(token, {{"session_handle_token", g_variant_new_string(sessionToken.c_str())}}));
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
            bindShortcuts(state);
        });
}

GlobalShortcutsSession::~GlobalShortcutsSession() = default;

bool GlobalShortcutsSession::isBound() const { return state_->isBound; }

}  // namespace velra::portal
