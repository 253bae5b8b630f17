// The presentation's screen stream on a real GNOME Shell 43: xdg-desktop-portal-gnome's "Screen
// Share" dialog, mutter's ScreenCast over the desktop's PipeWire (tools/headless-gnome starts
// PipeWire and WirePlumber), and the restore token that spares a returning presenter the dialog.
// The user's answers are keys through mutter's RemoteDesktop.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/UserDefaults.h"
#include "platform/PipeWireStream.h"
#include "platform/PortalScreenCast.h"
#include "support/GnomeDesktop.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace velra::testing {

namespace {

using Feed = wayland::ScreenCastFeed;
constexpr guint kEscape = 0xff1b;

// Opens the stream until GNOME shows its dialog. A back end that was just (re)started by the bus
// answers its first session with 2 before its ScreenCast interface is up; the feed then closes, and
// the next presentation asks again, as here.
bool openAsking(GnomeDesktop& desktop, Feed& feed) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        feed.open();
        if (pumpUntil([&] { return feed.state() != Feed::State::opening || shareDialogOnScreen(desktop); }, nullptr,
                      30) &&
            feed.state() == Feed::State::opening)
            return true;
        pumpFor(1.0);
    }
    return false;
}

struct ScreenCastGnomeTest : ::testing::Test {
    GnomeDesktop desktop;
    void SetUp() override {
        ASSERT_TRUE(desktop.open()) << "needs the headless GNOME desktop tools/run-tests starts";
        ASSERT_TRUE(desktop.backEndRead()) << "GNOME's portal back end does not come back";
        // The Shell starts in its overview, whose search field takes the keys: out of it, as a
        // user's first window would leave it.
        desktop.startKeyboard();
        desktop.press(kEscape);
        desktop.stopKeyboard();
        UserDefaults::standard().remove(portal::kScreenCastRestoreTokenKey);
    }
};

}  // namespace

// The first presentation asks which monitor to share ("Remember this selection" is ticked); Share
// gives a stream of the screen as the Shell's own screenshot shows it. The next presentation, with
// the desktop's restore token, streams without asking.
TEST_F(ScreenCastGnomeTest, SharedOnceThenRestoredWithoutTheDialog) {
    {
        Feed feed;
        ASSERT_TRUE(openAsking(desktop, feed)) << "GNOME asks first";
        EXPECT_EQ(feed.state(), Feed::State::opening);
        ASSERT_TRUE(share(desktop));
        ASSERT_TRUE(pumpUntil([&] { return feed.hasFrame(); }, nullptr, 30)) << int(feed.state());
        auto token = UserDefaults::standard().stringValue(portal::kScreenCastRestoreTokenKey);
        EXPECT_TRUE(token && !token->empty());

        // The stream shows what the Shell's screenshot shows (the wallpaper, away from the clock
        // and the sharing indicator).
        ASSERT_TRUE(pumpUntil([&] { return !shareDialogOnScreen(desktop); }, nullptr, 20));
        pumpFor(0.5);
        ImageRef shell = desktop.screen();
        Feed::Frame frame = feed.latest();
        ASSERT_TRUE(shell && frame.image);
        ASSERT_EQ(frame.image->pixelWidth(), 1920);
        ASSERT_EQ(frame.image->pixelHeight(), 1080);
        for (const auto& [x, y] : {std::pair{200, 400}, {960, 900}, {1700, 700}})
            EXPECT_TRUE(closeTo(frame.image->pixelAt(x, y), shell->pixelAt(x, y)))
                << x << "," << y << std::hex << " " << frame.image->pixelAt(x, y) << " " << shell->pixelAt(x, y);
        feed.close();
    }

    Feed again;
    again.open();
    ASSERT_TRUE(pumpUntil([&] { return again.hasFrame() || again.state() == Feed::State::closed; }, nullptr, 30));
    EXPECT_TRUE(again.hasFrame()) << "restored without asking";
    EXPECT_FALSE(shareDialogOnScreen(desktop));
}

// A presentation that stops while GNOME asks which monitor to share leaves the question to the
// presenter (closing the session under GNOME 43's dialog ends its portal back end, and the next
// presentation's request then fails). Answered later, it hands the restore token on, and the next
// presentation streams without asking.
TEST_F(ScreenCastGnomeTest, StoppingWhileAskedLeavesTheQuestion) {
    {
        Feed feed;
        ASSERT_TRUE(openAsking(desktop, feed));
        feed.close();
        EXPECT_EQ(feed.state(), Feed::State::closed);
        pumpFor(2.0);
        EXPECT_TRUE(shareDialogOnScreen(desktop)) << "the question stays";
        ASSERT_TRUE(share(desktop));
        ASSERT_TRUE(pumpUntil([&] { return !shareDialogOnScreen(desktop); }, nullptr, 20));
        pumpFor(1.0);
        EXPECT_EQ(feed.state(), Feed::State::closed) << "a closed feed does not stream";
        EXPECT_FALSE(feed.hasFrame());
    }
    auto token = UserDefaults::standard().stringValue(portal::kScreenCastRestoreTokenKey);
    EXPECT_TRUE(token && !token->empty());
    Feed next;
    next.open();
    ASSERT_TRUE(pumpUntil([&] { return next.hasFrame() || next.state() == Feed::State::closed; }, nullptr, 30));
    EXPECT_TRUE(next.hasFrame()) << "restored without asking";
}

}  // namespace velra::testing
