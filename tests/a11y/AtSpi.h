#pragma once
// What a screen reader sees of the real executable: an accessibility bus of the test's own (the
// test command tells GTK to leave accessibility alone and makes the desktop's bus unreachable),
// the application's tree read over AT-SPI, the control the keyboard focus is on, and the focus
// ring found in a picture.

#include <atspi/atspi.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

// What libatspi holds of the tree is asked again. Its own clearing follows the children it holds
// and never ends where a node is held below itself, as a viewer window's tree can be.
inline void forget(AtspiAccessible* node, std::set<AtspiAccessible*>& seen) {
    if (!node || !seen.insert(node).second) return;
    node->cached_properties = ATSPI_CACHE_NONE;
    if (node->children)
        for (guint i = 0; i < node->children->len; ++i)
            forget(static_cast<AtspiAccessible*>(g_ptr_array_index(node->children, i)), seen);
}
inline void forget(AtspiAccessible* node) {
    std::set<AtspiAccessible*> seen;
    forget(node, seen);
}
inline void collect(AtspiAccessible* node, std::vector<A11yNode>& out, int depth, std::set<AtspiAccessible*>& seen) {
    if (!node || depth > 80 || !seen.insert(node).second) return;
    // Also a node that no parent held when the tree was forgotten: one the application announced
    // while a page inside it was hidden keeps that page's absence otherwise.
    node->cached_properties = ATSPI_CACHE_NONE;
    GError* error = nullptr;
    A11yNode n;
    n.role = atspi_accessible_get_role(node, &error);
    if (error) {
        g_clear_error(&error);
        return;  // gone while read
    }
    n.roleName = take(atspi_accessible_get_role_name(node, nullptr));
    n.name = take(atspi_accessible_get_name(node, nullptr));
    if (AtspiStateSet* states = atspi_accessible_get_state_set(node)) {
        n.focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
        n.focusable = atspi_state_set_contains(states, ATSPI_STATE_FOCUSABLE);
        g_object_unref(states);
    }
    if (AtspiComponent* component = atspi_accessible_get_component_iface(node)) {
        if (AtspiRect* r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_WINDOW, nullptr)) {
            n.x = r->x, n.y = r->y, n.width = r->width, n.height = r->height;
            g_boxed_free(ATSPI_TYPE_RECT, r);
        }
        g_object_unref(component);
    }
    if (n.isField())
        if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
            const int count = atspi_text_get_character_count(text, nullptr);
            n.text = take(atspi_text_get_text(text, 0, count, nullptr));
            g_object_unref(text);
        }
    if (n.role == ATSPI_ROLE_SLIDER) n.description = take(atspi_accessible_get_description(node, nullptr));
    out.push_back(std::move(n));
    const int children = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < children; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        collect(child, out, depth + 1, seen);
        if (child) g_object_unref(child);
    }
}

}  // namespace a11y

// The accessibility tree of the process `pid`, flattened in reading order; empty while it is
// not on the bus.
inline std::vector<A11yNode> accessibilityTree(pid_t pid) {
    std::vector<A11yNode> nodes;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return nodes;
    a11y::forget(desktop);
    const int apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < apps && nodes.empty(); ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (app && pid_t(atspi_accessible_get_process_id(app, nullptr)) == pid) {
            std::set<AtspiAccessible*> seen;
            a11y::collect(app, nodes, 0, seen);
        }
        if (app) g_object_unref(app);
    }
    g_object_unref(desktop);
    return nodes;
}

inline std::optional<A11yNode> focusedNode(pid_t pid) {
    for (auto& n : accessibilityTree(pid))
        if (n.focused && n.role != ATSPI_ROLE_FRAME && n.role != ATSPI_ROLE_APPLICATION) return n;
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
