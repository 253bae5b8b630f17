/*
 * Brings up a throwaway bus, exports one object on it and claims a well-known name, so that
 * requests from the code under test end up in a list the test can read. The constructor pumps the
 * main loop until the name is held. Incoming calls are dispatched by that same loop, so a test
 * must keep pumping for them to be recorded, and the list needs no lock. The destructor takes the
 * steps back in reverse.
 */
#pragma once
// A file manager on a private session bus of the test's own, recording what it is asked to show
// (org.freedesktop.FileManager1's ShowItems and ShowFolders). Make it before anything connects to
// the session bus (a GApplication registering does), so that the process's session connection is
// the private one.

#include <gio/gio.h>

#include <string>
#include <vector>

#include "support/MainLoop.h"

namespace velra::testing {

class FakeFileManager {
public:
    struct Call {
        std::string method;
        std::vector<std::string> uris;
    };

    FakeFileManager() {
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
        // Without a connection the constructor ends here: ready() stays false, and the ids left at
        // 0 tell the destructor what to skip.
        connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!connection_) return;
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
        static const GDBusInterfaceVTable vtable = {handleCall, nullptr, nullptr, {}};
        // Exported before the name is claimed, so whoever sees the name finds the object already
        // answering.
        registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1",
                                                          info->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(info);
        owner_ = g_bus_own_name_on_connection(connection_, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                                              nameAcquired, nullptr, this, nullptr);
        pumpUntil([this] { return named_; });
    }
    ~FakeFileManager() {
        if (owner_) g_bus_unown_name(owner_);
        if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
        if (connection_) g_object_unref(connection_);
        // stop, not down: the process's shared session connection may outlive this bus.
        g_test_dbus_stop(bus_);
        g_object_unref(bus_);
    }
    FakeFileManager(const FakeFileManager&) = delete;
    FakeFileManager& operator=(const FakeFileManager&) = delete;

    bool ready() const { return named_; }
    std::vector<Call> calls;

    static std::string uri(const std::string& path) {
        gchar* u = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        std::string out = u ? u : "";
        g_free(u);
        return out;
    }

private:
    static constexpr const char* kInterfaceXml = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

    static void nameAcquired(GDBusConnection*, const gchar*, gpointer self) {
        static_cast<FakeFileManager*>(self)->named_ = true;
    }
    static void handleCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        Call call{method, {}};
        GVariantIter* iter = nullptr;
        const gchar* startup = nullptr;
        // The iterator is allocated here and freed below; startup points into the parameters and
        // must not be freed.
        g_variant_get(parameters, "(as&s)", &iter, &startup);
        const gchar* item = nullptr;
        while (g_variant_iter_loop(iter, "&s", &item)) call.uris.push_back(item);
        g_variant_iter_free(iter);
        static_cast<FakeFileManager*>(self)->calls.push_back(std::move(call));
        // Answered after recording, so a caller that has its reply is already in the list. Null
        // makes an empty reply, as neither method declares an out argument.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GTestDBus* bus_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    guint registration_ = 0;
    guint owner_ = 0;
    bool named_ = false;
};

}  // namespace velra::testing
