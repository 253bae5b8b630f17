// The sheets and pages over the home by keys alone and as a screen reader reads them, on the real
// executable: the recents' list, a session's detail, the delete and recents settings sheets, the profile
// with its nickname and log out sheets, the confirmation that clears browsing data, and the onboarding's
// pages. Each page and sheet reads every control by its words and none of what does not show; the
// keyboard's focus lands on what came and goes back to where it was when it goes; Escape steps back to
// the home; the slide-to-confirm control confirms only a deliberate slide from the keys (held, or Right
// to the end), never one stray Space or Return.
#include <gtest/gtest.h>

#include <csignal>

#include <nlohmann/json.hpp>

#include "a11y/KeysRoad.h"
#include "capture/VelraShotsStorage.h"
#include "core/UserDefaults.h"
#include "support/ServedPage.h"
#include "support/StoredSession.h"
#include "support/ViewerAppRoad.h"

namespace velra {
namespace {

namespace fs = std::filesystem;
using testing::A11yNode;
using testing::pumpUntil;

struct SheetsRoad : testing::KeysRoad {
    // The focus is on the sheet's own close (the window has one too, at its top).
    bool focusOnSheetClose(const testing::Child& app) {
        if (!focusComesTo(app, "Close")) return false;
        const auto node = testing::focusedNode(app.pid);
        return node && node->name == "Close" && node->y > 100;
    }
    // Real seconds in which the app may do what a stray key could set off.
    void pause(double seconds) {
        pumpUntil([] { return false; }, nullptr, seconds);
    }
    // What the application has written of its settings.
    static nlohmann::json storedDefaults() {
        const auto text = files::readText(UserDefaults::standard().file());
        auto json = nlohmann::json::parse(text.value_or("{}"), nullptr, false);
        return json.is_object() ? json : nlohmann::json::object();
    }
    static bool visitRecorded() {
        const auto json = storedDefaults();
        const auto visits = json.find("velra.websiteDataLastVisits");
        return visits != json.end() && visits->dump().find("127.0.0.1") != std::string::npos;
    }
    int screenshotsIn(const fs::path& folder) {
        int count = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (entry.path().extension() == ".png") ++count;
        return count;
    }
};

// A returning user with one session of two screenshots: "See all", the list, its settings sheet, the
// session's detail and the delete sheet, each read and left by Escape; the first screenshot deleted with
// keys alone, after a stray Space and a stray Return on the slider deleted nothing.
TEST_F(SheetsRoad, AScreenshotIsDeletedByKeysAloneAndEscapeStepsBackToTheHome) {
    testing::setReturningUser();
    const auto stored = testing::storeRecentSession(testing::kReturningAccountID, "Checkout flow", 2,
                                                    RecentSessionKind::image, 1920, 1080);
    ASSERT_EQ(screenshotsIn(stored.folder), 2);
    testing::Child app = launch();
    ASSERT_TRUE(testing::waitForWindow(dpy, app.pid)) << "no window appeared";
    ASSERT_TRUE(heightBecomes(app, testing::kHomeWithOneRecentHeight)) << "the home's recent row did not come";
    ASSERT_TRUE(settles(app));
    restPointerOn(app);

    // The home: the list's toolbar and the back pills wait out of sight, and are not read.
    auto nodes = tree(app);
    expectRead(nodes, "home", {"Recents settings", "Home", "Recents", "Clear"});
    EXPECT_EQ(controlsNamed(nodes, "Close"), 1) << "only the window's own close is read on the home";

    // "See all": the list opens with the focus on its first row.
    ASSERT_TRUE(tabTo(app, "See all"));
    key(XK_space);
    ASSERT_TRUE(heightBecomes(app, int(recentSessionDetailWindowHeight))) << "Space on \"See all\" opened no list";
    EXPECT_TRUE(focusComesTo(app, "Checkout flow")) << "the focus is on " << focusedName(app);
    EXPECT_TRUE(ringAroundFocus(app)) << "no ring on the list's first row";
    nodes = expectReadWhen(app, "Recents settings", "All Recents",
                           {"Select from your files", "Paste a URL or Link", "See all", "Profile"});

    // Its settings sheet: the chevrons are named and say the period; Escape closes it, the focus back on
    // the gear.
    ASSERT_TRUE(tabTo(app, "Recents settings"));
    key(XK_space);
    nodes = expectReadWhen(app, "Auto delete: next choice", "recents settings", {"See all", "Recents settings"});
    EXPECT_EQ(controlsNamed(nodes, "Close"), 2) << "the sheet's close is read as \"Close\"";
    EXPECT_TRUE(hasControl(nodes, "Auto delete: previous choice"));
    const auto chevron = testing::readControl(app.pid, "Auto delete: next choice");
    ASSERT_TRUE(chevron);
    EXPECT_EQ(chevron->description, "30 Days");
    EXPECT_TRUE(focusOnSheetClose(app)) << "the sheet did not take the focus: " << focusedName(app);
    picture(app, "recents-settings");
    key(XK_Escape);
    readsWhen(app, "Auto delete: next choice", false);
    EXPECT_TRUE(focusComesTo(app, "Recents settings")) << "the focus is on " << focusedName(app);

    // The session's detail, from the list.
    ASSERT_TRUE(tabTo(app, "Checkout flow"));
    key(XK_space);
    readsWhen(app, "Delete screenshot");
    EXPECT_TRUE(focusComesTo(app, "Screenshot 1")) << "the detail did not take the focus: " << focusedName(app);
    nodes = tree(app);
    expectRead(nodes, "session detail", {"Recents settings", "See all"});
    EXPECT_TRUE(hasControl(nodes, "Recents")) << "no back pill read on the detail";

    // The delete sheet: read, and the focus in it.
    ASSERT_TRUE(tabTo(app, "Delete screenshot"));
    key(XK_space);
    nodes = expectReadWhen(app, "Slide to Delete", "delete sheet",
                           {"Delete screenshot", "Open in Quick Look", "Recents"});
    EXPECT_EQ(controlsNamed(nodes, "Close"), 2);
    const auto slider = testing::readControl(app.pid, "Slide to Delete");
    ASSERT_TRUE(slider);
    EXPECT_NE(slider->description.find("Hold Space or Return"), std::string::npos) << slider->description;
    EXPECT_TRUE(focusOnSheetClose(app)) << "the sheet did not take the focus: " << focusedName(app);
    // Escape closes it with nothing deleted, the focus back on the button that opened it.
    key(XK_Escape);
    readsWhen(app, "Slide to Delete", false);
    EXPECT_TRUE(focusComesTo(app, "Delete screenshot")) << "the focus is on " << focusedName(app);
    picture(app, "delete-sheet-closed");
    EXPECT_EQ(screenshotsIn(stored.folder), 2);
    if (focused(app) != "Delete screenshot") {
        ASSERT_TRUE(tabTo(app, "Delete screenshot"));
    }
    key(XK_space);
    readsWhen(app, "Slide to Delete");

    // On the slider, ringed: one stray Space and one stray Return delete nothing.
    ASSERT_TRUE(tabTo(app, "Slide to Delete"));
    EXPECT_TRUE(ringAroundFocus(app, 8, 12, beforeLastTab)) << "no ring around the slider";
    picture(app, "delete-sheet-slider-focused");
    key(XK_space);
    key(XK_Return);
    pause(1.5);
    EXPECT_TRUE(reads(app, "Slide to Delete")) << "a stray key confirmed the deletion";
    EXPECT_EQ(screenshotsIn(stored.folder), 2);

    // Held, it glides to the end and, let go, deletes: the sheet goes, the toast is announced, the focus
    // comes back to the detail (to "Delete screenshot", or its first control while the screenshots move)
    // and, once the undo has passed, the file is in the Trash.
    hold(XK_space, 1.4);
    EXPECT_TRUE(pumpUntil(
        [&] {
            for (const auto& n : testing::readControls(
                     app.pid, [](const std::string& n) { return n.find("Screenshot 1") != std::string::npos; }))
                if (n.role == ATSPI_ROLE_ALERT || n.role == ATSPI_ROLE_NOTIFICATION) return true;
            return false;
        },
        nullptr, 20))
        << "no announcement of the deletion";
    readsWhen(app, "Slide to Delete", false);
    EXPECT_TRUE(pumpUntil(
        [&] {
            const auto now = focused(app);
            return now && (*now == "Delete screenshot" || now->rfind("Screenshot ", 0) == 0);
        },
        nullptr, 20))
        << "the focus is on " << focusedName(app);
    EXPECT_TRUE(pumpUntil([&] { return screenshotsIn(stored.folder) == 1; }, nullptr, 40))
        << "the screenshot was not deleted";
    picture(app, "deleted");

    // Escape: the detail goes back to the list it was opened from, the list to the home.
    key(XK_Escape);
    readsWhen(app, "Delete screenshot", false);
    EXPECT_TRUE(focusComesTo(app, "Checkout flow")) << "the focus is on " << focusedName(app);
    key(XK_Escape);
    EXPECT_TRUE(heightBecomes(app, testing::kHomeWithOneRecentHeight)) << "Escape did not close the list";
    EXPECT_TRUE(focusComesTo(app, "See all")) << "the focus is on " << focusedName(app);
    expectRead(tree(app), "home again", {"Recents settings", "Recents"});

    testing::sendClose(dpy, window(app).window);
    EXPECT_TRUE(pumpUntil([&] { return app.waitExit(0.01); }, nullptr, 30));
}

// A returning user's profile by keys: it takes the focus, reads each permission by its name and "Check"
// takes Tab; the nickname and log out sheets close with Escape, the focus back where it was; Escape
// leaves the profile; and then a stray Return on the log out slider logs nothing out, holding it does:
// Velra starts again, signed out.
TEST_F(SheetsRoad, LogOutByKeysAloneAndEscapeStepsBackFromTheProfile) {
    testing::setReturningUser();
    // A feed that answers nothing: the update row's button can check.
    testing::Child app = launch({{"VELRA_UPDATE_FEED_URL", "http://127.0.0.1:9/velra-feed.json"}});
    ASSERT_TRUE(testing::waitForWindow(dpy, app.pid)) << "no window appeared";
    ASSERT_TRUE(settles(app));
    restPointerOn(app);

    ASSERT_TRUE(tabTo(app, "Profile"));
    key(XK_space);
    ASSERT_TRUE(heightBecomes(app, 660)) << "Space on the badge opened no profile";
    EXPECT_TRUE(focusComesTo(app, "Change profile image")) << "the focus is on " << focusedName(app);
    auto nodes = expectReadWhen(app, "Delete account", "profile",
                                {"Select from your files", "Paste a URL or Link", "Profile"});
    int permissions = 0;
    for (const auto& n : nodes)
        if (n.isButton() && (n.name.rfind("Screen Recording: ", 0) == 0 || n.name.rfind("Input Monitoring: ", 0) == 0))
            ++permissions;
    EXPECT_EQ(permissions, 2) << "each permission switch says which permission it is";
    EXPECT_EQ(controlsNamed(nodes, "Permission allowed") + controlsNamed(nodes, "Allow permission"), 0);
    ASSERT_TRUE(tabTo(app, "Check")) << "Tab passes over the update row's button";

    // The nickname sheet: its field has the focus; Escape closes it and gives the focus back.
    ASSERT_TRUE(tabTo(app, "Nick Name"));
    key(XK_space);
    nodes = expectReadWhen(app, "Apply Change", "nickname sheet", {"Change profile image", "Log out from Velra"});
    EXPECT_EQ(controlsNamed(nodes, "Close"), 2);
    EXPECT_TRUE(focusComesTo(app, "Enter your nick name")) << "the focus is on " << focusedName(app);
    key(XK_Escape);
    readsWhen(app, "Apply Change", false);
    EXPECT_TRUE(focusComesTo(app, "Nick Name")) << "the focus is on " << focusedName(app);

    // The log out sheet, closed by Escape.
    ASSERT_TRUE(tabTo(app, "Log out from Velra"));
    key(XK_space);
    nodes = expectReadWhen(app, "Slide to Log out", "log out sheet", {"Log out from Velra", "Delete account", "Home"});
    EXPECT_EQ(controlsNamed(nodes, "Close"), 2);
    EXPECT_TRUE(focusOnSheetClose(app)) << "the focus is on " << focusedName(app);
    key(XK_Escape);
    readsWhen(app, "Slide to Log out", false);
    EXPECT_TRUE(focusComesTo(app, "Log out from Velra")) << "the focus is on " << focusedName(app);

    // The account's deletion asks the same way, and Escape closes it too.
    ASSERT_TRUE(tabTo(app, "Delete account"));
    key(XK_space);
    nodes = expectReadWhen(app, "Slide to Delete", "delete account sheet",
                           {"Log out from Velra", "Delete account", "Home"});
    key(XK_Escape);
    readsWhen(app, "Slide to Delete", false);
    EXPECT_TRUE(focusComesTo(app, "Delete account")) << "the focus is on " << focusedName(app);

    // Escape leaves the profile: the focus is on the home (on the badge the profile was opened from,
    // where it is back in time).
    key(XK_Escape);
    EXPECT_TRUE(pumpUntil([&] { return window(app).height != 660; }, nullptr, 20)) << "Escape left the profile up";
    EXPECT_TRUE(pumpUntil(
        [&] {
            const auto now = focused(app);
            return now && (*now == "Profile" || *now == "Select from your files");
        },
        nullptr, 20))
        << "the focus is on " << focusedName(app);

    // Logging out from the keyboard.
    ASSERT_TRUE(settles(app));
    if (focused(app) != "Profile") {
        ASSERT_TRUE(tabTo(app, "Profile"));
    }
    key(XK_space);
    ASSERT_TRUE(heightBecomes(app, 660));
    readsWhen(app, "Delete account");
    ASSERT_TRUE(tabTo(app, "Log out from Velra"));
    key(XK_space);
    readsWhen(app, "Slide to Log out");
    ASSERT_TRUE(tabTo(app, "Slide to Log out"));
    key(XK_Return);
    pause(1.5);
    EXPECT_FALSE(app.waitExit(0.01)) << "a stray Return logged out";
    EXPECT_TRUE(reads(app, "Slide to Log out"));
    hold(XK_Return, 1.4);
    ASSERT_TRUE(app.waitExit(30)) << "holding Return did not log out";
    EXPECT_FALSE(storedDefaults().contains("velra.activeAccountID")) << "still signed in";
    // The new instance comes up signed out; it is ended here.
    std::vector<pid_t> relaunched;
    EXPECT_TRUE(pumpUntil(
        [&] { return !(relaunched = testing::processesOf(testing::executable(), testing::testHome())).empty(); },
        nullptr, 30))
        << "Velra did not start again";
    for (pid_t pid : relaunched) {
        if (auto shown = testing::waitForWindow(dpy, pid, 30)) {
            EXPECT_TRUE(pumpUntil(
                [&] {
                    return !testing::readControls(pid, [](const std::string& n) {
                                return n == "Sign in with Google";
                            }).empty();
                },
                nullptr, 30))
                << "the new instance does not offer the sign-in";
        }
        kill(pid, SIGTERM);
    }
}

// Browsing data a presented page left, cleared from the profile with keys alone: the confirmation reads
// its domains, closes with Escape, ignores a stray Space, and clears once the slide is held.
TEST_F(SheetsRoad, BrowsingDataIsClearedByKeysAlone) {
    testing::setReturningUser();
    testing::ServedPage site(
        "<html><body style='margin:0;background:#244;height:100vh'><h1 "
        "style='color:white'>Data</h1><script>"
        "document.cookie='visit=1; max-age=86400'; "
        "localStorage.setItem('visit','1');</script></body></html>");
    testing::Child app = launch();
    ASSERT_TRUE(testing::waitForWindow(dpy, app.pid)) << "no window appeared";
    ASSERT_TRUE(settles(app));
    restPointerOn(app);

    // The page presented and stopped, keys only.
    ASSERT_TRUE(tabTo(app, "Paste a URL or Link"));
    input->typeText(site.url());
    key(XK_Return);
    ASSERT_TRUE(heightBecomes(app, 660)) << "no option page";
    ASSERT_TRUE(settles(app));
    ASSERT_TRUE(tabTo(app, "Start playing"));
    const Window main = window(app).window;
    key(XK_space);
    std::optional<testing::Geometry> shown;
    ASSERT_TRUE(pumpUntil(
        [&] {
            shown = testing::topLevelWindow(dpy, [&](Window w, const XWindowAttributes& a) {
                return w != main && a.width >= 800 && testing::windowOfProcess(dpy, w, app.pid);
            });
            return shown.has_value();
        },
        nullptr, 30))
        << "Space on \"Start playing\" started no presentation";
    EXPECT_TRUE(pumpUntil([&] { return visitRecorded(); }, nullptr, 30)) << "the visit was not recorded";
    pause(2);
    input->moveTo(shown->x + shown->width / 2, shown->y + shown->height / 2);
    input->keyChord({XK_Control_L, XK_q});
    ASSERT_TRUE(pumpUntil(
        [&] {
            return !testing::topLevelWindow(dpy, [&](Window w, const XWindowAttributes& a) {
                return w != main && a.width >= 800 && testing::windowOfProcess(dpy, w, app.pid);
            });
        },
        nullptr, 20))
        << "Ctrl+Q left the presentation up";
    restPointerOn(app);

    // Back to the sources (the profile opens from the home), and the profile from the badge; its browsing
    // data row offers to clear once it has read them.
    ASSERT_TRUE(tabTo(app, "Remove source"));
    key(XK_space);
    readsWhen(app, "Select from your files");
    ASSERT_TRUE(settles(app));
    ASSERT_TRUE(tabTo(app, "Profile"));
    key(XK_space);
    readsWhen(app, "Delete account");
    std::optional<testing::ReadControl> clear;
    ASSERT_TRUE(pumpUntil(
        [&] {
            auto found = testing::readControls(app.pid, [](const std::string& n) { return n == "Clear"; });
            for (auto& c : found)
                if (c.sensitive) clear = c;
            return clear.has_value();
        },
        nullptr, 30))
        << "the browsing data row never offered to clear";
    ASSERT_TRUE(tabTo(app, "Clear"));
    key(XK_space);
    auto nodes = expectReadWhen(app, "Slide to Clear", "clear browsing data", {"Log out from Velra", "Report a Bug"});
    EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [](const A11yNode& n) {
        return n.name.find("127.0.0.1") != std::string::npos;
    })) << "the checklist does not read the page's domain";
    picture(app, "clear-confirmation");
    key(XK_Escape);
    readsWhen(app, "Slide to Clear", false);
    EXPECT_TRUE(focusComesTo(app, "Clear")) << "the focus is on " << focusedName(app);
    picture(app, "clear-confirmation-closed");

    key(XK_space);
    readsWhen(app, "Slide to Clear");
    ASSERT_TRUE(tabTo(app, "Slide to Clear"));
    key(XK_space);
    pause(1.5);
    EXPECT_TRUE(reads(app, "Slide to Clear")) << "a stray Space cleared the data";
    hold(XK_space, 1.4);
    readsWhen(app, "Slide to Clear", false);
    EXPECT_TRUE(pumpUntil([&] { return !visitRecorded(); }, nullptr, 30)) << "the page's data was not cleared";

    testing::sendClose(dpy, window(app).window);
    EXPECT_TRUE(pumpUntil([&] { return app.waitExit(0.01); }, nullptr, 30));
}

// While the sign-in buttons show, the name step waits collapsed below them: neither its field nor its
// button is read.
TEST_F(SheetsRoad, TheNameStepIsNotReadWhileTheSignInShows) {
    testing::Child app = launch();
    ASSERT_TRUE(testing::waitForWindow(dpy, app.pid)) << "no window appeared";
    ASSERT_TRUE(heightBecomes(app, 362)) << "the sign-in buttons did not open their area";
    ASSERT_TRUE(settles(app));
    auto nodes = expectReadWhen(app, "Sign in with Google", "sign-in",
                                {"Enter your name", "Continue", "Select from your files"});
    testing::sendClose(dpy, window(app).window);
    EXPECT_TRUE(pumpUntil([&] { return app.waitExit(0.01); }, nullptr, 30));
}

}  // namespace
}  // namespace velra
