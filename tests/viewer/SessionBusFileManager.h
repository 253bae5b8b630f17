/*
 * Answers the file manager's two D-Bus methods inside the test process and keeps each call for the
 * test to inspect. The constructor registers the object, requests the name and runs the main loop
 * until the name arrives; `ready()` then tells whether it did. Calls are also delivered through
 * the main loop, so a test has to keep it running before it looks at `calls`.
 */
#pragma once
// A file manager on the session bus the process already uses: it owns the
// org.freedesktop.FileManager1 name there and records what it is asked to show, for display tests
// whose application holds that bus's connection from launch.

#include <gio/gio.h>

#include <string>
#include <vector>

#include "app/DisplayTestSupport.h"

namespace velra::testing {

class SessionBusFileManager {
public:
    struct Call {
        std::string method;
        std::vector<std::string> uris;
    };

    SessionBusFileManager() {
        connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!connection_) return;
        static constexpr const char* kXml = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
        static const GDBusInterfaceVTable vtable = {handleCall, nullptr, nullptr, {}};
        registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1",
                                                          info->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(info);
        // Requested after the object is registered, so a client that sees the name finds the
        // methods already there. REPLACE takes the name only from an owner that allows
        // replacement; otherwise the request queues and `named_` stays false.
        owner_ = g_bus_own_name_on_connection(connection_, "org.freedesktop.FileManager1",
                                              G_BUS_NAME_OWNER_FLAGS_REPLACE, nameAcquired, nullptr, this, nullptr);
        runLoopUntil([this] { return named_; }, 5);
    }
    ~SessionBusFileManager() {
        // Torn down in reverse: the name goes first, the object next and the connection reference
        // last, since both need it. Zero ids and a null connection, left by a failed bus lookup,
        // are skipped.
        if (owner_) g_bus_unown_name(owner_);
        if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
        if (connection_) g_object_unref(connection_);
    }
    // GDBus holds this object's address as callback data, so it must not be copied.
    SessionBusFileManager(const SessionBusFileManager&) = delete;
    SessionBusFileManager& operator=(const SessionBusFileManager&) = delete;

    bool ready() const { return named_; }
    std::vector<Call> calls;

    static std::string uriOf(const std::filesystem::path& p) {
        gchar* u = g_filename_to_uri(p.c_str(), nullptr, nullptr);
        std::string out = u ? u : "";
        g_free(u);
        return out;
    }

private:
    static void nameAcquired(GDBusConnection*, const gchar*, gpointer self) {
        static_cast<SessionBusFileManager*>(self)->named_ = true;
    }
    static void handleCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        Call call{method, {}};
        GVariantIter* iter = nullptr;
        const gchar* startup = nullptr;
        // `iter` is allocated here and freed below, while `startup` only borrows from `parameters`
        // and is not recorded.
        g_variant_get(parameters, "(as&s)", &iter, &startup);
        const gchar* uri = nullptr;
        while (g_variant_iter_loop(iter, "&s", &uri)) call.uris.push_back(uri);
        g_variant_iter_free(iter);
        static_cast<SessionBusFileManager*>(self)->calls.push_back(std::move(call));
        // Neither method has out arguments, so an empty reply completes the call and releases the
        // waiting caller.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GDBusConnection* connection_ = nullptr;
    guint registration_ = 0;
    guint owner_ = 0;
    bool named_ = false;
};

}  // namespace velra::testing
