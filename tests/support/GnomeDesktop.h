#pragma once
// The headless GNOME Shell tools/run-tests starts for the *_gnome_test.cpp tests
// (tools/headless-gnome): its session bus, a keyboard of mutter's (RemoteDesktop), the Shell's own
// screenshot, and an eye on the portal asking the Shell's access dialog.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Image.h"
#include "platform/PortalClient.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"
#include "support/VelraProcess.h"

namespace velra::testing {

constexpr const char* kRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kGnomeBackEnd = "org.freedesktop.impl.portal.desktop.gnome";
constexpr guint kTab = 0xff09, kReturn = 0xff0d, kAlt = 0xffe9;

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
    // Who the portal said was asking (the app id it handed the access dialog and the Screen
    // Share dialog), and the access dialog's title.
    std::mutex askedMutex;
    std::vector<std::string> askingApps;
    std::string lastDialogTitle;
    // GNOME's portal back end as the portal knows it: its owner, the portal's reads of its
    // Screenshot interface still unanswered (caller, serial), and whether one was answered since it
    // started.
    std::string backEndOwner;
    std::vector<std::pair<std::string, guint32>> backEndReadsAsked;
    bool backEndScreenshotRead = false;
    // The titles of the notifications programs sent the Shell (GApplication's org.gtk.Notifications).
    std::vector<std::string> notificationTitles;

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
        if (GVariant* r =
                callOn(watcher, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
                       g_variant_new("(s)",
                                     "eavesdrop=true,type='method_call',"
                                     "interface='org.freedesktop.impl.portal.ScreenCast',"
                                     "member='Start'")))
            g_variant_unref(r);
        // The back end's comings and goings, and the portal reading it when it comes; and the
        // notifications programs send the Shell.
        for (const char* rule :
             {"eavesdrop=true,type='method_call',interface='org.gtk.Notifications',member='AddNotification'",
              "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',"
              "arg0='org.freedesktop.impl.portal.desktop.gnome'",
              "eavesdrop=true,type='method_call',member='GetAll',arg0='org.freedesktop.impl.portal.Screenshot'",
              "eavesdrop=true,type='method_return',sender='org.freedesktop.impl.portal.desktop.gnome'"})
            if (GVariant* r = callOn(watcher, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "AddMatch", g_variant_new("(s)", rule)))
                g_variant_unref(r);
        // Allow-listed names: the Shell's screenshot, and its window list (the focus).
        for (const char* name : {"org.gnome.Screenshot", "org.freedesktop.impl.portal.desktop.gtk"})
            if (GVariant* r = callOn(watcher, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "RequestName", g_variant_new("(su)", name, 4u)))
                g_variant_unref(r);
        filter = g_dbus_connection_add_filter(
            watcher,
            [](GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) -> GDBusMessage* {
                auto* self = static_cast<GnomeDesktop*>(data);
                if (incoming && (self->heardOfTheBackEnd(connection, message) || self->heardANotification(message))) {
                    g_object_unref(message);
                    return nullptr;
                }
                const char* member = g_dbus_message_get_member(message);
                const bool access = g_strcmp0(member, "AccessDialog") == 0;
                const bool share =
                    g_strcmp0(member, "Start") == 0 &&
                    g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.impl.portal.ScreenCast") == 0;
                if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
                    (!access && !share))
                    return message;
                // (handle, app id, parent window, title, …) and (handle, session, app id, …).
                if (GVariant* body = g_dbus_message_get_body(message)) {
                    std::lock_guard lock(self->askedMutex);
                    const gsize app = access ? 1 : 2;
                    if (g_variant_n_children(body) > app) {
                        GVariant* id = g_variant_get_child_value(body, app);
                        if (g_variant_is_of_type(id, G_VARIANT_TYPE_STRING))
                            self->askingApps.push_back(g_variant_get_string(id, nullptr));
                        g_variant_unref(id);
                    }
                    if (access && g_variant_n_children(body) > 3) {
                        GVariant* title = g_variant_get_child_value(body, 3);
                        if (g_variant_is_of_type(title, G_VARIANT_TYPE_STRING))
                            self->lastDialogTitle = g_variant_get_string(title, nullptr);
                        g_variant_unref(title);
                    }
                }
                if (access) g_atomic_int_inc(&self->dialogsAsked);
                // Someone else's call, seen: left unhandled, GDBus would answer it "no such
                // object".
                g_object_unref(message);
                return nullptr;
            },
            this, nullptr);
        {
            // Running already: read by the portal when it started.
            std::lock_guard lock(askedMutex);
            backEndOwner = ownerOf(kGnomeBackEnd);
            backEndScreenshotRead = !backEndOwner.empty();
        }
        portal::setConnectionForTesting(bus);
        return true;
    }
    std::string ownerOf(const char* name) {
        GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!r) return "";
        const char* owner = nullptr;
        g_variant_get(r, "(&s)", &owner);
        std::string out = owner ? owner : "";
        g_variant_unref(r);
        return out;
    }
    // Whether `message` (seen on the watcher) is a program's notification to the Shell:
    // AddNotification(app id, notification id, a{sv} with "title").
    bool heardANotification(GDBusMessage* message) {
        if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
            g_strcmp0(g_dbus_message_get_member(message), "AddNotification") != 0 ||
            g_strcmp0(g_dbus_message_get_interface(message), "org.gtk.Notifications") != 0)
            return false;
        GVariant* body = g_dbus_message_get_body(message);
        const char* title = nullptr;
        if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(ssa{sv})"))) {
            GVariant* notification = g_variant_get_child_value(body, 2);
            if (g_variant_lookup(notification, "title", "&s", &title)) {
                std::lock_guard lock(askedMutex);
                notificationTitles.emplace_back(title);
            }
            g_variant_unref(notification);
        }
        return true;
    }
    std::vector<std::string> notifications() {
        std::lock_guard lock(askedMutex);
        return notificationTitles;
    }
    // The process of GNOME's portal back end (0 where none runs).
    pid_t backEndProcess() {
        const std::string owner = ownerOf(kGnomeBackEnd);
        if (owner.empty()) return 0;
        GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                  g_variant_new("(s)", owner.c_str()), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!r) return 0;
        guint32 pid = 0;
        g_variant_get(r, "(u)", &pid);
        g_variant_unref(r);
        return static_cast<pid_t>(pid);
    }
    // Whether `message` (seen on the watcher) tells of GNOME's portal back end: its owner changing,
    // the portal reading it, and the answers (someone else's answers are taken off the watcher, whose
    // own calls could carry the same serials).
    bool heardOfTheBackEnd(GDBusConnection* connection, GDBusMessage* message) {
        const auto type = g_dbus_message_get_message_type(message);
        std::lock_guard lock(askedMutex);
        if (type == G_DBUS_MESSAGE_TYPE_SIGNAL &&
            g_strcmp0(g_dbus_message_get_member(message), "NameOwnerChanged") == 0) {
            const gchar *name = nullptr, *from = nullptr, *to = nullptr;
            GVariant* body = g_dbus_message_get_body(message);
            if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)"))) return false;
            g_variant_get(body, "(&s&s&s)", &name, &from, &to);
            if (g_strcmp0(name, kGnomeBackEnd) != 0) return false;
            backEndOwner = to;
            backEndReadsAsked.clear();
            backEndScreenshotRead = false;
            return false;
        }
        if (type == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
            g_strcmp0(g_dbus_message_get_member(message), "GetAll") == 0 &&
            g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.DBus.Properties") == 0) {
            GVariant* body = g_dbus_message_get_body(message);
            const gchar* interface = nullptr;
            if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(s)"))) g_variant_get(body, "(&s)", &interface);
            if (g_strcmp0(interface, "org.freedesktop.impl.portal.Screenshot") != 0) return false;
            backEndReadsAsked.emplace_back(g_dbus_message_get_sender(message) ? g_dbus_message_get_sender(message) : "",
                                           g_dbus_message_get_serial(message));
            return true;
        }
        if (type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN &&
            g_strcmp0(g_dbus_message_get_destination(message), g_dbus_connection_get_unique_name(connection)) != 0) {
            const std::pair<std::string, guint32> read{
                g_dbus_message_get_destination(message) ? g_dbus_message_get_destination(message) : "",
                g_dbus_message_get_reply_serial(message)};
            const auto it = std::find(backEndReadsAsked.begin(), backEndReadsAsked.end(), read);
            if (it != backEndReadsAsked.end()) {
                backEndReadsAsked.erase(it);
                backEndScreenshotRead = true;
            }
            return true;
        }
        return false;
    }
    // GNOME's portal back end running, and its Screenshot interface read by the portal since it
    // started. xdg-desktop-portal 1.16 forgets what it read of a back end that ends (GNOME 43's ends
    // when a screen cast whose Share dialog went away unanswered is closed, as when the program
    // quits) and reads it again only once the bus starts it anew; until then a screenshot skips the
    // Shell's access question (the back end asks "Share this screenshot?" itself). Starts it where
    // it is not running.
    bool backEndRead() {
        bool running = false;
        {
            std::lock_guard lock(askedMutex);
            running = !backEndOwner.empty();
        }
        if (!running)
            if (GVariant* r = callOn(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "StartServiceByName", g_variant_new("(su)", kGnomeBackEnd, 0u)))
                g_variant_unref(r);
        return pumpUntil(
            [&] {
                std::lock_guard lock(askedMutex);
                return !backEndOwner.empty() && backEndScreenshotRead;
            },
            nullptr, 30);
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
    // Keys held down in order and let go in reverse, a little apart as fingers are (a keyboard
    // session must be started).
    void chord(std::initializer_list<guint> keysyms) {
        hold(keysyms);
        letGo(keysyms);
    }
    // A chord's first half: its keys held down in order.
    void hold(std::initializer_list<guint> keysyms) {
        for (const guint key : keysyms) {
            if (GVariant* r = sessionCall("NotifyKeyboardKeysym", g_variant_new("(ub)", key, TRUE))) g_variant_unref(r);
            pumpFor(0.03);
        }
    }
    // Its second half: let go in reverse.
    void letGo(std::initializer_list<guint> keysyms) {
        const std::vector<guint> keys(keysyms);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
            if (GVariant* r = sessionCall("NotifyKeyboardKeysym", g_variant_new("(ub)", *it, FALSE))) g_variant_unref(r);
            pumpFor(0.03);
        }
        pumpFor(0.2);
    }
    // The pointer moved by (dx, dy) (relative motion needs no screen cast of the session).
    void movePointerBy(double dx, double dy) {
        if (GVariant* r = sessionCall("NotifyPointerMotionRelative", g_variant_new("(dd)", dx, dy))) g_variant_unref(r);
        pumpFor(0.2);
    }
    // Whether the Shell shows its overview (it starts in it).
    bool overviewShown() {
        GVariant* r = g_dbus_connection_call_sync(bus, "org.gnome.Shell", "/org/gnome/Shell",
                                                  "org.freedesktop.DBus.Properties", "Get",
                                                  g_variant_new("(ss)", "org.gnome.Shell", "OverviewActive"),
                                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!r) return false;
        GVariant* value = nullptr;
        g_variant_get(r, "(v)", &value);
        const bool shown = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
        if (value) g_variant_unref(value);
        g_variant_unref(r);
        return shown;
    }
    // Started by the bus on first use, GNOME's portal back end answers a screen cast with 2 until
    // its ScreenCast interface is up: whether it is up (starting it).
    bool screenCastServed() {
        return pumpUntil(
            [&] {
                GVariant* r = g_dbus_connection_call_sync(
                    bus, "org.freedesktop.impl.portal.desktop.gnome", "/org/freedesktop/portal/desktop",
                    "org.freedesktop.DBus.Introspectable", "Introspect", nullptr, G_VARIANT_TYPE("(s)"),
                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
                if (!r) return false;
                const char* xml = nullptr;
                g_variant_get(r, "(&s)", &xml);
                const bool served = xml && std::string(xml).find("org.freedesktop.impl.portal.ScreenCast") != std::string::npos;
                g_variant_unref(r);
                return served;
            },
            nullptr, 30);
    }
    // The pointer to (x, y) of the 1920 × 1080 monitor: into the bottom-left corner (no hot corner
    // there), then from it (virtual pointers move unaccelerated).
    void pointerTo(int x, int y) {
        movePointerBy(-4000, 4000);
        movePointerBy(x, y - 1079);
    }
    void click() {
        for (const bool down : {true, false}) {
            if (GVariant* r = sessionCall("NotifyPointerButton", g_variant_new("(ib)", 0x110, down))) g_variant_unref(r);
            pumpFor(0.05);
        }
        pumpFor(0.2);
    }
    // The wheel turned `steps` notches (down for positive).
    void scroll(int steps) {
        for (int i = 0; i < std::abs(steps); ++i) {
            if (GVariant* r = sessionCall("NotifyPointerAxisDiscrete", g_variant_new("(ui)", 0u, steps > 0 ? 1 : -1)))
                g_variant_unref(r);
            pumpFor(0.03);
        }
        pumpFor(0.3);
    }
    struct WindowSeen {
        std::string title;
        bool focus = false;
        guint32 width = 0, height = 0;
    };
    // The windows as the Shell's window list tells them (nullopt where it does not answer yet).
    std::optional<std::vector<WindowSeen>> windows() {
        GVariant* r = g_dbus_connection_call_sync(watcher, "org.gnome.Shell.Introspect", "/org/gnome/Shell/Introspect",
                                                  "org.gnome.Shell.Introspect", "GetWindows", nullptr,
                                                  G_VARIANT_TYPE("(a{ta{sv}})"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                  nullptr);
        if (!r) return std::nullopt;
        std::vector<WindowSeen> out;
        GVariantIter* list = nullptr;
        g_variant_get(r, "(a{ta{sv}})", &list);
        guint64 id = 0;
        GVariant* properties = nullptr;
        while (g_variant_iter_loop(list, "{t@a{sv}}", &id, &properties)) {
            WindowSeen w;
            gboolean focus = FALSE;
            const char* title = nullptr;
            if (g_variant_lookup(properties, "has-focus", "b", &focus)) w.focus = focus;
            if (g_variant_lookup(properties, "title", "&s", &title)) w.title = title;
            g_variant_lookup(properties, "width", "u", &w.width);
            g_variant_lookup(properties, "height", "u", &w.height);
            out.push_back(std::move(w));
        }
        g_variant_iter_free(list);
        g_variant_unref(r);
        return out;
    }
    // The title of the window that has the keyboard ("" for none or where the Shell does not say).
    std::string focusedTitle() {
        if (auto seen = windows())
            for (const auto& w : *seen)
                if (w.focus) return w.title;
        return "";
    }
    std::vector<std::string> appsAsking() {
        std::lock_guard lock(askedMutex);
        return askingApps;
    }
    std::string dialogTitle() {
        std::lock_guard lock(askedMutex);
        return lastDialogTitle;
    }

    // The options that start build/velra as a client of this desktop, on its session bus.
    static LaunchOptions launchOptions() {
        LaunchOptions o;
        const char* runtime = std::getenv("VELRA_TEST_GNOME_RUNTIME_DIR");
        const char* display = std::getenv("VELRA_TEST_GNOME_DISPLAY");
        o.environment = {{"WAYLAND_DISPLAY", display ? display : ""},
                         {"XDG_RUNTIME_DIR", runtime ? runtime : ""},
                         {"XDG_CURRENT_DESKTOP", "GNOME"},
                         {"XDG_SESSION_TYPE", "wayland"},
                         {"GTK_A11Y", "none"},
                         {"NO_AT_BRIDGE", "1"}};
        o.unset = {"DISPLAY", "GDK_BACKEND"};
        return o;
    }
    static std::string busAddress() {
        const char* address = std::getenv("VELRA_TEST_GNOME_BUS");
        return address ? address : "";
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

// The scope GNOME Shell starts a program from its desktop entry in (systemd's
// app-gnome-<id>-<pid>.scope), made by hand: the portal reads a host program's app id from it.
// Made in every cgroup hierarchy that can tell a systemd unit; removed when it goes.
class LaunchScope {
public:
    LaunchScope() {
        const std::string name = "app-gnome-com.lomex.velra-" + std::to_string(getpid()) + ".scope";
        for (const char* root : {"/sys/fs/cgroup/systemd", "/sys/fs/cgroup/unified", "/sys/fs/cgroup"}) {
            std::error_code ec;
            if (!std::filesystem::exists(std::string(root) + "/cgroup.procs", ec)) continue;
            const auto dir = std::filesystem::path(root) / "user.slice/user-0.slice/user@0.service/app.slice" / name;
            std::filesystem::create_directories(dir, ec);
            if (!ec) dirs_.push_back(dir);
        }
    }
    ~LaunchScope() {
        for (const auto& dir : dirs_) {
            std::error_code ec;
            std::filesystem::remove(dir, ec);  // empty once its processes have ended
        }
    }
    bool ok() const { return !dirs_.empty(); }
    // `options` made to start the executable inside the scope: a shell that moves itself in first.
    LaunchOptions wrap(LaunchOptions options) const {
        std::string script;
        for (const auto& dir : dirs_) script += "echo $$ > '" + (dir / "cgroup.procs").string() + "' || exit 97; ";
        script += "exec \"$0\" \"$@\"";
        std::vector<std::string> arguments{"-c", script, executable()};
        arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
        options.arguments = std::move(arguments);
        options.program = "/bin/sh";
        return options;
    }

private:
    std::vector<std::filesystem::path> dirs_;
};

struct ScreenBox {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Where xdg-desktop-portal-gnome's "Screen Share" dialog stands: its light body where the desktop
// and the presented picture are dark. In the middle of the screen, or over the window that asked
// for it: found as the rows crossed by long light runs (text breaks the runs of a row or two).
inline std::optional<ScreenBox> shareDialogBox(GnomeDesktop& desktop) {
    ImageRef picture = desktop.screen();
    if (!picture || picture->pixelWidth() != 1920) return std::nullopt;
    const auto light = [&](int x, int y) {
        const std::uint32_t p = picture->pixelAt(x, y);
        for (const int shift : {16, 8, 0})
            if (int((p >> shift) & 0xFF) < 225) return false;
        return true;
    };
    std::optional<ScreenBox> box;
    int rows = 0;
    // Below the top bar, whose text is light too.
    for (int y = 40; y < int(picture->pixelHeight()); y += 2) {
        int run = 0, longest = 0, start = 0, longestStart = 0;
        for (int x = 0; x < 1920; ++x) {
            if (!light(x, y)) {
                run = 0;
                continue;
            }
            if (run++ == 0) start = x;
            if (run > longest) longest = run, longestStart = start;
        }
        if (longest < 200) continue;
        ++rows;
        if (!box) box = ScreenBox{longestStart, y, longestStart + longest, y};
        box->left = std::min(box->left, longestStart);
        box->right = std::max(box->right, longestStart + longest);
        box->bottom = y;
    }
    if (!box || rows < 40 || box->right - box->left < 300) return std::nullopt;
    return box;
}

inline bool shareDialogOnScreen(GnomeDesktop& desktop) { return shareDialogBox(desktop).has_value(); }

inline bool closeTo(std::uint32_t a, std::uint32_t b) {
    for (const int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 6) return false;
    return true;
}

// Whether the dialog's Share button, at the right of its header, is blue: a monitor is chosen.
// (The "Remember" box below, blue when ticked, stays out of the count.)
inline bool shareEnabled(GnomeDesktop& desktop) {
    const auto box = shareDialogBox(desktop);
    ImageRef picture = box ? desktop.screen() : nullptr;
    if (!picture || picture->pixelWidth() != 1920) return false;
    int n = 0;
    const int middle = (box->left + box->right) / 2;
    for (int y = std::max(0, box->top - 10); y < std::min(box->top + 60, int(picture->pixelHeight())); ++y)
        for (int x = middle; x < std::min(box->right + 10, 1920); ++x) n += closeTo(picture->pixelAt(x, y), 0xFF3584E4u);
    return n > 200;
}

constexpr const char* kShareTitle = "Screen Share";

// Chooses the monitor and shares it with keys: the list's row is chosen when it takes the focus
// (Tab until Share turns blue, wherever the focus started); from there Cancel, then Share. Keys go
// to the window that has the keyboard, and the presented window, raised after the dialog came up,
// can hold it with the dialog hidden under it (a light first frame of the presented window passed
// for the dialog). So the dialog is awaited in the Shell's window list, each key waits until it
// has the keyboard, and where it does not, Alt+Tab brings it forward, as a user would: Velra's
// windows are one application, the dialog the other. With `dialogHasKeyboard` the dialog must get
// the keyboard on its own (it stands over the window that asked): no Alt+Tab, and false where it
// does not.
inline bool share(GnomeDesktop& desktop, bool dialogHasKeyboard = false) {
    const auto shareWindow = [&]() -> std::optional<GnomeDesktop::WindowSeen> {
        if (auto seen = desktop.windows())
            for (const auto& w : *seen)
                if (w.title == kShareTitle) return w;
        return std::nullopt;
    };
    const auto dialogFocused = [&] { return desktop.focusedTitle() == kShareTitle; };
    desktop.startKeyboard();
    bool chosen = false;
    pumpUntil([&] { return shareWindow().has_value(); }, nullptr, 30);
    for (int tab = 0; tab < 8 && !chosen; ++tab) {
        const auto dialog = shareWindow();
        if (!dialog) break;
        if (!pumpUntil(dialogFocused, nullptr, 5)) {
            std::fprintf(stderr, "the keyboard is with \"%s\", not the Share dialog%s\n",
                         desktop.focusedTitle().c_str(), dialogHasKeyboard ? "" : ": Alt+Tab");
            if (dialogHasKeyboard) break;
            desktop.chord({kAlt, kTab});
            continue;
        }
        desktop.press(kTab);
        chosen = pumpUntil([&] { return shareEnabled(desktop); }, nullptr, 2);
    }
    if (chosen)
        for (const guint key : {kTab, kTab, kReturn}) {
            pumpUntil(dialogFocused, nullptr, 5);
            desktop.press(key);
        }
    else {
        static int kept = 0;
        desktop.screenshotTo(artifactsDir() / "gnome" / ("share-not-chosen-" + std::to_string(++kept) + ".png"));
    }
    desktop.stopKeyboard();
    return chosen;
}

}  // namespace velra::testing
