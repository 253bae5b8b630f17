/*
 * Checks two pieces of editor input without opening a window: turning a key press into a shortcut,
 * and gathering trackpad pan deltas into one delivery per frame. The shortcut test runs a table of
 * key presses through editorShortcut. The pan tests feed deltas to a coalescer driven by a virtual
 * clock, so time passes only where a test advances it, and the two callbacks record what came out.
 */
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>

#include "core/Scheduler.h"
#include "editor/VelraCanvasInputRegion.h"
#include "editor/VelraEditorShortcut.h"

namespace velra {

using S = VelraEditorShortcut;

TEST(EditorShortcutTest, KeysAndTheirShortcuts) {
    struct Case {
        const char* what;
        // The two key symbols differ where Shift, Caps Lock or the layout changes the first one.
        // Ctrl with Cyrillic_ya and z still gives undo, so there the second symbol decides. The
        // flags after them are Shift, Ctrl, Alt and Super, in the order the labels show.
        EditorKeyPress key;
        std::optional<S> shortcut;
    } cases[] = {
        {"s", {GDK_KEY_s, GDK_KEY_s}, S::marker},
        {"m", {GDK_KEY_m, GDK_KEY_m}, S::move},
        {"h", {GDK_KEY_h, GDK_KEY_h}, S::highlighter},
        {"b", {GDK_KEY_b, GDK_KEY_b}, S::blur},
        {"c", {GDK_KEY_c, GDK_KEY_c}, S::comment},
        {"left", {GDK_KEY_Left, GDK_KEY_Left}, S::previousScreenshot},
        {"right", {GDK_KEY_Right, GDK_KEY_Right}, S::nextScreenshot},
        {"Ctrl+Z", {GDK_KEY_z, GDK_KEY_z, false, true}, S::undo},
        {"Ctrl+Z, Caps Lock on", {GDK_KEY_Z, GDK_KEY_z, false, true}, S::undo},
        {"Ctrl+Shift+Z", {GDK_KEY_Z, GDK_KEY_z, true, true}, S::redo},
        {"Ctrl+Z, another layout", {GDK_KEY_Cyrillic_ya, GDK_KEY_z, false, true}, S::undo},
        {"Shift+Z", {GDK_KEY_Z, GDK_KEY_z, true}, std::nullopt},
        {"Shift+S", {GDK_KEY_S, GDK_KEY_s, true}, std::nullopt},
        {"Alt+S", {GDK_KEY_s, GDK_KEY_s, false, false, true}, std::nullopt},
        {"Super+C", {GDK_KEY_c, GDK_KEY_c, false, false, false, true}, std::nullopt},
        {"Ctrl+Alt+Z", {GDK_KEY_z, GDK_KEY_z, false, true, true}, std::nullopt},
        {"Ctrl+S", {GDK_KEY_s, GDK_KEY_s, false, true}, std::nullopt},
        {"Ctrl+Left", {GDK_KEY_Left, GDK_KEY_Left, false, true}, std::nullopt},
        {"a", {GDK_KEY_a, GDK_KEY_a}, std::nullopt},
        {"no character", {GDK_KEY_Shift_L, GDK_KEY_Shift_L}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(editorShortcut(c.key), c.shortcut) << c.what;
}

struct TrackpadPanTest : ::testing::Test {
    // Declared before the coalescer, which is built on a reference to it and so must also be
    // destroyed first.
    VirtualScheduler clock;
    TrackpadPanCoalescer pan{clock};
    std::vector<Size> deliveries;
    int ends = 0;
    void SetUp() override {
        pan.onTrackpadPan = [this](Size d) { deliveries.push_back(d); };
        pan.onTrackpadPanEnded = [this] { ++ends; };
    }
};

TEST_F(TrackpadPanTest, DeltasWithinOneFrameArriveTogether) {
    pan.accumulatePanDelta({3, 0});
    clock.advance(0.002);
    pan.accumulatePanDelta({4, 1});
    EXPECT_TRUE(deliveries.empty());
    // Now about 0.0103 s after the first delta, so its frame is over and {3, 0} and {4, 1} arrive
    // as one sum.
    clock.advance(1.0 / 120);
    EXPECT_EQ(deliveries, (std::vector<Size>{{7, 1}}));
    pan.accumulatePanDelta({1, 1});
    clock.advance(1.0 / 120);
    EXPECT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(ends, 0);
    // With the 1/120 s above, the quiet time since the last delta reaches about 0.148 s.
    clock.advance(0.14);  // no event for 0.14 s: the pan ends
    EXPECT_EQ(ends, 1);
}

TEST_F(TrackpadPanTest, LiftingDeliversTheRestThenEnds) {
    pan.accumulatePanDelta({5, 5});
    pan.endTrackpadPan();
    EXPECT_EQ(deliveries, (std::vector<Size>{{5, 5}}));
    EXPECT_EQ(ends, 1);
    // A timer left over from before the lift would show up here as a second end or an extra
    // delivery.
    clock.advance(1);
    EXPECT_EQ(ends, 1);  // nothing further pending
    EXPECT_EQ(deliveries.size(), 1u);
}

TEST_F(TrackpadPanTest, StoppingDiscardsAndReportsNoEnd) {
    pan.accumulatePanDelta({5, 5});
    pan.stopTrackpadPan();
    // Long enough for both the frame and the quiet period to run out, had either still been
    // pending.
    clock.advance(1);
    EXPECT_TRUE(deliveries.empty());
    EXPECT_EQ(ends, 0);
}

}  // namespace velra
