#pragma once
// The desktop portals as a test's own process answers them, on a private session bus: the
// Screenshot portal (Screenshot, PickColor) with GNOME-style answers a test queues (taken after the
// desktop asked the user, refused, cancelled), the GlobalShortcuts portal (sessions, bindings and
// the Activated signal), and the permission store. Everything runs on the test's main loop; the
// client side gets a connection of its own to the same bus (`client()`). Synchronous calls to it
// must come from another thread while the main loop runs (`offMainThread`).

#include <gio/gio.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Image.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace velra::testing {

// Runs `work` on a thread of its own while the main loop runs (a fake on this thread answers),
// and gives its result.
template <class Work>
auto offMainThread(Work work) {
    auto future = std::async(std::launch::async, std::move(work));
    pumpUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, nullptr, 30);
    return future.get();
}

class FakePortal {
public:
    struct Options {
        bool ownsName = true;          // false: no portal on the bus at all
        bool screenshot = true;        // the Screenshot interface
        bool globalShortcuts = false;  // the GlobalShortcuts interface
        bool permissionStore = false;  // the permission store service
        // Plasma 5.27's GlobalShortcuts: binds only the shortcuts CreateSession brings; its
        // BindShortcuts binds nothing (it opens the desktop's settings) and lists what is bound.
        bool bindsOnlyWithTheSession = false;
        // A portal front end that does not pass CreateSession's shortcuts on to the back end.
        bool dropsSessionShortcuts = false;
    };
    // One answer of the Screenshot method, as the desktop would give it.
    struct Answer {
        std::uint32_t code = 0;  // 0 taken, 1 cancelled, 2 refused or failed
        double delay = 0;        // seconds before the answer (a question the desktop asks first)
        bool never = false;      // no answer at all (a question that timed out, a service that died)
        std::string stores;      // what the portal stores first ("yes", "no" after the user chose)
    };

    explicit FakePortal(Options options) : options_(options) {
        startBus();
        if (address_.empty()) return;
        server_ = openConnection();
        client_ = openConnection();
        if (!server_ || !client_) return;
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
        static const GDBusInterfaceVTable vtable = {handleCall, handleGetProperty, nullptr, {}};
        for (int i = 0; info->interfaces[i]; ++i) {
            const std::string name = info->interfaces[i]->name;
            const bool wanted = (name == "org.freedesktop.portal.Screenshot" && options_.screenshot) ||
                                (name == "org.freedesktop.portal.GlobalShortcuts" && options_.globalShortcuts);
            if (!wanted) continue;
            registrations_.push_back(g_dbus_connection_register_object(server_, "/org/freedesktop/portal/desktop",
                                                                       info->interfaces[i], &vtable, this, nullptr,
                                                                       nullptr));
        }
        if (options_.permissionStore)
            for (int i = 0; info->interfaces[i]; ++i)
                if (std::string(info->interfaces[i]->name) == "org.freedesktop.impl.portal.PermissionStore")
                    registrations_.push_back(g_dbus_connection_register_object(
                        server_, "/org/freedesktop/impl/portal/PermissionStore", info->interfaces[i], &vtable, this,
                        nullptr, nullptr));
        g_dbus_node_info_unref(info);
        if (options_.ownsName) own("org.freedesktop.portal.Desktop");
        if (options_.permissionStore) own("org.freedesktop.impl.portal.PermissionStore");
        ready_ = true;
    }
    ~FakePortal() {
        while (!backEnds_.empty()) endBackEnd(backEnds_.front().first);
        for (guint id : registrations_) g_dbus_connection_unregister_object(server_, id);
        for (guint id : timeouts_)
            if (GSource* source = g_main_context_find_source_by_id(nullptr, id)) g_source_destroy(source);
        if (client_) {
            g_dbus_connection_close_sync(client_, nullptr, nullptr);
            g_object_unref(client_);
        }
        if (server_) {
            g_dbus_connection_close_sync(server_, nullptr, nullptr);
            g_object_unref(server_);
        }
        if (busPid_ > 0) {
            kill(busPid_, SIGTERM);
            waitpid(busPid_, nullptr, 0);
        }
    }
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    bool ready() const { return ready_; }
    // The connection the code under test uses, and the bus's address (for a child process).
    GDBusConnection* client() const { return client_; }
    const std::string& address() const { return address_; }

    // The answers the Screenshot method gives, in turn (taken at once when none is queued).
    std::deque<Answer> answers;
    // What a taken screenshot shows.
    ImageRef image = Image::filled(64, 48, 0xFF3366CCu);
    // The colour PickColor answers with; none: it answers "cancelled".
    std::optional<std::array<double, 3>> pickedColour;
    // The permission store's answer for Velra's screenshots ("yes", "no"); empty: no entry. Kept
    // under `storedForApp` (the empty id of unidentified programs unless a test names Velra's).
    std::string storedScreenshotPermission;
    std::string storedForApp;
    // The store refuses to change its entries.
    bool storeIsReadOnly = false;
    std::vector<std::string> deletedPermissions;  // the app ids whose entries were removed

    // What was asked.
    int screenshotCalls = 0;
    bool lastInteractive = false;
    std::vector<std::filesystem::path> writtenFiles;
    std::vector<std::string> closedRequests;
    std::string sessionHandle;
    std::vector<std::pair<std::string, std::string>> boundShortcuts;  // id, preferred trigger
    int bindCalls = 0;
    int createSessionCalls = 0;
    bool sessionClosed = false;

    // A back end of the desktop, which the portal hands requests on to, in a process of its own
    // (a connection here): started under `name`, and ended as a crash ends it.
    static constexpr const char* kBackEnd = "org.freedesktop.impl.portal.desktop.fake";
    bool startBackEnd(const std::string& name = kBackEnd) {
        endBackEnd(name);
        GDBusConnection* backEnd = openConnection();
        if (!backEnd) return false;
        backEnds_.emplace_back(name, backEnd);
        GVariant* r = g_dbus_connection_call_sync(backEnd, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", name.c_str(), 0u), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (r) g_variant_unref(r);
        return r != nullptr;
    }
    void endBackEnd(const std::string& name = kBackEnd) {
        for (auto it = backEnds_.begin(); it != backEnds_.end(); ++it) {
            if (it->first != name) continue;
            g_dbus_connection_close_sync(it->second, nullptr, nullptr);
            g_object_unref(it->second);
            backEnds_.erase(it);
            return;
        }
    }

    // KDE's shortcut service tells a press of a key it holds for `component` (started as a
    // process of its own under its name the first time).
    static constexpr const char* kDesktopKeys = "org.kde.kglobalaccel";
    void desktopKeyPressed(const std::string& component, const std::string& id) {
        auto it = std::find_if(backEnds_.begin(), backEnds_.end(), [](const auto& b) { return b.first == kDesktopKeys; });
        if (it == backEnds_.end()) {
            if (!startBackEnd(kDesktopKeys)) return;
            it = std::prev(backEnds_.end());
        }
        g_dbus_connection_emit_signal(it->second, nullptr, ("/component/" + component).c_str(),
                                      "org.kde.kglobalaccel.Component", "globalShortcutPressed",
                                      g_variant_new("(ssx)", component.c_str(), id.c_str(), gint64(1)), nullptr);
        g_dbus_connection_flush_sync(it->second, nullptr, nullptr);
    }

    // The desktop reports a bound shortcut (to `session`, else the session it created).
    void activate(const std::string& id, std::optional<std::string> session = std::nullopt) {
        const std::string handle = session ? *session : sessionHandle;
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_dbus_connection_emit_signal(server_, clientName().c_str(), "/org/freedesktop/portal/desktop",
                                      "org.freedesktop.portal.GlobalShortcuts", "Activated",
                                      g_variant_new("(ost@a{sv})", handle.c_str(), id.c_str(), guint64(1),
                                                    g_variant_builder_end(&options)),
                                      nullptr);
        g_dbus_connection_flush_sync(server_, nullptr, nullptr);
    }

private:
    static constexpr const char* kXml = R"xml(<node>
  <interface name="org.freedesktop.portal.Screenshot">
    <method name="Screenshot"><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="PickColor"><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="BindShortcuts"><arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.impl.portal.PermissionStore">
    <method name="Lookup"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="a{sas}" direction="out"/><arg type="v" direction="out"/></method>
    <method name="DeletePermission"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
  </interface>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
  </interface>
</node>)xml";

    // A bus that starts no services: a portal missing here stays missing (the session's own
    // configuration would start the one installed on the machine).
    void startBus() {
        const auto config = testHome() / "portal-bus.conf";
        FILE* f = std::fopen(config.c_str(), "w");
        if (!f) return;
        std::fprintf(f,
                     "<busconfig><type>session</type><listen>unix:tmpdir=%s</listen><auth>EXTERNAL</auth>"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>",
                     testHome().c_str());
        std::fclose(f);
        const std::string option = "--config-file=" + config.string();
        const gchar* argv[] = {"dbus-daemon", option.c_str(), "--nofork", "--print-address=1", nullptr};
        gint out = -1;
        if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL |
                                                               G_SPAWN_DO_NOT_REAP_CHILD),
                                      nullptr, nullptr, &busPid_, nullptr, &out, nullptr, nullptr))
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        pollfd p{out, POLLIN, 0};
        char c;
        while (std::chrono::steady_clock::now() < deadline && poll(&p, 1, 200) >= 0) {
            if (!(p.revents & (POLLIN | POLLHUP))) continue;
            if (read(out, &c, 1) != 1 || c == '\n') break;
            address_ += c;
        }
        close(out);
    }

    GDBusConnection* openConnection() {
        return g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }
    void own(const char* name) {
        GVariant* r = g_dbus_connection_call_sync(server_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 0u),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (r) g_variant_unref(r);
    }
    std::string clientName() const { return g_dbus_connection_get_unique_name(client_); }

    // The request object's path for a caller and its token, and an object there that can be closed.
    std::string exportRequest(const char* sender, GVariant* options, const char* kind = "request") {
        const char* token = "t";
        g_variant_lookup(options, kind == std::string("session") ? "session_handle_token" : "handle_token", "&s",
                         &token);
        std::string s = sender + 1;
        for (char& c : s)
            if (c == '.') c = '_';
        const std::string path = std::string("/org/freedesktop/portal/desktop/") + kind + "/" + s + "/" + token;
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
        static const GDBusInterfaceVTable vtable = {handleCall, nullptr, nullptr, {}};
        const int which = kind == std::string("session") ? 4 : 3;
        registrations_.push_back(
            g_dbus_connection_register_object(server_, path.c_str(), info->interfaces[which], &vtable, this, nullptr,
                                              nullptr));
        g_dbus_node_info_unref(info);
        return path;
    }

    void respond(const std::string& path, std::uint32_t code, GVariant* results, double delay) {
        struct Pending {
            FakePortal* self;
            std::string path;
            std::uint32_t code;
            GVariant* results;
        };
        auto* p = new Pending{this, path, code, g_variant_ref_sink(results)};
        timeouts_.push_back(g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(delay * 1000),
            [](gpointer data) -> gboolean {
                auto* pending = static_cast<Pending*>(data);
                FakePortal* self = pending->self;
                if (std::find(self->closedRequests.begin(), self->closedRequests.end(), pending->path) ==
                    self->closedRequests.end())
                    g_dbus_connection_emit_signal(self->server_, self->clientName().c_str(), pending->path.c_str(),
                                                  "org.freedesktop.portal.Request", "Response",
                                                  g_variant_new("(u@a{sv})", pending->code, pending->results), nullptr);
                return G_SOURCE_REMOVE;
            },
            p,
            [](gpointer data) {
                auto* pending = static_cast<Pending*>(data);
                g_variant_unref(pending->results);
                delete pending;
            }));
    }

    static GVariant* dictionary(std::vector<std::pair<const char*, GVariant*>> entries) {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
        for (auto& [k, v] : entries) g_variant_builder_add(&b, "{sv}", k, v);
        return g_variant_builder_end(&b);
    }

    static void handleCall(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                           const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                           gpointer data) {
        auto* self = static_cast<FakePortal*>(data);
        const std::string iface = interface, name = method;
        if (name == "Close") {
            if (iface == "org.freedesktop.portal.Session") self->sessionClosed = true;
            else self->closedRequests.push_back(path);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        if (name == "DeletePermission") {
            const char* app = "";
            g_variant_get_child(parameters, 2, "&s", &app);
            if (self->storeIsReadOnly) {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotAllowed",
                                                           "Not allowed");
                return;
            }
            self->deletedPermissions.emplace_back(app);
            if (self->storedForApp == app) self->storedScreenshotPermission.clear();
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        if (name == "Lookup") {
            GVariantBuilder permissions;
            g_variant_builder_init(&permissions, G_VARIANT_TYPE("a{sas}"));
            if (self->storedScreenshotPermission.empty()) {
                // As the store answers for an id it has no entry for.
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                           "No entry for screenshot");
                g_variant_builder_clear(&permissions);
                return;
            }
            const char* answer[] = {self->storedScreenshotPermission.c_str(), nullptr};
            g_variant_builder_add(&permissions, "{s^as}", self->storedForApp.c_str(), answer);
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@a{sas}v)", g_variant_builder_end(&permissions), g_variant_new_byte(0)));
            return;
        }
        GVariant* options = g_variant_get_child_value(parameters, name == "BindShortcuts" ? 3 : name == "CreateSession" ? 0 : 1);
        const std::string handle = self->exportRequest(sender, options);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
        if (name == "Screenshot") {
            ++self->screenshotCalls;
            gboolean interactive = FALSE;
            g_variant_lookup(options, "interactive", "b", &interactive);
            self->lastInteractive = interactive;
            Answer answer;
            if (!self->answers.empty()) {
                answer = self->answers.front();
                self->answers.pop_front();
            }
            if (!answer.stores.empty()) self->storedScreenshotPermission = answer.stores;
            if (answer.never) {
                g_variant_unref(options);
                return;
            }
            GVariant* results = dictionary({});
            if (answer.code == 0) {
                const auto file = testHome() / ("portal-" + std::to_string(self->screenshotCalls) + ".png");
                codec::writePNG(*self->image, file);
                self->writtenFiles.push_back(file);
                gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
                results = dictionary({{"uri", g_variant_new_string(uri)}});
                g_free(uri);
            }
            self->respond(handle, answer.code, results, answer.delay);
        } else if (name == "PickColor") {
            if (self->pickedColour) {
                const auto& c = *self->pickedColour;
                self->respond(handle, 0, dictionary({{"color", g_variant_new("(ddd)", c[0], c[1], c[2])}}), 0);
            } else {
                self->respond(handle, 1, dictionary({}), 0);
            }
        } else if (name == "CreateSession") {
            ++self->createSessionCalls;
            self->sessionHandle = self->exportRequest(sender, options, "session");
            std::vector<std::pair<const char*, GVariant*>> results{
                {"session_handle", g_variant_new_string(self->sessionHandle.c_str())}};
            if (self->options_.bindsOnlyWithTheSession) {
                if (GVariant* list = self->options_.dropsSessionShortcuts
                                         ? nullptr
                                         : g_variant_lookup_value(options, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))) {
                    self->bind(list);
                    g_variant_unref(list);
                }
                results.emplace_back("shortcuts", self->boundList());
            }
            self->respond(handle, 0, dictionary(results), 0);
        } else if (name == "BindShortcuts") {
            ++self->bindCalls;
            if (!self->options_.bindsOnlyWithTheSession) {
                GVariant* list = g_variant_get_child_value(parameters, 1);
                self->bind(list);
                g_variant_unref(list);
            }
            self->respond(handle, 0, dictionary({{"shortcuts", self->boundList()}}), 0);
        }
        g_variant_unref(options);
    }

    void bind(GVariant* list) {
        GVariantIter iter;
        g_variant_iter_init(&iter, list);
        const char* id = nullptr;
        GVariant* details = nullptr;
        while (g_variant_iter_loop(&iter, "(&s@a{sv})", &id, &details)) {
            const char* trigger = "";
            g_variant_lookup(details, "preferred_trigger", "&s", &trigger);
            boundShortcuts.emplace_back(id, trigger);
        }
    }

    GVariant* boundList() const {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
        for (const auto& [id, trigger] : boundShortcuts)
            g_variant_builder_add(&list, "(s@a{sv})", id.c_str(),
                                  dictionary({{"trigger_description", g_variant_new_string(trigger.c_str())}}));
        return g_variant_builder_end(&list);
    }

    static GVariant* handleGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                       GError**, gpointer) {
        return g_variant_new_uint32(2);
    }

    Options options_;
    GPid busPid_ = 0;
    std::string address_;
    GDBusConnection* server_ = nullptr;
    GDBusConnection* client_ = nullptr;
    std::vector<std::pair<std::string, GDBusConnection*>> backEnds_;
    std::vector<guint> registrations_;
    std::vector<guint> timeouts_;
    bool ready_ = false;
};

}  // namespace velra::testing
