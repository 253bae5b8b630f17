#include <gtest/gtest.h>

#include "core/Scheduler.h"
#include "ui/LetterSweepModel.h"

namespace velra {

namespace {

struct LetterSweepTest : ::testing::Test {
    VirtualScheduler clock;
    ScopedMainScheduler scope{clock};
};

}  // namespace

TEST_F(LetterSweepTest, EmptyToEmptyWaitsThenSettlesWithoutLetters) {
    LetterSweepModel sweep("");
    sweep.setText("");
    ASSERT_TRUE(sweep.isSweeping());
    EXPECT_TRUE(sweep.characterProgress().empty());
    EXPECT_TRUE(sweep.outgoingRow().empty());
    EXPECT_TRUE(sweep.incomingRow().empty());
    clock.advance(0.359);
    EXPECT_TRUE(sweep.isSweeping());
    clock.advance(0.002);
    EXPECT_FALSE(sweep.isSweeping());
}

TEST_F(LetterSweepTest, SameTextDoesNotSweep) {
    LetterSweepModel sweep("Editor");
    sweep.setText("Editor");
    EXPECT_FALSE(sweep.isSweeping());
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(LetterSweepTest, ThreeToFiveLettersSweepsFiveStepsThenSettles) {
    LetterSweepModel sweep("abc");
    sweep.setText("hello");
    EXPECT_EQ(*sweep.outgoingText(), "abc");
    ASSERT_EQ(sweep.characterProgress().size(), 5u);
    EXPECT_EQ(sweep.outgoingRow().size(), 3u);
    EXPECT_EQ(sweep.incomingRow().size(), 5u);

    // Before the task's first turn, everything waits below.
    auto in = sweep.incomingRow();
    EXPECT_DOUBLE_EQ(in[0].offsetY, 7);
    EXPECT_DOUBLE_EQ(in[0].opacity, 0);
    EXPECT_DOUBLE_EQ(sweep.outgoingRow()[0].opacity, 1);

    clock.runDue();  // the task starts: letter 0 springs
    clock.advance(0.054 * 2 + 0.001);  // letters 1 and 2 have started, 3 has not
    auto p = sweep.characterProgress();
    EXPECT_GT(p[0], 0.5);
    EXPECT_GT(p[2], 0.0);
    EXPECT_EQ(p[3], 0);
    EXPECT_EQ(p[4], 0);
    const auto out = sweep.outgoingRow();
    EXPECT_LT(out[0].offsetY, 0);  // rising
    EXPECT_LT(out[0].opacity, 1);

    // The last letter starts after 4 steps of 0.054 s; the sweep settles 0.36 s later.
    clock.advanceTo(4 * 0.054 + 0.36 - 0.001);
    EXPECT_TRUE(sweep.isSweeping());
    clock.advanceTo(4 * 0.054 + 0.36 + 0.001);
    EXPECT_FALSE(sweep.isSweeping());
    EXPECT_TRUE(sweep.outgoingRow().empty());
}

TEST_F(LetterSweepTest, TwentyLettersSettleAfterOnePointThreeEightSixSeconds) {
    LetterSweepModel sweep("");
    sweep.setText("abcdefghijklmnopqrst");
    clock.advanceTo(1.386 - 0.001);
    EXPECT_TRUE(sweep.isSweeping());
    clock.advanceTo(1.386 + 0.001);
    EXPECT_FALSE(sweep.isSweeping());
}

TEST_F(LetterSweepTest, LettersAreUserPerceivedCharacters) {
    LetterSweepModel sweep("e\xCC\x81t\xC3\xA9");  // "e + combining acute", "t", "é"
    sweep.setText("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");  // thumbs up with a skin tone: one letter
    EXPECT_EQ(sweep.outgoingRow().size(), 3u);
    EXPECT_EQ(sweep.incomingRow().size(), 1u);
    EXPECT_EQ(sweep.characterProgress().size(), 3u);
}

TEST_F(LetterSweepTest, NewChangeRestartsFromTheTextShownBeforeIt) {
    LetterSweepModel sweep("one");
    sweep.setText("two");
    clock.advance(0.2);
    EXPECT_GT(sweep.characterProgress()[0], 0);
    sweep.setText("three");
    EXPECT_EQ(*sweep.outgoingText(), "two");
    for (double p : sweep.characterProgress()) EXPECT_EQ(p, 0);  // jumped back
    EXPECT_EQ(sweep.characterProgress().size(), 5u);
    // The old task must not finish the new sweep early.
    clock.advanceTo(0.2 + 4 * 0.054 + 0.36 - 0.001);
    EXPECT_TRUE(sweep.isSweeping());
    clock.advance(0.002);
    EXPECT_FALSE(sweep.isSweeping());
}

TEST_F(LetterSweepTest, DisappearingKeepsWhereTheSweepStopped) {
    LetterSweepModel sweep("abcd");
    sweep.setText("wxyz");
    clock.advance(0.06);
    sweep.disappear();
    clock.advance(5);
    EXPECT_TRUE(sweep.isSweeping());
    const auto p = sweep.characterProgress();
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[1], 1);
    EXPECT_EQ(p[2], 0);
    // The next change starts over from the current text.
    sweep.setText("next");
    EXPECT_EQ(*sweep.outgoingText(), "wxyz");
}

}  // namespace velra
