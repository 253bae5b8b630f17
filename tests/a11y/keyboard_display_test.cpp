// The real executable as a keyboard and screen-reader user meets it: its accessibility tree read
// over AT-SPI on a bus of the test's own, keys through XTest, the pointer only resting over the
// window (no window manager: the keyboard goes where the pointer is).
//
// A new user on the development backend: on the sign-in buttons, the name step and the home, and
// on a website's option page, every button and field has a name a person would say, the fields
// carry what was typed, each Tab lands on a control that shows, with the focus ring drawn around
// it; Space on the sign-in button whose page has gone starts no second sign-in. And a returning
// user goes from the home to a running presentation and back with the keyboard alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "a11y/AtSpi.h"
#include "account/AccountTestSupport.h"
#include "app/DisplayTestSupport.h"
#include "support/ScreenPicture.h"
#include "support/ServedPage.h"
#include "support/StoredSession.h"
#include "support/VelraProcess.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/XInput.h"
#include "support/ViewerAppRoad.h"

namespace velra {
namespace {

namespace fs = std::filesystem;
using testing::A11yNode;
using testing::pumpUntil;

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

class KeyboardRoad : public ::testing::Test {
protected:
    devbackend::DevBackend backend;
    testing::PrivateBus bus;
    std::optional<testing::AccessibilityBus> a11yBus;
    Display* dpy = nullptr;
    std::optional<testing::XInput> input;
    fs::path browserRecord = testing::testHome() / "browser-addresses";
    fs::path appOutput = testing::testHome() / "velra-output";
    int pictureNumber = 0;

    void SetUp() override {
        testing::displayTestApplication();  // a display of this test's own: keys and pointer are ours
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
        input.emplace(dpy);
        ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
        a11yBus.emplace();
        ASSERT_TRUE(a11yBus->ok()) << "needs at-spi2-core (its bus configuration and registry)";
        fs::create_directories(testing::artifactsDir() / "a11y");

        // The desktop: our scheme handler, and a browser that only writes down what it was given.
        const fs::path applications = files::dataHome() / "applications";
        writeFile(applications / "com.lomex.velra.desktop",
                  "[Desktop Entry]\nType=Application\nName=Velra\nExec=" + std::string(testing::executable()) +
                      " %u\nMimeType=x-scheme-handler/com.lomex.velra;\nNoDisplay=true\n");
        const fs::path browser = testing::testHome() / "stand-in-browser";
        writeFile(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + browserRecord.string() + "'\n");
        fs::permissions(browser, fs::perms::owner_all);
        writeFile(applications / "stand-in-browser.desktop",
                  "[Desktop Entry]\nType=Application\nName=Browser\nExec=" + browser.string() +
                      " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n");
        writeFile(files::configHome() / "mimeapps.list",
                  "[Default Applications]\nx-scheme-handler/com.lomex.velra=com.lomex.velra.desktop\n"
                  "x-scheme-handler/http=stand-in-browser.desktop\nx-scheme-handler/https=stand-in-browser.desktop\n");
    }
    void TearDown() override {
        if (HasFailure())
            if (auto out = files::readText(appOutput)) std::cerr << "Velra said:\n" << *out;
        input.reset();
        if (dpy) XCloseDisplay(dpy);
    }

    testing::Child launch(std::vector<std::string> arguments = {}) {
        testing::LaunchOptions options;
        options.arguments = std::move(arguments);
        options.environment = a11yBus->environment();
        options.environment.emplace_back("VELRA_BACKEND_URL", backend.url());
        options.environment.emplace_back("VELRA_BACKEND_KEY", backend.key());
        options.output = appOutput;
        return testing::start(bus.address, options);
    }
    testing::Geometry window(const testing::Child& app) {
        auto g = testing::findWindow(dpy, app.pid);
        EXPECT_TRUE(g);
        return g.value_or(testing::Geometry{0, 0, 0, 0, 0});
    }
    bool heightBecomes(const testing::Child& app, int height, double seconds) {
        return pumpUntil(
            [&] {
                auto g = testing::findWindow(dpy, app.pid);
                return g && g->height == height;
            },
            nullptr, seconds);
    }
    // The window the keys go to and the pictures are of: the main window, or the one set here.
    std::optional<Window> keyWindow;
    testing::Geometry stage(const testing::Child& app) {
        if (!keyWindow) return window(app);
        auto g = testing::topLevelWindow(dpy, [&](Window w, const XWindowAttributes&) { return w == *keyWindow; });
        EXPECT_TRUE(g) << "the window the keys go to is gone";
        return g.value_or(testing::Geometry{0, 0, 0, 0, 0});
    }
    ImageRef picture(const testing::Child& app, const std::string& name = "") {
        const auto g = stage(app);
        auto image = testing::captureScreen(g.x, g.y, g.width, g.height);
        if (image && !name.empty())
            codec::writePNG(*image, testing::artifactsDir() / "a11y" /
                                        (std::to_string(++pictureNumber) + "-" + name + ".png"));
        return image;
    }
    // Waits until two pictures of the window 300 ms apart are the same: its motion has ended.
    bool windowSettles(const testing::Child& app, double seconds = 30) {
        ImageRef last;
        return pumpUntil(
            [&] {
                pumpUntil([] { return false; }, nullptr, 0.3);
                auto now = picture(app);
                const bool same = now && last && now->pixelWidth() == last->pixelWidth() &&
                                  now->pixelHeight() == last->pixelHeight() &&
                                  testing::changedPixels(*now, *last, {0, 0, now->pixelWidth(), now->pixelHeight()}) == 0;
                last = now;
                return same;
            },
            nullptr, seconds);
    }
    // The pointer rests over the window where nothing reacts to it, so the keyboard goes there.
    void restPointerOn(const testing::Child& app, int x = 210, int y = 100) {
        const auto g = stage(app);
        input->moveTo(g.x + x, g.y + y);
    }
    std::vector<A11yNode> tree(const testing::Child& app) {
        std::vector<A11yNode> nodes;
        pumpUntil([&] { return !(nodes = testing::accessibilityTree(app.pid)).empty(); }, nullptr, 20);
        return nodes;
    }
    std::optional<A11yNode> focused(const testing::Child& app) { return testing::focusedNode(app.pid); }
    void key(KeySym sym) { input->keyChord({sym}); }

    // The presentation: a second window of the process, large.
    std::optional<testing::Geometry> presentationWindow(const testing::Child& app, Window main) {
        return testing::topLevelWindow(dpy, [&](Window w, const XWindowAttributes& attrs) {
            return w != main && attrs.width >= 800 && testing::windowOfProcess(dpy, w, app.pid);
        });
    }
    // A returning user's home, from launch, by keys alone: Tab to the website field, the address
    // and Return, Tab to "Start playing" and Space. The main window and the presentation's.
    void presentByKeys(const testing::Child& app, const std::string& url, Window& main,
                       std::optional<testing::Geometry>& shown) {
        ASSERT_TRUE(testing::waitForWindow(dpy, app.pid)) << "no window appeared";
        ASSERT_TRUE(pumpUntil([&] { return window(app).height == 418; }, nullptr, 30)) << "the home's rows did not come";
        ASSERT_TRUE(windowSettles(app));
        main = window(app).window;
        restPointerOn(app);
        tabTo(app, "Paste a URL or Link", "home");
        input->typeText(url);
        key(XK_Return);
        ASSERT_TRUE(pumpUntil([&] { return window(app).height == 660; }, nullptr, 30)) << "no option page";
        ASSERT_TRUE(windowSettles(app));
        restPointerOn(app);
        tabTo(app, "Start playing", "option page");
        picture(app, "road-start-focused");
        key(XK_space);
        ASSERT_TRUE(pumpUntil([&] { return (shown = presentationWindow(app, main)).has_value(); }, nullptr, 30))
            << "Space on \"Start playing\" started no presentation";
    }
    // The picture in which the last Tab's ring was seen.
    ImageRef ringPicture;
    // One Tab: the focus moves to a control that shows, and the window draws the ring around it
    // that it did not draw there before. The control reached.
    std::optional<A11yNode> tab(const testing::Child& app, const std::string& where) {
        const auto before = focused(app);
        auto was = picture(app);
        key(XK_Tab);
        std::optional<A11yNode> now;
        const bool moved = pumpUntil(
            [&] {
                now = focused(app);
                return now && (!before || now->describe() != before->describe());
            },
            nullptr, 10);
        EXPECT_TRUE(moved) << where << ": Tab moved the focus nowhere (from "
                           << (before ? before->describe() : std::string("nothing")) << ")";
        if (!moved || !now) return now;
        // The ring lies 2 to 4 points off the control (a field's 4 to 6). Every window keeps it from
        // the key that moved the focus until the pointer is pressed, so it shows once the window
        // has drawn its next frame, which a starved machine can take seconds to do. The layout can
        // move meanwhile (the greeting retires and the window shortens): where the picture lacks
        // the ring, the control is looked for where it is now.
        testing::Box ring = now->box(8);
        std::optional<A11yNode> seen = now;  // where the control was last read: the ring's place
        ImageRef after;
        const auto same = [&](const std::optional<A11yNode>& node) {
            return node && node->role == now->role && node->name == now->name;
        };
        // (A scrolling page can bring the next stop to where the last one was ringed; a window that
        // changed size since the picture before shows another layout.)
        const bool samePlace = before && std::abs(before->x - now->x) < 8 && std::abs(before->y - now->y) < 8;
        const auto sameLayout = [&] {
            return was && after && was->pixelWidth() == after->pixelWidth() &&
                   was->pixelHeight() == after->pixelHeight() && ring.x == now->box(8).x && ring.y == now->box(8).y;
        };
        // A switch that is on is drawn in the ring's own blue: in a layout that stayed, the ring is
        // seen only as more of that blue than the picture before the Tab had there.
        const bool drawn = pumpUntil(
            [&] {
                after = picture(app);
                if (after) {
                    const int pixels = testing::focusRingPixels(*after, ring);
                    const bool more =
                        samePlace || !sameLayout() || pixels > testing::focusRingPixels(*was, ring);
                    if (pixels >= 12 && more) return true;
                }
                if (auto latest = focused(app); same(latest)) {
                    ring = latest->box(8);
                    seen = latest;
                }
                return false;
            },
            nullptr, 20);
        ringPicture = drawn ? after : ImageRef();
        EXPECT_TRUE(drawn) << where << ": no focus ring drawn around " << now->describe()
                           << " (a control that does not show?)";
        if (drawn && sameLayout() && !samePlace) {
            EXPECT_LT(testing::focusRingPixels(*was, ring), testing::focusRingPixels(*after, ring))
                << where << ": the picture before the Tab had the ring around " << now->describe() << " already";
        }
        // Read while the page may still have been sliding in: the place is the one last read.
        EXPECT_GE(seen->x + seen->width, 0) << where << ": " << seen->describe();
        EXPECT_GE(seen->y + seen->height, 0) << where << ": " << seen->describe();
        EXPECT_GT(seen->width, 0) << where << ": " << seen->describe();
        EXPECT_GT(seen->height, 0) << where << ": " << seen->describe();
        const auto g = stage(app);
        EXPECT_LE(seen->x, g.width) << where << ": " << seen->describe();
        EXPECT_LE(seen->y, g.height) << where << ": " << seen->describe();
        return now;
    }
    // Tabs until the focus is on `name` (at most `limit` stops), each stop checked as above; the
    // names of the stops passed.
    std::vector<std::string> tabTo(const testing::Child& app, const std::string& name, const std::string& where,
                                   int limit = 24) {
        std::vector<std::string> stops;
        for (int i = 0; i < limit; ++i) {
            auto now = tab(app, where);
            if (!now) break;
            stops.push_back(now->name);
            if (now->name == name) return stops;
        }
        std::string passed;
        for (const auto& stop : stops) passed += "\"" + stop + "\" ";
        ADD_FAILURE() << where << ": Tab never reached \"" << name << "\"; stops: " << passed;
        return stops;
    }
    // Tabs once round the window (until the first stop comes again; a page that scrolls puts
    // different stops in one place); the names of the stops.
    std::vector<std::string> tabRound(const testing::Child& app, const std::string& where, int limit = 30) {
        std::vector<std::string> stops;
        std::string first;
        for (int i = 0; i < limit; ++i) {
            auto now = tab(app, where);
            if (!now || now->describe() == first) break;
            if (first.empty()) first = now->describe();
            stops.push_back(now->name);
        }
        return stops;
    }
    void expectNamed(const std::vector<A11yNode>& nodes, const std::string& where) {
        EXPECT_FALSE(nodes.empty()) << where << ": nothing on the accessibility bus";
        EXPECT_EQ(testing::unnamedControls(nodes), "") << where << ": controls without a name a person would say";
    }
    int browserOpenings() {
        const std::string record = files::readText(browserRecord).value_or("");
        return int(std::count(record.begin(), record.end(), '\n'));
    }
};

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& n : names) text += "\"" + n + "\" ";
    return text;
}

TEST_F(KeyboardRoad, ScreenReaderNamesAndTabStopsFromSignInToTheOptionPage) {
    testing::Child app = launch();
    ASSERT_TRUE(testing::waitForWindow(dpy, app.pid)) << "no window appeared";
    ASSERT_TRUE(heightBecomes(app, 362, 30)) << "the sign-in buttons did not open their area";
    ASSERT_TRUE(windowSettles(app));
    restPointerOn(app);

    // The sign-in buttons, read by their words.
    auto nodes = tree(app);
    expectNamed(nodes, "sign-in");
    EXPECT_TRUE(testing::findNode(nodes, ATSPI_ROLE_PUSH_BUTTON, "Sign in with Apple"));
    EXPECT_TRUE(testing::findNode(nodes, ATSPI_ROLE_PUSH_BUTTON, "Sign in with Google"));
    picture(app, "sign-in");

    // Tab to Google, and Space signs in: the browser is given the page.
    tabTo(app, "Sign in with Google", "sign-in");
    picture(app, "sign-in-google-focused");
    key(XK_space);
    ASSERT_TRUE(pumpUntil([&] { return browserOpenings() == 1; }, nullptr, 30)) << "Space did not sign in";
    const std::string record = *files::readText(browserRecord);
    auto callback = testing::followInBrowser(record.substr(0, record.find('\n')));
    ASSERT_TRUE(callback);
    testing::Child handOver = launch({*callback});
    ASSERT_TRUE(pumpUntil([&] { return handOver.waitExit(0.01); }, nullptr, 30));

    // A new account: the buttons leave (232), the name step opens (362 again).
    ASSERT_TRUE(heightBecomes(app, 232, 30));
    ASSERT_TRUE(heightBecomes(app, 362, 30)) << "no name step";
    ASSERT_TRUE(windowSettles(app));
    // The focus may still be on the Google button, which is gone: Space starts no second sign-in.
    key(XK_space);
    pumpUntil([] { return false; }, nullptr, 2);
    EXPECT_EQ(browserOpenings(), 1) << "Space on a sign-in button that is not shown signed in again";

    // The name step: the field is in the tree, named, and carries what is typed; Tab reaches
    // nothing of the sign-in page.
    auto stops = tabTo(app, "Enter your name", "name step");
    input->keyChord({XK_Control_L, XK_a});
    input->typeText("Ada Lovelace");
    const A11yNode* field = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&] {
            nodes = tree(app);
            field = testing::findNode(nodes, ATSPI_ROLE_TEXT, "Enter your name");
            return field && field->text == "Ada Lovelace";
        },
        nullptr, 10))
        << "the name field is not in the tree with the typed name"
        << (field ? " (it reads \"" + field->text + "\")" : std::string());
    expectNamed(nodes, "name step");
    picture(app, "name-typed");
    const auto round = tabRound(app, "name step");
    stops.insert(stops.end(), round.begin(), round.end());
    for (const auto& name : stops)
        EXPECT_EQ(name.rfind("Sign in with", 0), std::string::npos) << "Tab reached the hidden \"" << name << "\"";

    // Return in the field hands over to the home.
    tabTo(app, "Enter your name", "name step");
    key(XK_Return);
    ASSERT_TRUE(heightBecomes(app, 260, 30)) << "the home did not come";
    ASSERT_TRUE(pumpUntil([&] { return window(app).height > 260; }, nullptr, 30)) << "the home's rows did not come";
    ASSERT_TRUE(windowSettles(app));
    restPointerOn(app);
    nodes = tree(app);
    expectNamed(nodes, "home");
    EXPECT_TRUE(testing::findNode(nodes, ATSPI_ROLE_TEXT, "Paste a URL or Link")) << "no website field in the tree";
    EXPECT_TRUE(testing::findNode(nodes, ATSPI_ROLE_TEXT, "Paste Figma prototype link")) << "no Figma field in the tree";
    // Once round the home: nothing of the finished onboarding; the footer and the window's dots are
    // stops.
    const auto home = tabRound(app, "home");
    const std::set<std::string> homeStops(home.begin(), home.end());
    for (const auto& name : home) {
        EXPECT_EQ(name.rfind("Sign in with", 0), std::string::npos) << "Tab reached the onboarding's \"" << name << "\"";
        EXPECT_NE(name, "Enter your name") << "Tab reached the onboarding's name field";
    }
    for (const char* name : {"Open profile and check for updates", "Close", "Minimise", "Select from your files",
                             "Paste a URL or Link", "Paste Figma prototype link"})
        EXPECT_TRUE(homeStops.count(name)) << "Tab never reached \"" << name << "\"; stops: " << joined(home);

    // The Figma field's ring shows all round: the fade of long links at the field's end leaves its
    // closing edge as bright as its opening one.
    tabTo(app, "Paste Figma prototype link", "home");
    const auto figmaField = focused(app);
    const auto figmaShot = ringPicture;
    ASSERT_TRUE(figmaField && figmaShot);
    const testing::Box ringBox = figmaField->box(8);
    const int leadingEdge = testing::focusRingPixels(*figmaShot, {ringBox.x, ringBox.y, 12, ringBox.height});
    const int trailingEdge =
        testing::focusRingPixels(*figmaShot, {ringBox.x + ringBox.width - 12, ringBox.y, 12, ringBox.height});
    EXPECT_GT(leadingEdge, 12);
    EXPECT_GE(trailingEdge, leadingEdge / 2) << "the Figma field's ring fades at its end";

    // A website's option page, from the keyboard: its controls are named, and Tab stays on it.
    testing::ServedPage site("<html><body style='background:#2a6;height:100vh'><h1>Keyboard</h1></body></html>");
    tabTo(app, "Paste a URL or Link", "home");
    input->typeText(site.url());
    const A11yNode* websiteField = nullptr;
    EXPECT_TRUE(pumpUntil(
        [&] {
            nodes = tree(app);
            websiteField = testing::findNode(nodes, ATSPI_ROLE_TEXT, "Paste a URL or Link");
            return websiteField && websiteField->text == site.url();
        },
        nullptr, 10))
        << "the website field does not carry the address: " << (websiteField ? websiteField->text : "(none)");
    key(XK_Return);
    ASSERT_TRUE(pumpUntil([&] { return window(app).height == 660; }, nullptr, 30)) << "no option page";
    ASSERT_TRUE(windowSettles(app));
    nodes = tree(app);
    expectNamed(nodes, "option page");
    // The source rows lie under the page: neither Tab nor a screen reader finds them there.
    EXPECT_FALSE(testing::findNode(nodes, ATSPI_ROLE_TEXT, "Paste a URL or Link"));
    picture(app, "option-page");
    const auto page = tabRound(app, "option page");
    const std::set<std::string> pageStops(page.begin(), page.end());
    EXPECT_TRUE(pageStops.count("Start playing")) << "stops: " << joined(page);
    for (const char* hidden : {"Select from your files", "Paste a URL or Link", "Paste Figma prototype link"})
        EXPECT_FALSE(pageStops.count(hidden)) << "Tab reached the source row \"" << hidden << "\" under the page";
    picture(app, "option-page-walked");

    // The corner radius is set from the keyboard too: a named slider that Tab reaches, whose value
    // the arrows step a point and a screen reader reads (in its description: GTK 4.8 gives custom
    // widgets no value interface).
    EXPECT_TRUE(pageStops.count("Corner Radius")) << "stops: " << joined(page);
    const A11yNode* slider = testing::findNode(nodes, ATSPI_ROLE_SLIDER, "Corner Radius");
    ASSERT_TRUE(slider) << "no corner radius slider in the tree";
    EXPECT_EQ(slider->description, "12");
    tabTo(app, "Corner Radius", "option page");
    key(XK_Left);
    key(XK_Left);
    EXPECT_TRUE(pumpUntil(
        [&] {
            nodes = tree(app);
            slider = testing::findNode(nodes, ATSPI_ROLE_SLIDER, "Corner Radius");
            return slider && slider->description == "10";
        },
        nullptr, 10))
        << "two Left arrows on the slider did not make the radius 10: " << (slider ? slider->description : "");
    key(XK_End);
    EXPECT_TRUE(pumpUntil(
        [&] {
            nodes = tree(app);
            slider = testing::findNode(nodes, ATSPI_ROLE_SLIDER, "Corner Radius");
            return slider && slider->description == "16";
        },
        nullptr, 10))
        << "End on the slider did not make the radius 16";
    picture(app, "option-page-radius-16");

    testing::sendClose(dpy, window(app).window);
    EXPECT_TRUE(pumpUntil([&] { return app.waitExit(0.01); }, nullptr, 30));
}


// A returning user, keys only: Tab to the website field, the address and Return, Tab to "Start
// playing" and Space: the presentation runs; Ctrl+Q in it brings the main window back, where the
// button reads "Start playing" again; Tab to the card's close ("Remove source") and Space: the
// source rows are back.
TEST_F(KeyboardRoad, KeysAloneGoFromTheHomeToARunningPresentationAndBack) {
    testing::setReturningUser();
    testing::ServedPage site(
        "<html><body style='margin:0;background:#1d6f42;height:100vh'><h1 style='color:white'>Keys</h1></body></html>");
    testing::Child app = launch();
    Window main = None;
    std::optional<testing::Geometry> shown;
    ASSERT_NO_FATAL_FAILURE(presentByKeys(app, site.url(), main, shown));
    auto presentation = [&] { return presentationWindow(app, main); };
    pumpUntil([] { return false; }, nullptr, 2);
    testing::captureWholeScreen();

    // Ctrl+Q with the keyboard over the presentation ends it.
    input->moveTo(shown->x + shown->width / 2, shown->y + shown->height / 2);
    input->keyChord({XK_Control_L, XK_q});
    ASSERT_TRUE(pumpUntil([&] { return !presentation(); }, nullptr, 20)) << "Ctrl+Q left the presentation shown";
    restPointerOn(app);
    std::vector<A11yNode> nodes;
    EXPECT_TRUE(pumpUntil(
        [&] {
            nodes = tree(app);
            return testing::findNode(nodes, ATSPI_ROLE_PUSH_BUTTON, "Start playing") != nullptr;
        },
        nullptr, 15))
        << "the button does not read \"Start playing\" after the presentation";
    expectNamed(nodes, "option page after the presentation");

    // Back to the sources: the card's close, by keys.
    tabTo(app, "Remove source", "option page");
    picture(app, "road-close-focused");
    key(XK_space);
    EXPECT_TRUE(pumpUntil([&] { return window(app).height != 660; }, nullptr, 20)) << "the option page stayed";
    EXPECT_TRUE(pumpUntil(
        [&] {
            nodes = tree(app);
            return testing::findNode(nodes, ATSPI_ROLE_PUSH_BUTTON, "Select from your files") != nullptr;
        },
        nullptr, 15))
        << "no source rows after closing the card";
    windowSettles(app);
    picture(app, "road-sources-again");

    testing::sendClose(dpy, window(app).window);
    EXPECT_TRUE(pumpUntil([&] { return app.waitExit(0.01); }, nullptr, 30));
}

// The presentation's tutorial by keys alone, the pointer resting on the dimmed content: Tab
// reaches "Next" with the ring around it and Return moves the card on; at the move step Tab goes
// round "Okay" and the switch-off toggle, and Return on "Okay" closes the tutorial. Every control
// is named by its words, and Ctrl+Q still ends the presentation afterwards.
TEST_F(KeyboardRoad, TabAndReturnWalkThePresentationTutorial) {
    testing::setReturningUser();
    testing::ServedPage site(
        "<html><body style='margin:0;background:#1d6f42;height:100vh'><h1 style='color:white'>Tour</h1></body></html>");
    testing::Child app = launch();
    Window main = None;
    std::optional<testing::Geometry> shown;
    ASSERT_NO_FATAL_FAILURE(presentByKeys(app, site.url(), main, shown));
    auto presentation = [&] { return presentationWindow(app, main); };
    keyWindow = shown->window;
    // On the dim near a corner: away from the card and the drag hotspot; the keys go here.
    input->moveTo(shown->x + 40, shown->y + shown->height - 40);

    std::vector<A11yNode> nodes;
    const auto shows = [&](AtspiRole role, const std::string& name) {
        return pumpUntil(
            [&] {
                nodes = tree(app);
                return testing::findNode(nodes, role, name) != nullptr;
            },
            nullptr, 30);
    };
    const auto reads = [&](const std::string& words) {
        return pumpUntil(
            [&] {
                nodes = tree(app);
                return std::any_of(nodes.begin(), nodes.end(),
                                   [&](const A11yNode& n) { return n.name.find(words) != std::string::npos; });
            },
            nullptr, 20);
    };
    ASSERT_TRUE(shows(ATSPI_ROLE_PUSH_BUTTON, "Next")) << "no tutorial card with \"Next\" after readiness";
    ASSERT_TRUE(reads("to capture the full screen"));
    expectNamed(nodes, "tutorial card");
    windowSettles(app);
    picture(app, "tutorial-capture");

    // Tab from the content lands on "Next", ringed; Shift+Tab and Tab stay on it (nothing else to press).
    auto next = tab(app, "tutorial card");
    ASSERT_TRUE(next) << "Tab reached nothing in the tutorial";
    EXPECT_EQ(next->name, "Next");
    input->keyChord({XK_Shift_L, XK_Tab});
    pumpUntil([] { return false; }, nullptr, 0.5);
    auto still = focused(app);
    EXPECT_TRUE(still && still->name == "Next") << (still ? still->describe() : std::string("no focus"));
    picture(app, "tutorial-next-focused");

    key(XK_Return);
    EXPECT_TRUE(reads("to close the current window")) << "Return on \"Next\" left the capture step";
    still = focused(app);
    EXPECT_TRUE(still && still->name == "Next") << "the focus left \"Next\" on the close step";
    picture(app, "tutorial-close");

    // Space does it too: the move tutorial replaces the card, and the focus is back on the content.
    key(XK_space);
    ASSERT_TRUE(shows(ATSPI_ROLE_PUSH_BUTTON, "Okay")) << "Space on \"Next\" did not bring the move step";
    expectNamed(nodes, "move tutorial");
    EXPECT_TRUE(pumpUntil([&] { return !testing::findNode(nodes = tree(app), ATSPI_ROLE_PUSH_BUTTON, "Next"); },
                          nullptr, 15))
        << "the card stayed";
    windowSettles(app);
    EXPECT_EQ(tab(app, "move tutorial").value_or(A11yNode{}).name, "Okay");
    EXPECT_EQ(tab(app, "move tutorial").value_or(A11yNode{}).name, "Do not show instructions again");
    EXPECT_EQ(tab(app, "move tutorial").value_or(A11yNode{}).name, "Okay");
    picture(app, "tutorial-okay-focused");
    key(XK_Return);
    EXPECT_TRUE(pumpUntil([&] { return !testing::findNode(nodes = tree(app), ATSPI_ROLE_PUSH_BUTTON, "Okay"); },
                          nullptr, 15))
        << "Return on \"Okay\" left the tutorial up";

    // The presentation's own keys are as they were.
    input->keyChord({XK_Control_L, XK_q});
    EXPECT_TRUE(pumpUntil([&] { return !presentation(); }, nullptr, 20)) << "Ctrl+Q left the presentation shown";
    keyWindow.reset();
    testing::sendClose(dpy, window(app).window);
    EXPECT_TRUE(pumpUntil([&] { return app.waitExit(0.01); }, nullptr, 30));
}

// The viewer as a screen reader reads it: a recent session's detail, its screenshot opened in Quick
// Look, the editor and the editor's export panel; every button on the way has a name a person
// would say.
TEST_F(KeyboardRoad, ScreenReaderNamesInTheViewerItsEditorAndTheExportPanel) {
    testing::setReturningUser();
    testing::storeRecentSession(testing::kReturningAccountID, "Checkout flow", 1,
                                RecentSessionKind::image, 1920, 1080);
    const testing::ViewerSizes sizes = testing::viewerSizes();
    testing::Child app = launch();
    ASSERT_TRUE(testing::waitForWindow(dpy, app.pid)) << "no window appeared";
    ASSERT_TRUE(heightBecomes(app, testing::kHomeWithOneRecentHeight, 30)) << "the home's recent row did not come";
    ASSERT_TRUE(windowSettles(app));
    const testing::Geometry home = window(app);
    const auto clickAt = [&](const testing::Geometry& w, int x, int y) {
        input->moveTo(w.x + x, w.y + y);
        pumpUntil([] { return false; }, nullptr, 0.15);
        input->click();
    };
    const auto windowSized = [&](int width, int height) {
        return testing::topLevelWindow(dpy, [&](Window, const XWindowAttributes& a) {
            return a.width == width && a.height == height && a.map_state == IsViewable;
        });
    };
    // Names come as the window is read: wait until the tree holds `name` shown, then check every
    // control.
    const auto namedOnceShown = [&](const std::string& where, const std::string& name) {
        std::vector<A11yNode> nodes;
        EXPECT_TRUE(pumpUntil(
            [&] {
                nodes = tree(app);
                for (const auto& n : nodes)
                    if (n.isButton() && n.name == name && n.width > 0 && n.height > 0) return true;
                return false;
            },
            nullptr, 20))
            << where << ": no button \"" << name << "\" shown in the tree";
        expectNamed(nodes, where);
    };
    // Tab (GTK's own walk in the viewer's window) until the focus is on `name`.
    const auto keysTo = [&](const std::string& name) {
        for (int i = 0; i < 40; ++i) {
            key(XK_Tab);
            std::optional<A11yNode> now;
            pumpUntil([&] { return (now = focused(app)).has_value(); }, nullptr, 20);
            if (now && now->name == name) return true;
        }
        return false;
    };

    // The recent row, then "Open in Quick Look".
    clickAt(home, testing::kFirstRecentRowX, home.height - testing::kFirstRecentRowRise);
    ASSERT_TRUE(pumpUntil([&] { return window(app).height != home.height; }, nullptr, 20)) << "no session detail";
    ASSERT_TRUE(windowSettles(app));
    const testing::Geometry detail = window(app);
    clickAt(detail, testing::kOpenInQuickLookX, detail.height - testing::kOpenInQuickLookRise);
    std::optional<testing::Geometry> viewer;
    ASSERT_TRUE(pumpUntil(
        [&] { return (viewer = windowSized(sizes.quickLookWidth, sizes.height)).has_value(); },
        nullptr, 30))
        << "no viewer window";
    pumpUntil([] { return false; }, nullptr, 1.0);  // its entrance
    namedOnceShown("viewer", "Close");

    // The editor and its export panel, by keys (the pointer rests on the viewer's header): Tab to
    // the Editor segment and Space, Tab to Export and Space.
    input->moveTo(viewer->x + 700, viewer->y + 110);
    ASSERT_TRUE(keysTo("Editor")) << "Tab never reached the Editor segment";
    key(XK_space);
    ASSERT_TRUE(pumpUntil([&] { return windowSized(sizes.editorWidth, sizes.height).has_value(); },
                          nullptr, 30))
        << "Space on the Editor segment did not open the editor";
    pumpUntil([] { return false; }, nullptr, 1.5);  // the toolbar's reveal
    namedOnceShown("editor", "Export");
    ASSERT_TRUE(keysTo("Export")) << "Tab never reached the editor's Export";
    key(XK_space);
    namedOnceShown("export panel", "Export as PDF");

    testing::sendClose(dpy, home.window);
    EXPECT_TRUE(pumpUntil([&] { return app.waitExit(0.01); }, nullptr, 30));
}

// A returning user with one recent session, keys alone from the launch: Tab to the session's row,
// which is one node named by what it shows and gets the ring (the picture before the Tab has none
// there), Space opens its detail; Tab to "Open in Quick Look" and Space opens the viewer. There
// Tab walks only what shows, to the Editor segment; Space, and Tab to Export; Space opens the
// export panel, round which Tab walks too. Escape closes the panel, a second Escape the viewer.
TEST_F(KeyboardRoad, KeysAloneGoFromARecentSessionToItsExportPanelAndBack) {
    testing::setReturningUser();
    testing::storeRecentSession(testing::kReturningAccountID, "Checkout flow", 1,
                                RecentSessionKind::image, 1920, 1080);
    const testing::ViewerSizes sizes = testing::viewerSizes();
    testing::Child app = launch();
    ASSERT_TRUE(testing::waitForWindow(dpy, app.pid)) << "no window appeared";
    ASSERT_TRUE(heightBecomes(app, testing::kHomeWithOneRecentHeight, 30)) << "the home's recent row did not come";
    ASSERT_TRUE(windowSettles(app));
    restPointerOn(app);

    // The session, once, by its words (the home's rows and the full list both hold it).
    auto nodes = tree(app);
    expectNamed(nodes, "home");
    std::vector<A11yNode> rows;
    std::string all;
    for (const auto& n : nodes)
        if (n.name.find("Checkout flow") != std::string::npos) {
            all += n.describe() + "\n";
            if (n.isButton()) rows.push_back(n);
        }
    ASSERT_EQ(rows.size(), 1u) << "the recent session's row is not one button:\n" << all;
    EXPECT_NE(rows[0].name.find("1 Screenshot"), std::string::npos) << rows[0].describe();

    // Tab onto the row: the ring shows on it, where the picture before had none.
    bool reached = false;
    for (int i = 0; i < 24 && !reached; ++i) {
        auto before = picture(app);
        auto now = tab(app, "home");
        if (!now || now->name != rows[0].name) continue;
        reached = true;
        auto after = ringPicture;
        ASSERT_TRUE(before && after);
        codec::writePNG(*after, testing::artifactsDir() / "a11y" / (std::to_string(++pictureNumber) + "-recent-row-focused.png"));
        codec::writePNG(*before, testing::artifactsDir() / "a11y" / (std::to_string(pictureNumber) + "-before.png"));
        const testing::Box ring = now->box(2);
        EXPECT_GE(testing::focusRingPixels(*after, ring), 200) << "no ring along the row " << now->describe();
        // The greeting retires a few seconds after launch and the window grows shorter: the picture
        // before the Tab then shows another layout, with the last stop's ring where the row is now.
        if (before->pixelWidth() == after->pixelWidth() && before->pixelHeight() == after->pixelHeight()) {
            EXPECT_EQ(testing::focusRingPixels(*before, ring), 0) << "a ring on the row before the Tab";
            EXPECT_GT(testing::changedPixels(*before, *after, ring), 200) << "the Tab changed nothing on the row";
        }
    }
    ASSERT_TRUE(reached) << "Tab never reached the recent row \"" << rows[0].name << "\"";

    const int homeHeight = window(app).height;
    key(XK_space);
    ASSERT_TRUE(pumpUntil([&] { return window(app).height != homeHeight; }, nullptr, 20))
        << "Space on the row opened no detail";
    ASSERT_TRUE(windowSettles(app));
    tabTo(app, "Open in Quick Look", "session detail");
    key(XK_space);
    std::optional<testing::Geometry> viewer;
    ASSERT_TRUE(pumpUntil(
        [&] {
            viewer = testing::topLevelWindow(dpy, [&](Window, const XWindowAttributes& a) {
                return a.width == sizes.quickLookWidth && a.height == sizes.height;
            });
            return viewer.has_value();
        },
        nullptr, 30))
        << "Space on \"Open in Quick Look\" opened no viewer";
    keyWindow = viewer->window;
    ASSERT_TRUE(windowSettles(app));
    // The keys go where the pointer rests: on the viewer's header, clear of its controls.
    restPointerOn(app, 700, 28);

    // Round the viewer in Quick Look: every stop shows, named.
    const auto quickLook = tabRound(app, "viewer");
    EXPECT_TRUE(std::count(quickLook.begin(), quickLook.end(), "Editor")) << "stops: " << joined(quickLook);
    expectNamed(tree(app), "viewer");
    tabTo(app, "Editor", "viewer");
    key(XK_space);
    std::optional<testing::Geometry> editor;
    ASSERT_TRUE(pumpUntil(
        [&] {
            editor = testing::topLevelWindow(dpy, [&](Window w, const XWindowAttributes& a) {
                return w == *keyWindow && a.width == sizes.editorWidth;
            });
            return editor.has_value();
        },
        nullptr, 30))
        << "Space on the Editor segment did not open the editor";
    ASSERT_TRUE(windowSettles(app));
    restPointerOn(app, 780, 28);
    // The stroke width popover opens with Space and closes with Escape, the editor staying.
    tabTo(app, "Stroke width", "editor");
    // The popover rises from the toolbar, 100 above the window's foot.
    const testing::Box popover{318, sizes.height - 100, 232, 48};
    auto closed = picture(app);
    ASSERT_TRUE(closed);
    key(XK_space);
    EXPECT_TRUE(pumpUntil(
        [&] {
            auto now = picture(app);
            return now && testing::changedPixels(*closed, *now, popover) > 1000;
        },
        nullptr, 10))
        << "Space on \"Stroke width\" opened no popover";
    picture(app, "stroke-width-open");
    key(XK_Escape);
    EXPECT_TRUE(pumpUntil(
        [&] {
            auto now = picture(app);
            return now && testing::changedPixels(*closed, *now, popover) < 50;
        },
        nullptr, 10))
        << "Escape left the stroke width popover open";
    EXPECT_EQ(stage(app).width, sizes.editorWidth) << "Escape on the popover closed the editor";
    tabTo(app, "Export", "editor");
    key(XK_space);
    const auto panelShown = [&] {
        nodes = tree(app);
        for (const auto& n : nodes)
            if (n.isButton() && n.name == "Export as PDF" && n.width > 0 && n.height > 0) return true;
        return false;
    };
    if (!pumpUntil(panelShown, nullptr, 20)) {
        picture(app, "no-export-panel");
        std::string buttons;
        for (const auto& n : nodes)
            if (n.isButton()) buttons += n.describe() + "\n";
        std::ofstream dump(testing::artifactsDir() / "a11y" / "tree.txt");
        for (const auto& n : testing::accessibilityTree(app.pid)) dump << n.describe() << "\n";
        FAIL() << "Space on Export opened no panel; the buttons read:\n" << buttons;
    }
    ASSERT_TRUE(windowSettles(app));
    expectNamed(nodes, "export panel");
    picture(app, "export-panel");
    // Round the panel: its buttons that are away (another kind's, the working state's) are no stops.
    const auto panel = tabRound(app, "export panel", 40);
    EXPECT_TRUE(std::count(panel.begin(), panel.end(), "Export as PDF")) << "stops: " << joined(panel);

    // Escape closes the panel, then the viewer.
    key(XK_Escape);
    EXPECT_TRUE(pumpUntil([&] { return !panelShown(); }, nullptr, 20)) << "Escape left the export panel open";
    ASSERT_TRUE(windowSettles(app));
    picture(app, "export-panel-closed");
    EXPECT_TRUE(stage(app).width == sizes.editorWidth) << "Escape on the panel closed more than the panel";
    key(XK_Escape);
    EXPECT_TRUE(pumpUntil(
        [&] {
            return !testing::topLevelWindow(dpy, [&](Window w, const XWindowAttributes&) { return w == *keyWindow; });
        },
        nullptr, 20))
        << "Escape left the viewer open";
    keyWindow.reset();

    testing::sendClose(dpy, window(app).window);
    EXPECT_TRUE(pumpUntil([&] { return app.waitExit(0.01); }, nullptr, 30));
}

}  // namespace
}  // namespace velra
