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
// The nodes of the application on bus name `app` whose name `wanted` accepts: names and children
// read a level at a time, then roles and states of the few that matched, each level in one batch.
inline std::vector<ReadControl> readMatching(GDBusConnection* bus, const std::string& app,
                                             const std::function<bool(const std::string&)>& wanted) {
    std::vector<std::pair<std::string, ReadControl>> found;
    std::set<std::string> seen{kRootPath};
    std::vector<std::string> level{kRootPath};
    for (int depth = 0; !level.empty() && depth <= 80; ++depth) {
        Batch batch(bus);
        std::vector<std::pair<std::size_t, std::size_t>> asked;
        for (const auto& path : level)
            asked.emplace_back(batch.call(app, path, "org.freedesktop.DBus.Properties", "GetAll",
                                          g_variant_new("(s)", kAccessible), "(a{sv})"),
                               batch.call(app, path, kAccessible, "GetChildren", nullptr, "(a(so))"));
        batch.wait();
        std::map<std::string, std::vector<std::string>> children;
        std::vector<std::pair<std::string, int>> byIndex;
        for (std::size_t i = 0; i < level.size(); ++i) {
            GVariant* all = batch.reply(asked[i].first);
            if (!all) continue;  // gone while read
            GVariant* dict = g_variant_get_child_value(all, 0);
            ReadControl control;
            const gchar* text = nullptr;
            if (g_variant_lookup(dict, "Name", "&s", &text)) control.name = text;
            if (g_variant_lookup(dict, "Description", "&s", &text)) control.description = text;
            int childCount = 0;
            g_variant_lookup(dict, "ChildCount", "i", &childCount);
            g_variant_unref(dict);
            if (wanted(control.name)) found.emplace_back(level[i], std::move(control));
            if (GVariant* list = batch.reply(asked[i].second)) {
                for (auto& [childName, childPath] : references(list)) children[level[i]].push_back(childPath);
            } else if (childCount > 0) {
                byIndex.emplace_back(level[i], childCount);
            }
        }
        if (!byIndex.empty()) childrenByIndex(bus, app, byIndex, children);
        std::vector<std::string> next;
        for (const auto& path : level)
            for (const auto& child : children[path])
                if (seen.insert(child).second) next.push_back(child);
        level = std::move(next);
    }
    Batch batch(bus);
    std::vector<std::pair<std::size_t, std::size_t>> asked;
    for (const auto& [path, control] : found)
        asked.emplace_back(batch.call(app, path, kAccessible, "GetRole", nullptr, "(u)"),
                           batch.call(app, path, kAccessible, "GetState", nullptr, "(au)"));
    batch.wait();
    std::vector<ReadControl> out;
    for (std::size_t i = 0; i < found.size(); ++i) {
        ReadControl control = found[i].second;
        if (GVariant* role = batch.reply(asked[i].first)) {
            guint32 r = 0;
            g_variant_get(role, "(u)", &r);
            control.role = AtspiRole(r);
        }
        if (GVariant* state = batch.reply(asked[i].second)) {
            GVariant* words = g_variant_get_child_value(state, 0);
            gsize count = 0;
            const auto* bits = static_cast<const guint32*>(g_variant_get_fixed_array(words, &count, sizeof(guint32)));
            const auto has = [&](AtspiStateType s) { return gsize(s / 32) < count && ((bits[s / 32] >> (s % 32)) & 1u); };
            control.selected = has(ATSPI_STATE_SELECTED);
            control.sensitive = has(ATSPI_STATE_SENSITIVE);
            control.focused = has(ATSPI_STATE_FOCUSED);
            g_variant_unref(words);
        }
        out.push_back(std::move(control));
    }
    return out;
}
}  // namespace a11y

// The nodes of process `pid` whose name `wanted` accepts, as a reader hears them now.
inline std::vector<ReadControl> readControls(pid_t pid, const std::function<bool(const std::string&)>& wanted) {
    GDBusConnection* bus = a11y::bus();
    if (!bus) return {};
    const std::string app = a11y::applicationOf(bus, pid);
    return app.empty() ? std::vector<ReadControl>{} : a11y::readMatching(bus, app, wanted);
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
    std::optional<std::string> focused(const Child& app) {
        if (auto node = focusedNode(app.pid)) return node->name;
        return std::nullopt;
    }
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

    // Once `name` is read, the tree checked as expectRead does, when the names in `absent` have left
    // it: what a page or sheet covers is taken from readers after the window drew the cover, which a
    // busy machine does late. The tree as read.
    std::vector<A11yNode> expectReadWhen(const Child& app, const std::string& name, const std::string& where,
                                         std::initializer_list<const char*> absent) {
        readsWhen(app, name);
        pumpUntil(
            [&] {
                return readControls(app.pid, [&](const std::string& n) {
                           return std::any_of(absent.begin(), absent.end(), [&](const char* a) { return n == a; });
                       }).empty();
            },
            nullptr, 10);
        auto nodes = tree(app);
        expectRead(nodes, where, absent);
        return nodes;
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
            beforeLastTab = picture(app);
            key(XK_Tab);
            std::optional<std::string> now;
            pumpUntil([&] { return (now = focused(app)) && now != before; }, nullptr, 3);
            if (now && now->find(words) != std::string::npos) return true;
        }
        ADD_FAILURE() << "Tab never reached \"" << words << "\"; the focus is on " << focusedName(app);
        return false;
    }
    // The window as it was just before the last Tab of tabTo.
    ImageRef beforeLastTab;
    // Whether the keyboard's focus ring is drawn around the focused control (within `grow` points of its
    // box; a negative `grow` looks inside it only). A control drawn in the ring's own blue holds some of
    // it already: given the picture from before the key, the ring is that much blue more.
    bool ringAroundFocus(const Child& app, int grow = 8, int atLeast = 12, const ImageRef& before = nullptr) {
        const auto now = focusedNode(app.pid);
        if (!now) return false;
        const Box box = now->box(grow);
        return pumpUntil(
            [&] {
                auto shot = picture(app);
                if (!shot) return false;
                int had = 0;
                if (before && before->pixelWidth() == shot->pixelWidth() &&
                    before->pixelHeight() == shot->pixelHeight())
                    had = focusRingPixels(*before, box);
                return focusRingPixels(*shot, box) >= had + atLeast;
            },
            nullptr, 20);
    }
};

}  // namespace velra::testing
