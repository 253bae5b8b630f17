// Revealing files goes to the file manager's D-Bus interface: a fake file manager on a private
// session bus records what it was asked to show.

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <fstream>
#include <map>

#include "capture/VelraShotsStorage.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

using namespace velra;
namespace fs = std::filesystem;

namespace {

constexpr const char* kInterfaceXml = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

struct Call {
    std::string method;
    std::vector<std::string> uris;
};

class FakeFileManager {
public:
    FakeFileManager() {
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
        connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!connection_) return;
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
        static const GDBusInterfaceVTable vtable = {handleCall, nullptr, nullptr, {}};
        registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1",
                                                          info->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(info);
        owner_ = g_bus_own_name_on_connection(connection_, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                                              nameAcquired, nullptr, this, nullptr);
        velra::testing::pumpUntil([this] { return named_; });
    }
    ~FakeFileManager() {
        if (owner_) g_bus_unown_name(owner_);
        if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
        if (connection_) g_object_unref(connection_);
        // stop, not down: the process's shared session connection may outlive this bus.
        g_test_dbus_stop(bus_);
        g_object_unref(bus_);
    }

    bool ready() const { return named_; }
    std::vector<Call> calls;

private:
    static void nameAcquired(GDBusConnection*, const gchar*, gpointer self) {
        static_cast<FakeFileManager*>(self)->named_ = true;
    }
    static void handleCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        Call call{method, {}};
        GVariantIter* iter = nullptr;
        const gchar* startup = nullptr;
        g_variant_get(parameters, "(as&s)", &iter, &startup);
        const gchar* uri = nullptr;
        while (g_variant_iter_loop(iter, "&s", &uri)) call.uris.push_back(uri);
        g_variant_iter_free(iter);
        static_cast<FakeFileManager*>(self)->calls.push_back(std::move(call));
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GTestDBus* bus_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    guint registration_ = 0;
    guint owner_ = 0;
    bool named_ = false;
};

std::string uri(const fs::path& p) {
    gchar* u = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    std::string out = u;
    g_free(u);
    return out;
}

}  // namespace

TEST(RevealInFinder, ShowsTheRootAsAFolderAndEverythingElseSelected) {
    FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.ready());
    const fs::path root = *VelraShotsStorage::shared().prepareRootFolder();
    const fs::path session = root / "Demo \u2014 3 Mar 2025, 2.05 PM";
    fs::create_directories(session);
    const fs::path shot = session / "Demo \u2013 Screenshot 1.png";
    std::ofstream(shot) << "png";
    const fs::path outside = velra::testing::testHome() / "elsewhere.png";
    std::ofstream(outside) << "png";

    revealInFinder(root);
    revealInFinder(fs::path(root.string() + "/"));
    revealInFinder(shot);
    revealInFinder(outside);
    revealInFinder(root / "Gone.png");       // nothing there: nothing happens
    revealInFinder("relative/path.png");     // not a file location
    ASSERT_TRUE(velra::testing::pumpUntil([&] { return fileManager.calls.size() >= 4; }));
    velra::testing::pumpFor(0.2);

    // Each reveal is its own asynchronous call; they may arrive in any order.
    std::multimap<std::string, std::string> shown;
    for (const auto& call : fileManager.calls) {
        ASSERT_EQ(call.uris.size(), 1u);
        shown.emplace(call.uris[0], call.method);
    }
    const std::multimap<std::string, std::string> expected = {
        {uri(root), "ShowFolders"},
        {uri(root), "ShowFolders"},
        {uri(shot), "ShowItems"},
        {uri(outside), "ShowItems"},
    };
    EXPECT_EQ(shown, expected);
}
