// The portal client against a real GNOME Shell 43 and its portal back ends, on the headless GNOME
// desktop tools/run-tests starts (tools/headless-gnome). The user's answers are keys pressed through
// mutter's RemoteDesktop into the Shell's access dialog, where Deny has the focus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "capture/PermissionPreflight.h"
#include "capture/PermissionSetup.h"
#include "core/Scheduler.h"
#include "platform/PortalClient.h"
#include "support/FakePortal.h"
#include "support/GnomeDesktop.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace velra::testing {

namespace {

using Shot = portal::ScreenshotResult::Outcome;

struct PortalGnomeTest : ::testing::Test {
    GnomeDesktop desktop;
    void SetUp() override {
        ASSERT_TRUE(desktop.open()) << "needs the headless GNOME desktop tools/run-tests starts";
        // An earlier test's program may have ended GNOME's portal back end on its way out.
        ASSERT_TRUE(desktop.backEndRead()) << "GNOME's portal back end does not come back";
        portal::rememberScreenshotRefusal(false);
    }
    std::unique_ptr<portal::Request> ask(std::optional<portal::ScreenshotResult>& result) {
        result.reset();
        return portal::takeScreenshot(false, [&](portal::ScreenshotResult r) { result = std::move(r); });
    }
    void clearStore() {
        std::optional<bool> cleared;
        portal::forgetScreenshotRefusal([&](bool c) { cleared = c; });
        ASSERT_TRUE(pumpUntil([&] { return cleared.has_value(); }, nullptr, 10));
        // A "yes" too (an entry nobody has yet is no error).
        if (GVariant* r = g_dbus_connection_call_sync(
                desktop.bus, portal::kPermissionStoreName, portal::kPermissionStorePath,
                "org.freedesktop.impl.portal.PermissionStore", "DeletePermission",
                g_variant_new("(sss)", "screenshot", "screenshot", ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                nullptr))
            g_variant_unref(r);
    }
};

}  // namespace

// Allow gives the screen; Deny is stored and is Velra's refusal; the sheet's Allow clears the stored
// "no", the Shell asks again, and Allow then gives the screen.
TEST_F(PortalGnomeTest, AllowDenyAndTheWayBack) {
    clearStore();
    std::optional<portal::ScreenshotResult> result;
    int asked = desktop.dialogsAsked;
    auto request = ask(result);
    ASSERT_TRUE(desktop.dialogShown(asked)) << "the Shell asks first";
    desktop.allow();
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }, nullptr, 30)) << "stored: " << desktop.stored();
    ASSERT_EQ(result->status, Shot::taken) << result->error;
    EXPECT_EQ(result->image->pixelWidth(), 1920);
    EXPECT_NE(desktop.stored().find("yes"), std::string::npos) << desktop.stored();

    clearStore();
    asked = desktop.dialogsAsked;
    request = ask(result);
    ASSERT_TRUE(desktop.dialogShown(asked));
    desktop.deny();
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }, nullptr, 30));
    EXPECT_EQ(result->status, Shot::refused) << result->error;
    EXPECT_TRUE(portal::screenshotRefusalRemembered());
    EXPECT_FALSE(offMainThread([] { return portalPermissionBackend().screenCaptureAccess(); }));

    // A stored "no" answers at once, with no question.
    asked = desktop.dialogsAsked;
    request = ask(result);
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }, nullptr, 30));
    EXPECT_EQ(result->status, Shot::refused);
    EXPECT_EQ(desktop.dialogsAsked, asked);

    // The set-up sheet's Allow.
    std::optional<std::pair<bool, std::string>> told;
    asked = desktop.dialogsAsked;
    EXPECT_FALSE(offMainThread(
        [&] { return requestScreenshotsFromDesktop([&](bool allowed, std::string help) { told = {allowed, help}; }); }));
    ASSERT_TRUE(desktop.dialogShown(asked)) << "asked again";
    desktop.allow();
    ASSERT_TRUE(pumpUntil([&] { return told.has_value(); }, nullptr, 30));
    EXPECT_TRUE(told->first) << told->second;
    EXPECT_FALSE(portal::screenshotRefusalRemembered());
    EXPECT_TRUE(offMainThread([] { return portalPermissionBackend().screenCaptureAccess(); }));
}

// The Shell's question left open: the portal gives up after 25 s without a Response; Velra's
// request ends at its deadline and nothing is remembered as refused.
TEST_F(PortalGnomeTest, AnUnansweredQuestionEndsAtTheDeadline) {
    clearStore();
    VirtualScheduler clock;
    ScopedMainScheduler scoped(clock);
    std::optional<portal::ScreenshotResult> result;
    const int asked = desktop.dialogsAsked;
    auto request = ask(result);
    ASSERT_TRUE(desktop.dialogShown(asked));
    pumpFor(27);  // past the portal's own 25 s
    EXPECT_FALSE(result) << "the portal gave no Response";
    clock.advance(portal::kQuestionDeadline);
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }, &clock, 10));
    EXPECT_EQ(result->status, Shot::unanswered);
    EXPECT_FALSE(portal::screenshotRefusalRemembered());
    EXPECT_TRUE(offMainThread([] { return portalPermissionBackend().screenCaptureAccess(); }));

    // The Shell's question outlives the portal's wait: while it stands, a new request cannot ask
    // ("Already showing a system access dialog") and gets no Response either: it too ends at its
    // deadline, unanswered.
    int before = desktop.dialogsAsked;
    request = ask(result);
    ASSERT_TRUE(pumpUntil([&] { return desktop.dialogsAsked > before; }, &clock, 20));
    pumpFor(1.0);
    EXPECT_FALSE(result);
    clock.advance(portal::kQuestionDeadline);
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }, &clock, 10));
    EXPECT_EQ(result->status, Shot::unanswered);

    // Once the presenter answers the question left open (its answer goes nowhere), the next
    // request asks anew and captures.
    EXPECT_TRUE(desktop.dialogOnScreen());
    desktop.deny();
    ASSERT_TRUE(pumpUntil([&] { return !desktop.dialogOnScreen(); }, &clock, 20));
    before = desktop.dialogsAsked;
    request = ask(result);
    ASSERT_TRUE(desktop.dialogShown(before));
    desktop.allow();
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }, &clock, 30));
    EXPECT_EQ(result->status, Shot::taken) << result->error;
}

}  // namespace velra::testing
