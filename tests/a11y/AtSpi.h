#pragma once
// What a screen reader sees of the real executable: an accessibility bus of the test's own (the
// test command tells GTK to leave accessibility alone and makes the desktop's bus unreachable),
// the application's tree read over AT-SPI, the control the keyboard focus is on, and the focus
// ring found in a picture.

#include <atspi/atspi.h>
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <set>
#include <cctype>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Image.h"
#include "support/Pixels.h"

namespace velra::testing {

// A private accessibility bus (the configuration at-spi2-core installs for it) and its registry.
class AccessibilityBus {
public:
    AccessibilityBus() {
        const gchar* busArgv[] = {"dbus-daemon", "--config-file=/usr/share/defaults/at-spi2/accessibility.conf",
                                  "--nofork", "--print-address=1", nullptr};
        gint out = -1;
        // A test killed at its time-out runs no destructor: the daemons go with it (spawned
        // directly, not through GLib's intermediate child, whose exit would end them at once).
        const GSpawnChildSetupFunc dieWithTest = [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); };
        if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(busArgv), nullptr,
                                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_DO_NOT_REAP_CHILD), dieWithTest, nullptr,
                                      &bus_, nullptr, &out, nullptr, nullptr))
            return;
        // The daemon prints its address at once.
        char c;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline && read(out, &c, 1) == 1 && c != '\n') address_ += c;
        close(out);
        if (address_.empty()) return;
        gchar** envp = g_environ_setenv(g_get_environ(), "AT_SPI_BUS_ADDRESS", address_.c_str(), TRUE);
        const gchar* registryArgv[] = {"/usr/libexec/at-spi2-registryd", "--use-gnome-session=false", nullptr};
        g_spawn_async(nullptr, const_cast<gchar**>(registryArgv), envp,
                      GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_DO_NOT_REAP_CHILD), dieWithTest, nullptr,
                      &registry_, nullptr);
        g_strfreev(envp);
        // This process reads the tree on that bus.
        g_setenv("AT_SPI_BUS_ADDRESS", address_.c_str(), TRUE);
        atspi_init();
        // Nothing cached: every read asks the application as it is now.
        if (AtspiAccessible* desktop = atspi_get_desktop(0)) {
            atspi_accessible_set_cache_mask(desktop, ATSPI_CACHE_NONE);
            g_object_unref(desktop);
        }
    }
    ~AccessibilityBus() {
        for (GPid pid : {registry_, bus_})
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
    }
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    bool ok() const { return !address_.empty() && registry_ > 0; }
    // What the application needs to speak on this bus (the test command set GTK_A11Y=none).
    std::vector<std::pair<std::string, std::string>> environment() const {
        return {{"AT_SPI_BUS_ADDRESS", address_}, {"GTK_A11Y", "atspi"}};
    }

private:
    GPid bus_ = 0, registry_ = 0;
    std::string address_;
};

// One node of the tree as read.
struct A11yNode {
    AtspiRole role = ATSPI_ROLE_INVALID;
    std::string roleName, name, text;
    // A slider's description, where it says its value (empty for other nodes).
    std::string description;
    // In the window's coordinates.
    int x = 0, y = 0, width = 0, height = 0;
    bool focused = false, focusable = false;

    bool isButton() const {
        return role == ATSPI_ROLE_PUSH_BUTTON || role == ATSPI_ROLE_TOGGLE_BUTTON || role == ATSPI_ROLE_CHECK_BOX ||
               role == ATSPI_ROLE_RADIO_BUTTON;
    }
    bool isField() const {
        return role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_PASSWORD_TEXT;
    }
    // A name a person would say: not empty, not a type name that GTK falls back to.
    bool hasHumanName() const {
        if (name.empty() || name.find(' ') != std::string::npos) return !name.empty();
        // One word: a type name reads gtkmm__…, Gtk… or …CustomObject….
        const bool gtkType = name.size() > 3 && name.rfind("Gtk", 0) == 0 && std::isupper(static_cast<unsigned char>(name[3]));
        return name.rfind("gtkmm__", 0) != 0 && !gtkType && name.find("CustomObject") == std::string::npos;
    }
    Box box(int grow = 0) const { return {x - grow, y - grow, width + 2 * grow, height + 2 * grow}; }
    std::string describe() const {
        return "[" + roleName + "] '" + name + "' at " + std::to_string(x) + "," + std::to_string(y) + " " +
               std::to_string(width) + "x" + std::to_string(height);
    }
};

namespace a11y {

inline std::string take(gchar* s) {
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

// The accessibility bus, opened once for each bus a test starts.
inline GDBusConnection* bus() {
    static std::string address;
    static GDBusConnection* connection = nullptr;
    const char* now = g_getenv("AT_SPI_BUS_ADDRESS");
    if (!now) return nullptr;
    if (connection && address == now) return connection;
    if (connection) g_object_unref(connection);
    connection = g_dbus_connection_new_for_address_sync(
        now, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    address = now;
    return connection;
}

// Calls sent together and answered together. One call at a time waits a turn of the scheduler
// on both sides for every property of every node, which on a loaded machine made one read of a
// window's tree take seconds; a batch is answered in one turn of the application's main loop.
class Batch {
public:
    explicit Batch(GDBusConnection* bus) : bus_(bus), context_(g_main_context_new()) {}
    ~Batch() {
        wait();
        for (GVariant* v : replies_)
            if (v) g_variant_unref(v);
        g_main_context_unref(context_);
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // The index of the answer; `args` is consumed.
    std::size_t call(const std::string& name, const std::string& path, const char* interface, const char* method,
                     GVariant* args, const char* replyType) {
        const std::size_t index = replies_.size();
        replies_.push_back(nullptr);
        ++pending_;
        g_main_context_push_thread_default(context_);
        g_dbus_connection_call(bus_, name.c_str(), path.c_str(), interface, method, args, G_VARIANT_TYPE(replyType),
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, 20000, nullptr, &Batch::answered,
                               new Slot{this, index});
        g_main_context_pop_thread_default(context_);
        return index;
    }
    void wait() {
        while (pending_ > 0) g_main_context_iteration(context_, TRUE);
    }
    // Null where the call failed (no such interface, the node gone).
    GVariant* reply(std::size_t index) const { return replies_[index]; }

private:
    struct Slot {
        Batch* batch;
        std::size_t index;
    };
    static void answered(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Slot> slot(static_cast<Slot*>(data));
        GError* error = nullptr;
        slot->batch->replies_[slot->index] = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        g_clear_error(&error);
        --slot->batch->pending_;
    }

    GDBusConnection* bus_;
    GMainContext* context_;
    std::vector<GVariant*> replies_;
    int pending_ = 0;
};

// (bus name, object path) pairs of an a(so) reply.
inline std::vector<std::pair<std::string, std::string>> references(GVariant* reply) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!reply) return out;
    GVariant* list = g_variant_get_child_value(reply, 0);
    GVariantIter iter;
    g_variant_iter_init(&iter, list);
    const gchar *name = nullptr, *path = nullptr;
    while (g_variant_iter_next(&iter, "(&s&o)", &name, &path)) out.emplace_back(name, path);
    g_variant_unref(list);
    return out;
}

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";

// Children of the nodes whose GetChildren failed (an older toolkit has only GetChildAtIndex),
// by index, in one more batch.
inline void childrenByIndex(GDBusConnection* bus, const std::string& name,
                            std::vector<std::pair<std::string, int>> parents,
                            std::map<std::string, std::vector<std::string>>& children) {
    Batch batch(bus);
    std::vector<std::pair<std::string, std::size_t>> asked;
    for (const auto& [path, count] : parents)
        for (int i = 0; i < count; ++i)
            asked.emplace_back(path, batch.call(name, path, kAccessible, "GetChildAtIndex", g_variant_new("(i)", i), "((so))"));
    batch.wait();
    for (const auto& [path, index] : asked)
        if (GVariant* r = batch.reply(index)) {
            const gchar *n = nullptr, *p = nullptr;
            g_variant_get(r, "((&s&o))", &n, &p);
            children[path].emplace_back(p);
        }
}

// Reads the nodes at `paths` of the application on bus name `name` into `nodes`, with the paths of
// their children; a node gone meanwhile is left out.
inline void readNodes(GDBusConnection* bus, const std::string& name, const std::vector<std::string>& paths,
                      std::map<std::string, A11yNode>& nodes, std::map<std::string, std::vector<std::string>>& children) {
    Batch batch(bus);
    struct Asked {
        std::size_t role, state, properties, extents, children;
    };
    std::vector<Asked> asked;
    for (const auto& path : paths)
        asked.push_back({batch.call(name, path, kAccessible, "GetRole", nullptr, "(u)"),
                         batch.call(name, path, kAccessible, "GetState", nullptr, "(au)"),
                         batch.call(name, path, "org.freedesktop.DBus.Properties", "GetAll",
                                    g_variant_new("(s)", kAccessible), "(a{sv})"),
                         batch.call(name, path, "org.a11y.atspi.Component", "GetExtents",
                                    g_variant_new("(u)", guint32(ATSPI_COORD_TYPE_WINDOW)), "((iiii))"),
                         batch.call(name, path, kAccessible, "GetChildren", nullptr, "(a(so))")});
    batch.wait();
    std::vector<std::pair<std::string, int>> byIndex;
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        GVariant* role = batch.reply(asked[i].role);
        if (!role) continue;
        A11yNode n;
        guint32 r = 0;
        g_variant_get(role, "(u)", &r);
        n.role = AtspiRole(r);
        n.roleName = take(atspi_role_get_name(n.role));
        int childCount = 0;
        if (GVariant* all = batch.reply(asked[i].properties)) {
            GVariant* dict = g_variant_get_child_value(all, 0);
            const gchar* text = nullptr;
            if (g_variant_lookup(dict, "Name", "&s", &text)) n.name = text;
            if (n.role == ATSPI_ROLE_SLIDER && g_variant_lookup(dict, "Description", "&s", &text)) n.description = text;
            g_variant_lookup(dict, "ChildCount", "i", &childCount);
            g_variant_unref(dict);
        }
        if (GVariant* state = batch.reply(asked[i].state)) {
            GVariant* words = g_variant_get_child_value(state, 0);
            gsize count = 0;
            const auto* bits = static_cast<const guint32*>(g_variant_get_fixed_array(words, &count, sizeof(guint32)));
            const auto has = [&](AtspiStateType s) { return gsize(s / 32) < count && ((bits[s / 32] >> (s % 32)) & 1u); };
            n.focused = has(ATSPI_STATE_FOCUSED);
            n.focusable = has(ATSPI_STATE_FOCUSABLE);
            g_variant_unref(words);
        }
        if (GVariant* extents = batch.reply(asked[i].extents))
            g_variant_get(extents, "((iiii))", &n.x, &n.y, &n.width, &n.height);
        auto& held = children[path];
        held.clear();
        if (GVariant* list = batch.reply(asked[i].children)) {
            for (auto& [childName, childPath] : references(list)) held.push_back(childPath);
        } else if (childCount > 0) {
            byIndex.emplace_back(path, childCount);
        }
        if (n.isField()) fields.push_back(path);
        nodes[path] = std::move(n);
    }
    if (!byIndex.empty()) childrenByIndex(bus, name, byIndex, children);
    if (fields.empty()) return;
    // What a field holds: its length, then its text.
    Batch counts(bus);
    std::vector<std::size_t> lengths;
    for (const auto& path : fields)
        lengths.push_back(counts.call(name, path, "org.freedesktop.DBus.Properties", "Get",
                                      g_variant_new("(ss)", "org.a11y.atspi.Text", "CharacterCount"), "(v)"));
    counts.wait();
    Batch texts(bus);
    std::vector<std::pair<std::string, std::size_t>> asks;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (GVariant* r = counts.reply(lengths[i])) {
            GVariant* v = nullptr;
            g_variant_get(r, "(v)", &v);
            const int length = g_variant_is_of_type(v, G_VARIANT_TYPE_INT32) ? g_variant_get_int32(v) : 0;
            g_variant_unref(v);
            asks.emplace_back(fields[i], texts.call(name, fields[i], "org.a11y.atspi.Text", "GetText",
                                                    g_variant_new("(ii)", 0, length), "(s)"));
        }
    texts.wait();
    for (const auto& [path, index] : asks)
        if (GVariant* r = texts.reply(index)) {
            const gchar* text = nullptr;
            g_variant_get(r, "(&s)", &text);
            nodes[path].text = text;
        }
}

constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";

// The tree of one application (bus name `name`), read a level at a time, in reading order: each
// node before its children. A node can be held below itself (a viewer window's tree): it is read
// once.
inline std::vector<A11yNode> readTree(GDBusConnection* bus, const std::string& name) {
    std::map<std::string, A11yNode> nodes;
    std::map<std::string, std::vector<std::string>> children;
    std::set<std::string> seen{kRootPath};
    std::vector<std::string> level{kRootPath};
    for (int depth = 0; !level.empty() && depth <= 80; ++depth) {
        readNodes(bus, name, level, nodes, children);
        std::vector<std::string> next;
        for (const auto& path : level)
            for (const auto& child : children[path])
                if (seen.insert(child).second) next.push_back(child);
        level = std::move(next);
    }
    std::vector<A11yNode> out;
    std::set<std::string> placed;
    const std::function<void(const std::string&, int)> place = [&](const std::string& path, int depth) {
        if (depth > 80 || !placed.insert(path).second) return;
        const auto it = nodes.find(path);
        if (it == nodes.end()) return;
        out.push_back(it->second);
        for (const auto& child : children[path]) place(child, depth + 1);
    };
    place(kRootPath, 0);
    return out;
}

// The bus name of the process `pid`'s accessible application, empty while it is not on the bus.
inline std::string applicationOf(GDBusConnection* bus, pid_t pid) {
    std::vector<std::pair<std::string, std::string>> apps;
    {
        Batch batch(bus);
        const auto asked =
            batch.call("org.a11y.atspi.Registry", kRootPath, kAccessible, "GetChildren", nullptr, "(a(so))");
        batch.wait();
        apps = references(batch.reply(asked));
    }
    Batch owners(bus);
    std::vector<std::size_t> asked;
    for (const auto& [name, path] : apps)
        asked.push_back(owners.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), "(u)"));
    owners.wait();
    for (std::size_t i = 0; i < apps.size(); ++i)
        if (GVariant* r = owners.reply(asked[i])) {
            guint32 owner = 0;
            g_variant_get(r, "(u)", &owner);
            if (pid_t(owner) == pid) return apps[i].first;
        }
    return {};
}

// The node that last told the bus it took the keyboard focus, by bus name and path: GTK says so
// at every move, and one node is read far faster than a window's tree.
struct FocusAnnouncements {
    std::map<std::string, std::string> latest;  // bus name -> path
    std::string address;
    guint subscription = 0;
    GDBusConnection* bus = nullptr;
};
inline FocusAnnouncements& focusAnnouncements() {
    static FocusAnnouncements announced;
    GDBusConnection* now = a11y::bus();
    if (now && announced.bus != now) {
        announced.latest.clear();
        announced.bus = now;
        announced.subscription = g_dbus_connection_signal_subscribe(
            now, nullptr, "org.a11y.atspi.Event.Object", "StateChanged", nullptr, "focused", G_DBUS_SIGNAL_FLAGS_NONE,
            +[](GDBusConnection*, const gchar* sender, const gchar* path, const gchar*, const gchar*, GVariant* args,
                gpointer) {
                const gchar* what = nullptr;
                gint32 on = 0;
                g_variant_get_child(args, 0, "&s", &what);
                g_variant_get_child(args, 1, "i", &on);
                auto& latest = focusAnnouncements().latest;
                if (on) latest[sender] = path;
                else if (latest[sender] == path) latest.erase(sender);
            },
            nullptr, nullptr);
    }
    return announced;
}

}  // namespace a11y

// The accessibility tree of the process `pid`, flattened in reading order; empty while it is
// not on the bus.
inline std::vector<A11yNode> accessibilityTree(pid_t pid) {
    GDBusConnection* bus = a11y::bus();
    if (!bus) return {};
    const std::string app = a11y::applicationOf(bus, pid);
    return app.empty() ? std::vector<A11yNode>{} : a11y::readTree(bus, app);
}

// The control the keyboard focus is on: the node that last announced the focus, where it still
// has it, else the first focused node of the whole tree.
inline std::optional<A11yNode> focusedNode(pid_t pid) {
    const auto isControl = [](const A11yNode& n) {
        return n.focused && n.role != ATSPI_ROLE_FRAME && n.role != ATSPI_ROLE_APPLICATION;
    };
    GDBusConnection* bus = a11y::bus();
    if (!bus) return std::nullopt;
    auto& announced = a11y::focusAnnouncements();
    // The announcements that have come in.
    for (int i = 0; i < 200 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
    const std::string app = a11y::applicationOf(bus, pid);
    if (app.empty()) return std::nullopt;
    if (const auto it = announced.latest.find(app); it != announced.latest.end()) {
        std::map<std::string, A11yNode> nodes;
        std::map<std::string, std::vector<std::string>> children;
        a11y::readNodes(bus, app, {it->second}, nodes, children);
        if (const auto n = nodes.find(it->second); n != nodes.end() && isControl(n->second)) return n->second;
    }
    for (auto& n : a11y::readTree(bus, app))
        if (isControl(n)) return n;
    return std::nullopt;
}

// Buttons and fields whose name is no human name, described one a line (empty when none).
inline std::string unnamedControls(const std::vector<A11yNode>& nodes) {
    std::string found;
    for (const auto& n : nodes)
        if ((n.isButton() || n.isField() || n.role == ATSPI_ROLE_SLIDER) && !n.hasHumanName()) found += n.describe() + "\n";
    return found;
}

inline const A11yNode* findNode(const std::vector<A11yNode>& nodes, AtspiRole role, const std::string& name) {
    for (const auto& n : nodes)
        if (n.role == role && n.name == name) return &n;
    return nullptr;
}

// Pixels of the keyboard focus ring's blue (#0a84ff, with room for its antialiased edge) in `box`.
inline int focusRingPixels(const Image& image, Box box) {
    int count = 0;
    for (int y = std::max(0, box.y); y < box.y + box.height && y < image.pixelHeight(); ++y)
        for (int x = std::max(0, box.x); x < box.x + box.width && x < image.pixelWidth(); ++x) {
            const std::uint32_t p = image.pixelAt(x, y);
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (r < 70 && g > 95 && g < 175 && b > 200) ++count;
        }
    return count;
}

}  // namespace velra::testing
