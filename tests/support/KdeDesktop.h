#pragma once
// The headless KWin 5.27 desktop tools/run-tests starts for the *_kde_test.cpp tests
// (tools/headless-kde): its session bus, a keyboard and pointer of KWin's own (the fake-input
// protocol), KWin's screenshot of the whole screen, and an eye on the portal asking KDE's back end.

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <wayland-client.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Image.h"
#include "platform/PortalClient.h"
#include "support/MainLoop.h"
#include "support/VelraProcess.h"

namespace velra::testing {

// evdev key codes
constexpr std::uint32_t kKeyDigit3 = 4, kKeyDigit5 = 6, kKeyEscape = 1, kKeyLeftShift = 42, kKeyLeftMeta = 125;

// KWin's org_kde_kwin_fake_input, version 4, described by hand: only the requests used here.
inline const wl_interface* kFakeInputTypes[] = {nullptr, nullptr, nullptr};
inline const wl_message kFakeInputRequests[] = {
    {"authenticate", "ss", kFakeInputTypes}, {"pointer_motion", "ff", kFakeInputTypes},
    {"button", "uu", kFakeInputTypes},       {"axis", "uf", kFakeInputTypes},
    {"touch_down", "2uff", kFakeInputTypes}, {"touch_motion", "2uff", kFakeInputTypes},
    {"touch_up", "2u", kFakeInputTypes},     {"touch_cancel", "2", kFakeInputTypes},
    {"touch_frame", "2", kFakeInputTypes},   {"pointer_motion_absolute", "3ff", kFakeInputTypes},
    {"keyboard_key", "4uu", kFakeInputTypes},
};
inline const wl_interface kFakeInputInterface = {"org_kde_kwin_fake_input", 4, 11, kFakeInputRequests, 0, nullptr};

// The whole screen as KWin composes it (org.kde.KWin.ScreenShot2), opaque; null when KWin gives none.
inline ImageRef kwinScreen(GDBusConnection* bus, int kWidth, int kHeight) {
    int fds[2];
    if (pipe(fds) != 0) return nullptr;
    GUnixFDList* list = g_unix_fd_list_new_from_array(&fds[1], 1);  // takes the write end
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureArea",
        g_variant_new("(iiuua{sv}h)", 0, 0, guint(kWidth), guint(kHeight), &options, 0), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 10000, list, nullptr, nullptr, nullptr);
    g_object_unref(list);  // closes the write end here: KWin holds its own
    if (!reply) {
        close(fds[0]);
        return nullptr;
    }
    GVariant* meta = g_variant_get_child_value(reply, 0);
    guint32 width = 0, height = 0, stride = 0;
    g_variant_lookup(meta, "width", "u", &width);
    g_variant_lookup(meta, "height", "u", &height);
    g_variant_lookup(meta, "stride", "u", &stride);
    g_variant_unref(meta);
    g_variant_unref(reply);
    std::vector<std::uint8_t> bytes(std::size_t(stride) * height);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fds[0], bytes.data() + got, bytes.size() - got);
        if (n <= 0) break;
        got += std::size_t(n);
    }
    close(fds[0]);
    if (got < bytes.size() || int(width) != kWidth || int(height) != kHeight) return nullptr;
    std::vector<std::uint32_t> pixels(std::size_t(width) * height);
    for (std::size_t y = 0; y < height; ++y) {
        std::memcpy(&pixels[y * width], &bytes[y * stride], width * 4);
        for (std::size_t x = 0; x < width; ++x) pixels[y * width + x] |= 0xFF000000u;
    }
    return Image::fromPixels(int(width), int(height), std::move(pixels));
}

// zxdg_importer_v2 and zxdg_imported_v2 (xdg-foreign-unstable-v2), version 1, described by hand.
inline const wl_interface* kImportNoTypes[] = {nullptr, nullptr};
extern const wl_interface kImportedInterface;
inline const wl_interface* kImportTypes[] = {&kImportedInterface, nullptr};
inline const wl_message kImporterRequests[] = {{"destroy", "", kImportNoTypes}, {"import_toplevel", "ns", kImportTypes}};
inline const wl_interface kImporterInterface = {"zxdg_importer_v2", 1, 2, kImporterRequests, 0, nullptr};
inline const wl_message kImportedRequests[] = {{"destroy", "", kImportNoTypes},
                                               {"set_parent_of", "o", kImportNoTypes}};
inline const wl_message kImportedEvents[] = {{"destroyed", "", kImportNoTypes}};
inline const wl_interface kImportedInterface = {"zxdg_imported_v2", 1, 2, kImportedRequests, 1, kImportedEvents};

// A keyboard and pointer of the compositor's own (KWin's fake input): what is pressed here goes
// where a user's would.
struct KwinFakeInput {
    wl_display* display = nullptr;
    wl_proxy* input = nullptr;
    wl_proxy* importer = nullptr;  // for handles other programs' dialogs are given

    bool open(const char* purpose) {
        const char* runtime = std::getenv("VELRA_TEST_KDE_RUNTIME_DIR");
        const char* name = std::getenv("VELRA_TEST_KDE_DISPLAY");
        if (!runtime || !name) return false;
        display = wl_display_connect((std::string(runtime) + "/" + name).c_str());
        if (!display) return false;
        wl_registry* registry = wl_display_get_registry(display);
        static const wl_registry_listener listener = {
            [](void* data, wl_registry* r, std::uint32_t id, const char* interface, std::uint32_t) {
                auto* self = static_cast<KwinFakeInput*>(data);
                if (!self->input && std::strcmp(interface, kFakeInputInterface.name) == 0)
                    self->input = static_cast<wl_proxy*>(wl_registry_bind(r, id, &kFakeInputInterface, 4));
                if (!self->importer && std::strcmp(interface, kImporterInterface.name) == 0)
                    self->importer = static_cast<wl_proxy*>(wl_registry_bind(r, id, &kImporterInterface, 1));
            },
            [](void*, wl_registry*, std::uint32_t) {},
        };
        wl_registry_add_listener(registry, &listener, this);
        wl_display_roundtrip(display);
        wl_registry_destroy(registry);
        if (!input) return false;
        wl_proxy_marshal(input, 0, "velra tests", purpose);
        return wl_display_roundtrip(display) >= 0;
    }
    ~KwinFakeInput() {
        if (importer) wl_proxy_destroy(importer);
        if (input) wl_proxy_destroy(input);
        if (display) wl_display_disconnect(display);
    }
    void key(std::uint32_t code, bool down) {
        wl_proxy_marshal(input, 10, code, down ? 1u : 0u);
        wl_display_roundtrip(display);
    }
    void chord(std::initializer_list<std::uint32_t> codes) {
        for (auto code : codes) key(code, true);
        for (auto it = std::rbegin(codes); it != std::rend(codes); ++it) key(*it, false);
    }
    void pointerTo(int x, int y) {
        wl_proxy_marshal(input, 9, wl_fixed_from_int(x), wl_fixed_from_int(y));
        wl_display_roundtrip(display);
    }
    // Whether KWin knows `handle` as a window exported for another program's dialogs: it ends the
    // import of one it does not know at once.
    bool knowsExportedWindow(const std::string& handle) {
        if (!importer) return false;
        auto* imported = wl_proxy_marshal_constructor(importer, 1, &kImportedInterface, nullptr, handle.c_str());
        if (!imported) return false;
        bool destroyed = false;
        static void (*const listener[])(void) = {
            reinterpret_cast<void (*)(void)>(+[](void* data, wl_proxy*) { *static_cast<bool*>(data) = true; })};
        wl_proxy_add_listener(imported, const_cast<void (**)(void)>(listener), &destroyed);
        wl_display_roundtrip(display);
        wl_proxy_marshal(imported, 0);
        wl_proxy_destroy(imported);
        return !destroyed;
    }
};

// The desktop's session bus, KWin's input and screen, and the calls the portal makes to KDE's
// back end.
struct KdeDesktop {
    static constexpr int kWidth = 1920, kHeight = 1080;

    GDBusConnection* bus = nullptr;      // what the client under test uses
    GDBusConnection* watcher = nullptr;  // sees the portal ask KDE's back end
    guint filter = 0;
    KwinFakeInput fakeInput;
    // What the portal asked of the back end, by method ("ScreenCast.CreateSession",
    // "Screenshot.Screenshot", "Access.AccessDialog").
    std::mutex askedMutex;
    std::vector<std::string> asked;
    // The window each screenshot and screen-cast start named as its dialog's parent, in order.
    std::vector<std::string> parents;

    bool open() {
        const char* address = std::getenv("VELRA_TEST_KDE_BUS");
        if (!address) return false;
        const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        bus = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
        watcher = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
        if (!bus || !watcher) return false;
        for (const char* iface : {"ScreenCast", "Screenshot", "Access"}) {
            const std::string rule = std::string("eavesdrop=true,type='method_call',interface='org.freedesktop.impl.portal.") +
                                     iface + "'";
            GVariant* r = g_dbus_connection_call_sync(watcher, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "AddMatch", g_variant_new("(s)", rule.c_str()),
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (!r) return false;
            g_variant_unref(r);
        }
        filter = g_dbus_connection_add_filter(
            watcher,
            [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) -> GDBusMessage* {
                const char* iface = g_dbus_message_get_interface(message);
                if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL || !iface ||
                    !g_str_has_prefix(iface, "org.freedesktop.impl.portal."))
                    return message;
                const std::string method = std::string(iface + std::strlen("org.freedesktop.impl.portal.")) + "." +
                                           g_dbus_message_get_member(message);
                auto* self = static_cast<KdeDesktop*>(data);
                // Screenshot(handle, app_id, parent_window, options), Start(handle, session, app_id,
                // parent_window, options).
                const int parentAt = method == "Screenshot.Screenshot" ? 2 : method == "ScreenCast.Start" ? 3 : -1;
                GVariant* body = g_dbus_message_get_body(message);
                std::optional<std::string> parent;
                if (parentAt >= 0 && body && g_variant_n_children(body) > std::size_t(parentAt)) {
                    GVariant* p = g_variant_get_child_value(body, parentAt);
                    if (g_variant_is_of_type(p, G_VARIANT_TYPE_STRING)) parent = g_variant_get_string(p, nullptr);
                    g_variant_unref(p);
                }
                {
                    std::lock_guard lock(self->askedMutex);
                    self->asked.push_back(method);
                    if (parent) self->parents.push_back(*parent);
                }
                // Someone else's call, seen: left unhandled, GDBus would answer it "no such object".
                g_object_unref(message);
                return nullptr;
            },
            this, nullptr);
        portal::setConnectionForTesting(bus);
        return fakeInput.open("the presenter's keys and pointer");
    }
    ~KdeDesktop() {
        portal::setConnectionForTesting(nullptr);
        if (watcher) {
            g_dbus_connection_remove_filter(watcher, filter);
            g_object_unref(watcher);
        }
        if (bus) g_object_unref(bus);
    }

    // How many times the portal asked the back end for `method`.
    int askedFor(const std::string& method) {
        std::lock_guard lock(askedMutex);
        int n = 0;
        for (const auto& a : asked) n += a == method ? 1 : 0;
        return n;
    }
    std::vector<std::string> namedParents() {
        std::lock_guard lock(askedMutex);
        return parents;
    }
    // Whether `parent` ("wayland:<handle>") names a window KWin exported.
    bool namesAnExportedWindow(const std::string& parent) {
        const std::string prefix = "wayland:";
        return parent.size() > prefix.size() && parent.compare(0, prefix.size(), prefix) == 0 &&
               fakeInput.knowsExportedWindow(parent.substr(prefix.size()));
    }
    void key(std::uint32_t code, bool down) { fakeInput.key(code, down); }
    void chord(std::initializer_list<std::uint32_t> codes) { fakeInput.chord(codes); }
    void pointerTo(int x, int y) { fakeInput.pointerTo(x, y); }
    // The whole screen as KWin composes it; null when KWin gives none.
    ImageRef screen() { return kwinScreen(bus, kWidth, kHeight); }
    bool screenshotTo(const std::filesystem::path& file) {
        ImageRef picture = screen();
        return picture && codec::writePNG(*picture, file);
    }

    // KDE's dialogs are light grey boxes over the dark presentation: the box around the middle of
    // the screen, where one stands.
    struct Box {
        int left, top, right, bottom;
    };
    std::optional<Box> dialogBox() {
        ImageRef picture = screen();
        if (!picture) return std::nullopt;
        const auto light = [&](int x, int y) {
            const std::uint32_t p = picture->pixelAt(x, y);
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            return std::min({r, g, b}) > 150 && std::max({r, g, b}) - std::min({r, g, b}) < 40;
        };
        const int cx = kWidth / 2, cy = kHeight / 2;
        if (!light(cx, cy)) return std::nullopt;
        Box box{cx, cy, cx, cy};
        while (box.left > 0 && light(box.left - 1, cy)) --box.left;
        while (box.right < kWidth - 1 && light(box.right + 1, cy)) ++box.right;
        const int x = box.left + 4;
        while (box.top > 0 && light(x, box.top - 1)) --box.top;
        while (box.bottom < kHeight - 1 && light(x, box.bottom + 1)) ++box.bottom;
        if (box.right - box.left < 300 || box.bottom - box.top < 200) return std::nullopt;
        return box;
    }

    static LaunchOptions launchOptions() {
        LaunchOptions o;
        const char* runtime = std::getenv("VELRA_TEST_KDE_RUNTIME_DIR");
        const char* display = std::getenv("VELRA_TEST_KDE_DISPLAY");
        o.environment = {{"WAYLAND_DISPLAY", display ? display : ""},
                         {"XDG_RUNTIME_DIR", runtime ? runtime : ""},
                         {"XDG_CURRENT_DESKTOP", "KDE"},
                         {"XDG_SESSION_TYPE", "wayland"},
                         {"GTK_A11Y", "none"},
                         {"NO_AT_BRIDGE", "1"}};
        o.unset = {"DISPLAY", "GDK_BACKEND"};
        return o;
    }
    static std::string busAddress() {
        const char* address = std::getenv("VELRA_TEST_KDE_BUS");
        return address ? address : "";
    }
};

}  // namespace velra::testing
