// The whole first run with the real executable: the development backend on loopback, the
// com.lomex.velra: handler and a stand-in browser registered in the test's own XDG folders. A new
// user signs in with Google (the test plays the browser's part on the backend and hands the
// callback over with a second launch), gives a name and reaches the home, which a relaunch
// restores; signing in again later is a returning account's welcome, without the name step. None
// of the runs prints a warning or critical of the toolkit.
#include <gtest/gtest.h>

#include <fstream>

#include "AccountTestSupport.h"
#include "app/DisplayTestSupport.h"
#include "support/ToolkitComplaints.h"
#include "support/VelraProcess.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/XInput.h"

namespace velra {
namespace {

namespace fs = std::filesystem;
using testing::pumpUntil;

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

class SignInRoad : public ::testing::Test {
protected:
    devbackend::DevBackend backend;
    testing::PrivateBus bus;
    Display* dpy = nullptr;
    fs::path browserRecord = testing::testHome() / "browser-addresses";
    fs::path appOutput = testing::testHome() / "velra-output";
    int pictureNumber = 0;

    void SetUp() override {
        testing::displayTestApplication();  // a display of this test's own: it moves the pointer
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
        ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
        fs::create_directories(testing::artifactsDir() / "onboarding");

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
        if (dpy) XCloseDisplay(dpy);
    }

    testing::Child launch(std::vector<std::string> arguments = {}) {
        testing::LaunchOptions options;
        options.arguments = std::move(arguments);
        options.environment = {{"VELRA_BACKEND_URL", backend.url()}, {"VELRA_BACKEND_KEY", backend.key()}};
        options.output = appOutput;
        return testing::start(bus.address, options);
    }
    // Runs our main loop (the backend answers on it) until the window of `app` satisfies `done`.
    bool windowBecomes(const testing::Child& app, const std::function<bool(const testing::Geometry&)>& done,
                       double seconds) {
        return pumpUntil(
            [&] {
                auto g = testing::findWindow(dpy, app.pid);
                return g && done(*g);
            },
            nullptr, seconds);
    }
    bool heightBecomes(const testing::Child& app, int height, double seconds) {
        return windowBecomes(app, [&](const testing::Geometry& g) { return g.height == height; }, seconds);
    }
    testing::Geometry window(const testing::Child& app) {
        auto g = testing::findWindow(dpy, app.pid);
        EXPECT_TRUE(g);
        return g.value_or(testing::Geometry{0, 0, 0, 0, 0});
    }
    void picture(const testing::Child& app, const std::string& name) {
        pumpUntil([] { return false; }, nullptr, 0.3);
        const auto g = window(app);
        auto image = testing::captureScreen(g.x, g.y, g.width, g.height);
        ASSERT_TRUE(image);
        EXPECT_TRUE(codec::writePNG(*image, testing::artifactsDir() / "onboarding" /
                                                ("road-" + std::to_string(++pictureNumber) + "-" + name + ".png")));
    }
    // Waits until two pictures of the window 300 ms apart are the same: its motion has ended (a
    // loaded machine plays it late, and a control still coming in takes no click).
    bool windowSettles(const testing::Child& app, double seconds = 30) {
        ImageRef last;
        return pumpUntil(
            [&] {
                pumpUntil([] { return false; }, nullptr, 0.3);
                const auto g = window(app);
                auto now = testing::captureScreen(g.x, g.y, g.width, g.height);
                const bool same = now && last && now->pixelWidth() == last->pixelWidth() &&
                                  now->pixelHeight() == last->pixelHeight() &&
                                  testing::changedPixels(*now, *last, {0, 0, now->pixelWidth(), now->pixelHeight()}) == 0;
                last = now;
                return same;
            },
            nullptr, seconds);
    }
    int outputCount(const std::string& line) {
        auto text = files::readText(appOutput).value_or("");
        int n = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }
    void click(const testing::Child& app, int x, int y) {
        const auto g = window(app);
        testing::XInput input(dpy);
        input.moveTo(g.x + x, g.y + y);
        input.click();
    }
    void close(testing::Child& app) {
        testing::sendClose(dpy, window(app).window);
        ASSERT_TRUE(pumpUntil([&] { return app.waitExit(0.01); }, nullptr, 30));
    }

    // From the buttons to the callback handed over: a click on "Sign in with Google", the page the
    // browser was given followed on the backend, and its callback opened by a second launch.
    void signInWithGoogle(const testing::Child& app) {
        // The buttons sit under the last caption: 64 + 96 + 14 points down, Google's 70 below Apple's.
        const std::size_t opened = files::readText(browserRecord).value_or("").size();
        EXPECT_TRUE(windowSettles(app));
        click(app, 210, 64 + 96 + 14 + 70 + 30);
        ASSERT_TRUE(pumpUntil([&] { return files::readText(browserRecord).value_or("").size() > opened; }, nullptr, 30))
            << "the browser was not given the sign-in page";
        const std::string record = *files::readText(browserRecord);
        const std::string address = record.substr(opened, record.find('\n', opened) - opened);
        EXPECT_EQ(address.rfind(backend.url() + "/auth/v1/authorize?", 0), 0u) << address;
        auto callback = testing::followInBrowser(address);
        ASSERT_TRUE(callback);
        EXPECT_EQ(callback->rfind("com.lomex.velra://login-callback?", 0), 0u);
        const int successes = outputCount("✅ Google sign-in succeeded");
        testing::Child handOver = launch({*callback});
        ASSERT_TRUE(pumpUntil([&] { return handOver.waitExit(0.01); }, nullptr, 30));
        EXPECT_EQ(WEXITSTATUS(handOver.status), 0);
        ASSERT_TRUE(pumpUntil([&] { return outputCount("✅ Google sign-in succeeded") > successes; }, nullptr, 30));
    }

    static UserDefaults written() { return UserDefaults(files::configHome() / "velra" / "defaults.json"); }
};

TEST_F(SignInRoad, ANewUserSignsInNamesThemselvesAndIsRestoredAndComesBackAsReturning) {
    const std::string sessionKey =
        BackendConfiguration::make(backend.url(), backend.key())->sessionStorageKey();

    // First launch: the captions, then the two buttons, which grow the window to 362.
    testing::Child app = launch();
    ASSERT_TRUE(testing::waitForWindow(dpy, app.pid)) << "no window appeared";
    EXPECT_EQ(window(app).height, 232);
    ASSERT_TRUE(heightBecomes(app, 362, 30)) << "the sign-in buttons did not open their area";
    pumpUntil([] { return false; }, nullptr, 1.0);
    picture(app, "sign-in-buttons");

    signInWithGoogle(app);
    EXPECT_EQ(backend.counts().pkceExchange, 1);

    // A new account: the buttons leave (232), the name step opens (362 again).
    ASSERT_TRUE(heightBecomes(app, 232, 30));
    ASSERT_TRUE(heightBecomes(app, 362, 30)) << "no name step";
    pumpUntil([] { return false; }, nullptr, 1.0);
    picture(app, "name-step");

    // The name field: 64 + 96 + 14 points down, 60 high.
    EXPECT_TRUE(windowSettles(app));
    click(app, 210, 64 + 96 + 14 + 30);
    testing::XInput input(dpy);
    pumpUntil([] { return false; }, nullptr, 0.3);
    input.keyChord({XK_Control_L, XK_a});
    input.typeText("Ada Lovelace");
    pumpUntil([] { return false; }, nullptr, 0.3);
    picture(app, "typed-name");
    input.typeText("\n");
    pumpUntil([] { return false; }, nullptr, 1.0);
    picture(app, "welcome");

    // The hand-over grows the window to 260 and the home shows.
    ASSERT_TRUE(heightBecomes(app, 260, 30)) << "the home did not come";
    pumpUntil([] { return false; }, nullptr, 1.0);
    picture(app, "home");
    close(app);

    const std::string id = backend.providerUser("google")->id.toString();
    {
        auto d = written();
        EXPECT_EQ(d.boolValue("velra.didEnterHome"), true);
        EXPECT_EQ(d.stringValue("velra.homeUserName"), "Ada Lovelace");
        EXPECT_EQ(d.stringValue("velra.activeAccountID"), id);
        EXPECT_EQ(d.stringValue("velra.accountName." + id), "Ada Lovelace");
        EXPECT_TRUE(d.dataValue(sessionKey));
    }

    // A relaunch restores the home at once.
    app = launch();
    auto restored = testing::waitForWindow(dpy, app.pid);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->height, 260);
    picture(app, "relaunched-home");
    close(app);

    // Signed out here (as log out leaves it), the account signs in again: welcomed back and handed
    // over without the name step.
    {
        auto d = written();
        d.setBool("velra.didEnterHome", false);
        d.remove("velra.activeAccountID");
        d.remove("velra.homeUserName");
        d.remove(sessionKey);
    }
    app = launch();
    ASSERT_TRUE(testing::waitForWindow(dpy, app.pid));
    ASSERT_TRUE(heightBecomes(app, 362, 30));
    signInWithGoogle(app);
    EXPECT_EQ(backend.counts().pkceExchange, 2);
    pumpUntil([] { return false; }, nullptr, 1.2);
    picture(app, "welcome-back");
    ASSERT_TRUE(heightBecomes(app, 260, 30)) << "the returning account was not handed over";
    // It stays on the home, whose rows grow the window to 470: no name step (which would first
    // shrink it to 232) opens.
    EXPECT_FALSE(windowBecomes(app, [](const testing::Geometry& g) { return g.height < 260; }, 2.5));
    EXPECT_TRUE(heightBecomes(app, 470, 30)) << "the home's rows did not come";
    picture(app, "returning-home");
    close(app);
    {
        auto d = written();
        EXPECT_EQ(d.boolValue("velra.didEnterHome"), true);
        EXPECT_EQ(d.stringValue("velra.homeUserName"), "Ada Lovelace");
        EXPECT_EQ(d.stringValue("velra.activeAccountID"), id);
    }
    // The onboarding, its hand-overs and the relaunches without a warning or critical of the toolkit.
    EXPECT_EQ(testing::toolkitComplaints(files::readText(appOutput).value_or("")), "");
}

}  // namespace
}  // namespace velra
