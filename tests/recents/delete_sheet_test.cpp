// The delete confirmation overlay on a virtual clock (show, swap, leave and retire at 0.84 s) and
// the preview card's thumbnail sizes.
#include <gtest/gtest.h>

#include <string>

#include "core/Scheduler.h"
#include "recents/DeleteConfirmationOverlay.h"

namespace velra {

namespace {

// The default id is generated anew at each call, so candidates differ unless a test passes the
// same id on purpose.
DeleteConfirmationCandidate candidate(const std::string& title, Uuid id = Uuid::generate()) {
    DeleteConfirmationCandidate c;
    c.id = id;
    c.title = title;
    return c;
}

// Member order matters: the clock is built first, then the scope that refers to it, then the
// model, and they are destroyed in reverse, so the model never outlives its scheduler.
struct OverlayTest : ::testing::Test {
    VirtualScheduler clock;
    ScopedMainScheduler scope{clock};
    DeleteConfirmationOverlayModel model;

    // (title shown or "", sheet up)
    std::pair<std::string, bool> state() const {
        return {model.displayed() ? model.displayed()->title : std::string(), model.isSheetVisible()};
    }
};

}  // namespace

TEST_F(OverlayTest, ShowsLeavesAndRetiresOnTheClock) {
    model.syncPresentation(std::nullopt);  // first shown with nothing pending
    clock.advance(1);
    EXPECT_EQ(state(), std::make_pair(std::string(), false));

    const auto a = candidate("A");
    model.syncPresentation(a);
    EXPECT_EQ(state(), std::make_pair(std::string("A"), false)) << "laid out below the edge first";
    EXPECT_FALSE(model.takesHits()) << "the home stays usable until the sheet is up";
    // Runs what is already due without moving time: raising the sheet is a separate step after
    // layout, which gives the slide a start position below the edge.
    clock.runDue();
    EXPECT_EQ(state(), std::make_pair(std::string("A"), true));
    EXPECT_EQ(model.sheetOffset(48), 0);

    model.syncPresentation(std::nullopt);
    EXPECT_EQ(state(), std::make_pair(std::string("A"), false)) << "leaving with its old content";
    // Away, the sheet sits 48 + 322 = 370 down; up, its offset is 0 whatever is passed in.
    EXPECT_EQ(model.sheetOffset(48), 48 + 322);
    EXPECT_FALSE(model.takesHits()) << "backdrop clicks while leaving do nothing";
    clock.advance(0.83);
    EXPECT_EQ(state(), std::make_pair(std::string("A"), false));
    clock.advance(0.01);
    EXPECT_EQ(state(), std::make_pair(std::string(), false)) << "retired at 0.84 s";
}

TEST_F(OverlayTest, ANewCandidateWhileLeavingShowsAndTheOldNeverComesBack) {
    model.syncPresentation(candidate("A"));
    clock.runDue();
    model.syncPresentation(std::nullopt);
    // Short of 0.84 s, so A's retirement is still scheduled when B arrives.
    clock.advance(0.5);
    model.syncPresentation(candidate("B"));
    EXPECT_EQ(state(), std::make_pair(std::string("B"), false));
    clock.runDue();
    EXPECT_EQ(state(), std::make_pair(std::string("B"), true));
    for (double t : {0.34, 0.4, 1.0, 3.0}) {
        // Absolute times: A began to leave at 0, as runDue does not move the clock, so 0.5 + 0.34
        // = 0.84 is exactly when its retirement would have cleared B.
        clock.advanceTo(0.5 + t);
        EXPECT_EQ(state(), std::make_pair(std::string("B"), true)) << t << ": the retirement was cancelled";
    }
}

TEST_F(OverlayTest, OnlyAChangeOfIdMovesTheSheet) {
    const Uuid id = Uuid::generate();
    model.syncPresentation(candidate("first", id));
    clock.runDue();
    const auto shown = model.candidateCount();
    model.syncPresentation(candidate("same id, other title", id));
    // Longer than the 0.84 s retirement, so a wrongly started leave would have emptied the state.
    clock.advance(1);
    EXPECT_EQ(state(), std::make_pair(std::string("first"), true)) << "the earlier values stay";
    EXPECT_EQ(model.candidateCount(), shown);

    model.syncPresentation(candidate("other"));
    EXPECT_EQ(state(), std::make_pair(std::string("other"), false)) << "jumps out of view with the new content";
    EXPECT_EQ(model.candidateCount(), shown + 1) << "a new sheet, its slider at rest";
    clock.runDue();
    EXPECT_TRUE(model.isSheetVisible());
}

TEST_F(OverlayTest, TheSameIdAgainAfterAClearGetsAFreshSheet) {
    const Uuid id = Uuid::generate();
    model.syncPresentation(candidate("A", id));
    clock.runDue();
    const auto shown = model.candidateCount();
    model.syncPresentation(std::nullopt);
    // A is still on display, on its way out, when its id returns. Comparing with the displayed id
    // alone would take this for no change and leave the sheet hidden; the clear in between makes
    // it a new presentation.
    clock.advance(0.2);
    model.syncPresentation(candidate("A again", id));
    clock.runDue();
    EXPECT_EQ(state(), std::make_pair(std::string("A again"), true));
    // Just one more: the clear itself does not count as a candidate.
    EXPECT_EQ(model.candidateCount(), shown + 1);
}

TEST(DeleteConfirmationPreviewSize, FromThePicturesSize) {
    struct Case {
        double w, h;
        bool source;
        double width, height;
    };
    // Worked sizes: a source is 102 high, so 1600 × 1000 gives 163.2 wide, and 4000 × 1000 would
    // give 408 but stops at 200. Others fit within 157 × 102: 1600 × 1000 gives 157 × 98.125, and
    // 1000 × 3000 is held by its height to 34 × 102. Sizes of one or less, zero and negative ones
    // included, become a 102 square.
    const Case cases[] = {
        {1, 1, true, 102, 102},        {0, -3, true, 102, 102},  {1, 1, false, 102, 102},
        {0.5, 0.2, false, 102, 102},   {1600, 1000, true, 163.2, 102},
        {4000, 1000, true, 200, 102},  // a very wide source: capped, cropped to fill
        {1600, 1000, false, 157, 98.125},
        {1000, 3000, false, 34, 102},  // a tall screenshot: fitted to 102 high
        {2880, 1800, false, 157, 98.125},
    };
    for (const auto& c : cases) {
        const Size size = DeleteConfirmationCandidate::previewSize(c.w, c.h, c.source);
        // Compared with a tiny tolerance because the scaled sizes come from floating-point
        // division.
        EXPECT_NEAR(size.width, c.width, 1e-9) << c.w << "x" << c.h << " source " << c.source;
        EXPECT_NEAR(size.height, c.height, 1e-9) << c.w << "x" << c.h << " source " << c.source;
    }
}

}  // namespace velra
