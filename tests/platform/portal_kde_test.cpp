// The portal client against a real KWin 5.27 and KDE's portal back end, on the headless KDE desktop
// tools/run-tests starts (tools/headless-kde). Keys are pressed through KWin's fake-input protocol,
// into the compositor: a chord bound through the GlobalShortcuts portal reaches Velra without any
// window of Velra's on the screen.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/PortalClient.h"
#include "platform/PortalGlobalShortcuts.h"
#include "platform/WaylandEventTap.h"
#include "support/KdeDesktop.h"
#include "support/MainLoop.h"

namespace velra::testing {

namespace {

constexpr std::uint32_t kDigit4 = 5;  // evdev: the 4 key

struct PortalKdeTest : ::testing::Test {
    GDBusConnection* bus = nullptr;
    GDBusConnection* watcher = nullptr;  // sees the portal's calls to KDE's back end
    guint filter = 0;
    int bindCalls = 0;
    KwinFakeInput keyboard;

    void SetUp() override {
        const char* address = std::getenv("VELRA_TEST_KDE_BUS");
        ASSERT_TRUE(address) << "needs the headless KDE desktop tools/run-tests starts";
        const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        bus = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
        watcher = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
        ASSERT_TRUE(bus && watcher);
        GVariant* r = g_dbus_connection_call_sync(
            watcher, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
            g_variant_new("(s)", "eavesdrop=true,type='method_call',"
                                 "interface='org.freedesktop.impl.portal.GlobalShortcuts',member='BindShortcuts'"),
            nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        ASSERT_TRUE(r);
        g_variant_unref(r);
        filter = g_dbus_connection_add_filter(
            watcher,
            [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) -> GDBusMessage* {
                if (!incoming || g_strcmp0(g_dbus_message_get_member(message), "BindShortcuts") != 0) return message;
                g_atomic_int_inc(&static_cast<PortalKdeTest*>(data)->bindCalls);
                g_object_unref(message);
                return nullptr;
            },
            this, nullptr);
        portal::setConnectionForTesting(bus);
        ASSERT_TRUE(keyboard.open("types the chords")) << "KWin's fake input";
        // The toolkit on the KDE desktop: its windows stand for another program's, and the
        // keyboard's layout names the chords' keys for KDE.
        setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
        setenv("GDK_BACKEND", "wayland", 1);
        setenv("XDG_RUNTIME_DIR", std::getenv("VELRA_TEST_KDE_RUNTIME_DIR"), 1);  // GDK wants one
        setenv("WAYLAND_DISPLAY", std::getenv("VELRA_TEST_KDE_DISPLAY"), 1);
        ASSERT_TRUE(gtk_init_check());
    }
    void TearDown() override {
        portal::setConnectionForTesting(nullptr);
        if (watcher) {
            g_dbus_connection_remove_filter(watcher, filter);
            g_object_unref(watcher);
        }
        if (bus) g_object_unref(bus);
    }

    static std::vector<portal::GlobalShortcutsSession::Shortcut> velrasChords() {
        std::size_t count = 0;
        const wayland::PortalChord* chords = wayland::portalChords(&count);
        std::vector<portal::GlobalShortcutsSession::Shortcut> list;
        for (std::size_t i = 0; i < count; ++i)
            list.push_back({chords[i].id, chords[i].description, chords[i].preferredTrigger});
        return list;
    }

    // The shortcut names KDE's shortcut service keeps for a component; empty when it has none.
    std::vector<std::string> componentShortcuts(const char* component) {
        std::vector<std::string> names;
        const std::string path = std::string("/component/") + component;
        GVariant* r = g_dbus_connection_call_sync(bus, "org.kde.kglobalaccel", path.c_str(),
                                                  "org.kde.kglobalaccel.Component", "shortcutNames", nullptr,
                                                  G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                  nullptr);
        if (!r) return names;
        GVariantIter* iter = nullptr;
        const char* name = nullptr;
        g_variant_get(r, "(as)", &iter);
        while (g_variant_iter_loop(iter, "&s", &name)) names.emplace_back(name);
        g_variant_iter_free(iter);
        g_variant_unref(r);
        return names;
    }
};

}  // namespace

// Plasma 5.27 binds Velra's chords without asking and without opening System Settings, files them
// under one name ("Velra") that a later start finds again, and a chord pressed while another
// program's window has the keyboard reaches Velra, not that window.
TEST_F(PortalKdeTest, ChordsAreBoundAndHeardThroughGlobalShortcuts) {
    GtkWidget* other = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(other), "Another program");
    gtk_window_set_default_size(GTK_WINDOW(other), 400, 300);
    int keysInOther = 0;
    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint, guint, GdkModifierType,
                                                         gpointer count) -> gboolean {
                         ++*static_cast<int*>(count);
                         return FALSE;
                     }),
                     &keysInOther);
    gtk_widget_add_controller(other, keys);
    gtk_window_present(GTK_WINDOW(other));
    ASSERT_TRUE(pumpUntil([&] { return gtk_window_is_active(GTK_WINDOW(other)); }, nullptr, 20))
        << "the other window never had the keyboard";
    keyboard.key(kKeyLeftShift, true);  // a key the window hears: it has the keyboard
    keyboard.key(kKeyLeftShift, false);
    ASSERT_TRUE(pumpUntil([&] { return keysInOther > 0; }, nullptr, 10));

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        std::optional<bool> bound;
        std::vector<std::string> activated;
        auto session = std::make_unique<portal::GlobalShortcutsSession>(
            velrasChords(), [&](const std::string& id) { activated.push_back(id); },
            [&](bool ok) { bound = ok; });
        ASSERT_TRUE(pumpUntil([&] { return bound.has_value(); }, nullptr, 30));
        ASSERT_TRUE(*bound);
        EXPECT_EQ(g_atomic_int_get(&bindCalls), 0) << "BindShortcuts opens System Settings on Plasma 5.27";
        std::size_t count = 0;
        wayland::portalChords(&count);
        EXPECT_EQ(componentShortcuts("Velra").size(), count);

        keysInOther = 0;
        keyboard.chord({kKeyLeftMeta, kKeyLeftShift, start == 0 ? kKeyDigit3 : kDigit4});
        ASSERT_TRUE(pumpUntil([&] { return !activated.empty(); }, nullptr, 20)) << "no Activated from the portal";
        EXPECT_EQ(activated.front(), start == 0 ? "capture-display" : "capture-selection");
        EXPECT_TRUE(gtk_window_is_active(GTK_WINDOW(other)));
        pumpFor(0.3);
        // The window heard Super and Shift going down, never the digit: the desktop kept the chord.
        EXPECT_LE(keysInOther, 2);
        session.reset();
        pumpFor(0.5);  // the desktop closes the session
    }
    gtk_window_destroy(GTK_WINDOW(other));
}

}  // namespace velra::testing
