#pragma once
// The real executable driven by keys alone and read over AT-SPI, for the roads through the sheets and
// pages: its tree and the states of its nodes, the keyboard focus, keys pressed, held and let go through
// XTest, pictures of its window. Without a window manager the keyboard goes where the pointer rests, so
// the pointer rests on the window the keys are for.

#include <atspi/atspi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "a11y/AtSpi.h"
#include "account/AccountTestSupport.h"
#include "app/DisplayTestSupport.h"
#include "core/Files.h"
#include "core/Image.h"
#include "support/ScreenPicture.h"
#include "support/VelraProcess.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/XInput.h"

namespace velra::testing {

// What a screen reader hears of one control besides its name.
struct ReadControl {
    AtspiRole role = ATSPI_ROLE_INVALID;
    std::string name, description;
    bool selected = false, sensitive = false, focused = false;
};

namespace a11y {
inline void findControls(AtspiAccessible* node, const std::function<bool(const std::string&)>& wanted,
                         std::vector<ReadControl>& out, int depth, std::set<AtspiAccessible*>& seen) {
    if (!node || depth > 80 || !seen.insert(node).second) return;
    node->cached_properties = ATSPI_CACHE_NONE;
    GError* error = nullptr;
    const std::string name = take(atspi_accessible_get_name(node, &error));
    if (error) {
        g_clear_error(&error);
        return;
    }
    if (wanted(name)) {
        ReadControl control;
        control.name = name;
        control.role = atspi_accessible_get_role(node, nullptr);
        control.description = take(atspi_accessible_get_description(node, nullptr));
        if (AtspiStateSet* states = atspi_accessible_get_state_set(node)) {
            control.selected = atspi_state_set_contains(states, ATSPI_STATE_SELECTED);
            control.sensitive = atspi_state_set_contains(states, ATSPI_STATE_SENSITIVE);
            control.focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
            g_object_unref(states);
        }
        out.push_back(std::move(control));
    }
    const int children = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < children; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        findControls(child, wanted, out, depth + 1, seen);
        if (child) g_object_unref(child);
    }
}
}  // namespace a11y

// The nodes of process `pid` whose name `wanted` accepts, as a reader hears them now.
inline std::vector<ReadControl> readControls(pid_t pid, const std::function<bool(const std::string&)>& wanted) {
    std::vector<ReadControl> found;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return found;
    a11y::forget(desktop);
    const int apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < apps; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (app && pid_t(atspi_accessible_get_process_id(app, nullptr)) == pid) {
            std::set<AtspiAccessible*> seen;
            a11y::findControls(app, wanted, found, 0, seen);
        }
        if (app) g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

namespace a11y {
// The focused node's name, asking each node only for its states and children: a whole reading of the tree
// takes seconds on a loaded machine.
inline std::optional<std::string> findFocus(AtspiAccessible* node, int depth, std::set<AtspiAccessible*>& seen) {
    if (!node || depth > 80 || !seen.insert(node).second) return std::nullopt;
    node->cached_properties = ATSPI_CACHE_NONE;
    if (AtspiStateSet* states = atspi_accessible_get_state_set(node)) {
        const bool focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
        g_object_unref(states);
        if (focused) {
            const AtspiRole role = atspi_accessible_get_role(node, nullptr);
            if (role != ATSPI_ROLE_FRAME && role != ATSPI_ROLE_APPLICATION)
                return take(atspi_accessible_get_name(node, nullptr));
        }
    }
    const int children = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < children; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        auto found = findFocus(child, depth + 1, seen);
        if (child) g_object_unref(child);
        if (found) return found;
    }
    return std::nullopt;
}
}  // namespace a11y

inline std::optional<std::string> focusedName(pid_t pid) {
    std::optional<std::string> found;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return found;
    a11y::forget(desktop);
    const int apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < apps && !found; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (app && pid_t(atspi_accessible_get_process_id(app, nullptr)) == pid) {
            std::set<AtspiAccessible*> seen;
            found = a11y::findFocus(app, 0, seen);
        }
        if (app) g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

inline std::optional<ReadControl> readControl(pid_t pid, const std::string& name) {
    auto found = readControls(pid, [&](const std::string& n) { return n == name; });
    if (found.empty()) return std::nullopt;
    return found.front();
}

class KeysRoad : public ::testing::Test {
protected:
    devbackend::DevBackend backend;
    PrivateBus bus;
    std::optional<AccessibilityBus> a11yBus;
    Display* dpy = nullptr;
    std::optional<XInput> input;
    std::filesystem::path appOutput = testHome() / "velra-output";
    // The window the keys go to and the pictures are of; the main window when none is set.
    std::optional<Window> keyWindow;
    int pictureNumber = 0;

    void SetUp() override {
        displayTestApplication();  // a display of this test's own: keys and pointer are ours
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
        input.emplace(dpy);
        ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
        a11yBus.emplace();
        ASSERT_TRUE(a11yBus->ok()) << "needs at-spi2-core (its bus configuration and registry)";
        std::filesystem::create_directories(artifactsDir() / "a11y");
    }
    void TearDown() override {
        if (HasFailure())
            if (auto out = files::readText(appOutput)) std::cerr << "Velra said:\n" << *out;
        input.reset();
        if (dpy) XCloseDisplay(dpy);
    }

    Child launch(std::vector<std::pair<std::string, std::string>> environment = {}) {
        LaunchOptions options;
        options.environment = a11yBus->environment();
        options.environment.emplace_back("VELRA_BACKEND_URL", backend.url());
        options.environment.emplace_back("VELRA_BACKEND_KEY", backend.key());
        for (auto& variable : environment) options.environment.push_back(std::move(variable));
        options.output = appOutput;
        return start(bus.address, options);
    }

    Geometry window(const Child& app) {
        if (keyWindow) {
            auto g = topLevelWindow(dpy, [&](Window w, const XWindowAttributes&) { return w == *keyWindow; });
            EXPECT_TRUE(g) << "the window the keys go to is gone";
            return g.value_or(Geometry{0, 0, 0, 0, 0});
        }
        auto g = findWindow(dpy, app.pid);
        EXPECT_TRUE(g);
        return g.value_or(Geometry{0, 0, 0, 0, 0});
    }
    bool heightBecomes(const Child& app, int height, double seconds = 30) {
        return pumpUntil(
            [&] {
                auto g = findWindow(dpy, app.pid);
                return g && g->height == height;
            },
            nullptr, seconds);
    }
    ImageRef picture(const Child& app, const std::string& name = "") {
        const auto g = window(app);
        auto image = captureScreen(g.x, g.y, g.width, g.height);
        if (image && !name.empty())
            codec::writePNG(*image, artifactsDir() / "a11y" / (std::to_string(++pictureNumber) + "-" + name + ".png"));
        return image;
    }
    // Two pictures of the window 300 ms apart are the same: its motion has ended.
    bool settles(const Child& app, double seconds = 30) {
        ImageRef last;
        return pumpUntil(
            [&] {
                pumpUntil([] { return false; }, nullptr, 0.3);
                auto now = picture(app);
                const bool same = now && last && now->pixelWidth() == last->pixelWidth() &&
                                  now->pixelHeight() == last->pixelHeight() &&
                                  changedPixels(*now, *last, {0, 0, now->pixelWidth(), now->pixelHeight()}) == 0;
                last = now;
                return same;
            },
            nullptr, seconds);
    }
    void restPointerOn(const Child& app, int x = 210, int y = 100) {
        const auto g = window(app);
        input->moveTo(g.x + x, g.y + y);
    }
    void key(KeySym sym) { input->keyChord({sym}); }
    // The key held down for `seconds` (the server repeats it meanwhile), then let go.
    void hold(KeySym sym, double seconds) {
        const KeyCode code = XKeysymToKeycode(dpy, sym);
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XSync(dpy, False);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        XSync(dpy, False);
    }

    std::vector<A11yNode> tree(const Child& app) {
        std::vector<A11yNode> nodes;
        pumpUntil([&] { return !(nodes = accessibilityTree(app.pid)).empty(); }, nullptr, 20);
        return nodes;
    }
    std::optional<std::string> focused(const Child& app) { return testing::focusedName(app.pid); }
    // Whether a node named `name` is read now (a lean reading, names only).
    bool reads(const Child& app, const std::string& name) {
        return !readControls(app.pid, [&](const std::string& n) { return n == name; }).empty();
    }
    static bool hasControl(const std::vector<A11yNode>& nodes, const std::string& name) {
        return std::any_of(nodes.begin(), nodes.end(),
                           [&](const A11yNode& n) { return (n.isButton() || n.isField()) && n.name == name; });
    }
    static int controlsNamed(const std::vector<A11yNode>& nodes, const std::string& name) {
        return int(std::count_if(nodes.begin(), nodes.end(),
                                 [&](const A11yNode& n) { return (n.isButton() || n.isField()) && n.name == name; }));
    }
    // Waits until a node named `name` is read (or, `present` false, is not).
    bool readsWhen(const Child& app, const std::string& name, bool present = true, double seconds = 30) {
        const bool came = pumpUntil([&] { return reads(app, name) == present; }, nullptr, seconds);
        EXPECT_TRUE(came) << "\"" << name << "\" " << (present ? "never came into" : "never left") << " the tree";
        return came;
    }
    // The same, then the whole tree as read.
    std::vector<A11yNode> treeWhen(const Child& app, const std::string& name, bool present = true,
                                   double seconds = 30) {
        readsWhen(app, name, present, seconds);
        return tree(app);
    }
    // Every button and field is named by its words; the names in `absent` (controls of what does not
    // show) are not in the tree.
    void expectRead(const std::vector<A11yNode>& nodes, const std::string& where,
                    std::initializer_list<const char*> absent = {}) {
        EXPECT_FALSE(nodes.empty()) << where << ": nothing on the accessibility bus";
        EXPECT_EQ(unnamedControls(nodes), "") << where << ": controls without a name a person would say";
        for (const char* name : absent)
            EXPECT_FALSE(hasControl(nodes, name)) << where << ": \"" << name << "\" is read, though it does not show";
    }

    // Waits until the keyboard focus is on a control whose name holds `words` (a page that came gave it
    // its first control, a sheet that went gave it back).
    bool focusComesTo(const Child& app, const std::string& words, double seconds = 20) {
        return pumpUntil(
            [&] {
                auto now = focused(app);
                return now && now->find(words) != std::string::npos;
            },
            nullptr, seconds);
    }
    std::string focusedName(const Child& app) { return "\"" + focused(app).value_or("nothing") + "\""; }
    // Tabs until the focus is on a control whose name holds `words` (at most `limit` stops; the same name
    // twice in a row is one stop passed).
    bool tabTo(const Child& app, const std::string& words, int limit = 30) {
        for (int i = 0; i < limit; ++i) {
            const auto before = focused(app);
            key(XK_Tab);
            std::optional<std::string> now;
            pumpUntil([&] { return (now = focused(app)) && now != before; }, nullptr, 3);
            if (now && now->find(words) != std::string::npos) return true;
        }
        ADD_FAILURE() << "Tab never reached \"" << words << "\"; the focus is on " << focusedName(app);
        return false;
    }
    // Whether the keyboard's focus ring is drawn around the focused control (within `grow` points of its
    // box; a negative `grow` looks inside it only).
    bool ringAroundFocus(const Child& app, int grow = 8, int atLeast = 12) {
        const auto now = focusedNode(app.pid);
        if (!now) return false;
        return pumpUntil(
            [&] {
                auto shot = picture(app);
                return shot && focusRingPixels(*shot, now->box(grow)) >= atLeast;
            },
            nullptr, 6);
    }
};

}  // namespace velra::testing
