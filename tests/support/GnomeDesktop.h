#pragma once
// The headless GNOME Shell tools/run-tests starts for the *_gnome_test.cpp tests
// (tools/headless-gnome): its session bus, a keyboard of mutter's (RemoteDesktop), the Shell's own
// screenshot, and an eye on the portal asking the Shell's access dialog.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "core/Image.h"
#include "platform/PortalClient.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace velra::testing {

constexpr const char* kRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
constexpr guint kTab = 0xff09, kReturn = 0xff0d;

GVariant* callOn(GDBusConnection* bus, const char* name, const char* path, const char* iface, const char* method,
                 GVariant* parameters, const GVariantType* reply = nullptr) {
    GError* error = nullptr;
    GVariant* r = g_dbus_connection_call_sync(bus, name, path, iface, method, parameters, reply, G_DBUS_CALL_FLAGS_NONE,
                                              10000, nullptr, &error);
    if (!r) {
        ADD_FAILURE() << method << ": " << (error ? error->message : "?");
        if (error) g_error_free(error);
    }
    return r;
}

// The desktop's session bus, with a keyboard of mutter's and an eye on the Shell's access dialogs.
struct GnomeDesktop {
    GDBusConnection* bus = nullptr;      // what the client under test uses
    GDBusConnection* watcher = nullptr;  // sees the portal ask the Shell
    std::string session;
    int dialogsAsked = 0;
    guint filter = 0;

    bool open() {
        const char* address = std::getenv("VELRA_TEST_GNOME_BUS");
        if (!address) return false;
        const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        bus = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
        watcher = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
        if (!bus || !watcher) return false;
        // The portal's call to the Shell's access dialog, seen on the bus (it allows
        // eavesdropping).
        if (GVariant* r =
                callOn(watcher, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
                       g_variant_new("(s)",
                                     "eavesdrop=true,type='method_call',"
                                     "interface='org.freedesktop.impl.portal.Access',"
                                     "member='AccessDialog'")))
            g_variant_unref(r);
        if (GVariant* r = callOn(watcher, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "RequestName", g_variant_new("(su)", "org.gnome.Screenshot", 4u)))
            g_variant_unref(r);
        filter = g_dbus_connection_add_filter(
            watcher,
            [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) -> GDBusMessage* {
                if (!incoming || g_strcmp0(g_dbus_message_get_member(message), "AccessDialog") != 0) return message;
                g_atomic_int_inc(&static_cast<GnomeDesktop*>(data)->dialogsAsked);
                // Someone else's call, seen: left unhandled, GDBus would answer it "no such
                // object".
                g_object_unref(message);
                return nullptr;
            },
            this, nullptr);
        portal::setConnectionForTesting(bus);
        return true;
    }
    // A keyboard of mutter's for one answer (made once the dialog is up, as a user's keys come).
    void startKeyboard() {
        GVariant* r = callOn(bus, kRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop", kRemoteDesktop, "CreateSession",
                             nullptr, G_VARIANT_TYPE("(o)"));
        if (!r) return;
        const char* path = nullptr;
        g_variant_get(r, "(&o)", &path);
        session = path;
        g_variant_unref(r);
        if (GVariant* started = sessionCall("Start", nullptr)) g_variant_unref(started);
        pumpFor(0.5);
    }
    void stopKeyboard() {
        if (session.empty()) return;
        if (GVariant* r = sessionCall("Stop", nullptr)) g_variant_unref(r);
        session.clear();
    }
    ~GnomeDesktop() {
        portal::setConnectionForTesting(nullptr);
        stopKeyboard();
        if (watcher) {
            if (filter) g_dbus_connection_remove_filter(watcher, filter);
            g_dbus_connection_close_sync(watcher, nullptr, nullptr);
            g_object_unref(watcher);
        }
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
    }
    GVariant* sessionCall(const char* method, GVariant* parameters) {
        return callOn(bus, kRemoteDesktop, session.c_str(), "org.gnome.Mutter.RemoteDesktop.Session", method,
                      parameters);
    }
    void press(guint keysym) {
        for (const bool down : {true, false})
            if (GVariant* r = sessionCall("NotifyKeyboardKeysym", g_variant_new("(ub)", keysym, down)))
                g_variant_unref(r);
        pumpFor(0.2);
    }
    // The screen as the Shell's own screenshot shows it, into `file` (the watcher owns an
    // allow-listed name).
    bool screenshotTo(const std::filesystem::path& file) {
        GVariant* r = g_dbus_connection_call_sync(watcher, "org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                                                  "org.gnome.Shell.Screenshot", "Screenshot",
                                                  g_variant_new("(bbs)", FALSE, FALSE, file.c_str()), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
        if (!r) return false;
        g_variant_unref(r);
        return true;
    }
    ImageRef screen() {
        static int taken = 0;
        const auto file = testHome() / ("shell-" + std::to_string(++taken) + ".png");
        return screenshotTo(file) ? codec::decodeFile(file) : nullptr;
    }
    // Whether the access dialog stands whole in the middle of the screen: its box, opaque.
    bool dialogOnScreen() {
        ImageRef picture = screen();
        if (!picture || picture->pixelWidth() != 1920) return false;
        for (const auto& [x, y] : {std::pair{960, 440}, {760, 520}, {1150, 520}, {960, 600}}) {
            const std::uint32_t p = picture->pixelAt(x, y);
            for (const int shift : {16, 8, 0})
                if (std::abs(int((p >> shift) & 0xFF) - 48) > 8) return false;
        }
        return true;
    }
    // Waits until the Shell has been asked for one more access dialog than `before` and shows it
    // (keys before it has the keyboard go elsewhere).
    bool dialogShown(int before) {
        if (!pumpUntil([&] { return g_atomic_int_get(&dialogsAsked) > before; }, nullptr, 20)) return false;
        return pumpUntil([&] { return dialogOnScreen(); }, nullptr, 20);
    }
    void allow() {
        startKeyboard();
        press(kTab);  // Deny has the focus
        press(kReturn);
        stopKeyboard();
    }
    void deny() {
        startKeyboard();
        press(kReturn);
        stopKeyboard();
    }
    std::string stored() {
        GError* error = nullptr;
        GVariant* r = g_dbus_connection_call_sync(bus, portal::kPermissionStoreName, portal::kPermissionStorePath,
                                                  "org.freedesktop.impl.portal.PermissionStore", "Lookup",
                                                  g_variant_new("(ss)", "screenshot", "screenshot"), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (!r) {
            if (error) g_error_free(error);
            return "";
        }
        gchar* text = g_variant_print(r, FALSE);
        std::string out = text;
        g_free(text);
        g_variant_unref(r);
        return out;
    }
};

// Whether xdg-desktop-portal-gnome's "Screen Share" dialog stands in the middle of the screen: its
// light body where the desktop is dark.
inline bool shareDialogOnScreen(GnomeDesktop& desktop) {
    ImageRef picture = desktop.screen();
    if (!picture || picture->pixelWidth() != 1920) return false;
    for (const auto& [x, y] : {std::pair{820, 520}, {960, 560}, {1100, 520}}) {
        const std::uint32_t p = picture->pixelAt(x, y);
        for (const int shift : {16, 8, 0})
            if (int((p >> shift) & 0xFF) < 225) return false;
    }
    return true;
}

inline bool closeTo(std::uint32_t a, std::uint32_t b) {
    for (const int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 6) return false;
    return true;
}

// Whether the dialog's Share button is blue: a monitor is chosen.
inline bool shareEnabled(GnomeDesktop& desktop) {
    ImageRef picture = desktop.screen();
    if (!picture || picture->pixelWidth() != 1920) return false;
    int n = 0;
    for (int y = 340; y < 540; ++y)
        for (int x = 960; x < 1400; ++x) n += closeTo(picture->pixelAt(x, y), 0xFF3584E4u);
    return n > 200;
}

// Chooses the monitor and shares it with keys: the list's row is chosen when it takes the focus
// (Tab until Share turns blue, wherever the focus started); from there Cancel, then Share.
inline bool share(GnomeDesktop& desktop) {
    desktop.startKeyboard();
    bool chosen = false;
    for (int i = 0; i < 5 && !chosen; ++i) {
        desktop.press(0xff09);
        chosen = pumpUntil([&] { return shareEnabled(desktop); }, nullptr, 2);
    }
    if (chosen)
        for (const guint key : {0xff09u, 0xff09u, 0xff0du}) desktop.press(key);
    desktop.stopKeyboard();
    return chosen;
}

}  // namespace velra::testing
