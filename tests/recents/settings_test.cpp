// The recents settings sheet's decisions: stepping the period, Apply (save, store, purge, close),
// Close, and the folder button, with its services recorded.
#include <gtest/gtest.h>

#include <vector>

#include "recents/RecentsSettingsModel.h"
#include "ui/WindowSizeManager.h"

namespace velra {

using Period = RecentRetentionPeriod;
namespace fs = std::filesystem;

namespace {

// Keeps each height with its duration and insists on the curve flag for every resize. The
// completion callback is never called, so closing must not depend on it.
struct RecordingSizer : MainWindowSizer {
    std::vector<std::pair<double, std::optional<double>>> resizes;
    void resizeToHeight(double height, std::optional<double> duration, bool curve, std::function<void()>) override {
        EXPECT_TRUE(curve);
        resizes.emplace_back(height, duration);
    }
};

// Starts with an open sheet whose draft equals the saved period. Members are initialised in
// declaration order, so the model stays after the observables and the sizer it is built from.
struct SettingsTest : ::testing::Test {
    Observable<bool> presented{true};
    Observable<Period> saved{Period::thirtyDays};
    Observable<Period> draft{Period::thirtyDays};
    RecordingSizer sizer;
    std::vector<int> stored, purged;
    std::vector<fs::path> revealed;
    std::optional<fs::path> root = fs::path("/home/u/Pictures/My Velra Shots");
    RecentsSettingsModel settings{presented, saved, draft, services()};

    // The callbacks read the fixture when they are called, not when they are made, so a test can
    // change the root between two calls.
    RecentsSettingsModel::Services services() {
        RecentsSettingsModel::Services s;
        s.storeRetentionDays = [this](int d) { stored.push_back(d); };
        s.purgeExpiredSessionFolders = [this](int d) { purged.push_back(d); };
        // Answers at once, so tests can check the result on the next line without running a main
        // loop.
        s.prepareRootFolder = [this](auto done) { done(root); };
        s.revealInFinder = [this](const fs::path& p) { revealed.push_back(p); };
        s.sizer = &sizer;
        return s;
    }
};

}  // namespace

TEST_F(SettingsTest, ChevronsStepThroughThePeriodsAndStopAtTheEnds) {
    struct Case {
        Period draft;
        bool left, right;
        const char* label;
    };
    // The rows follow the chevrons' order from left to right: only the first has no left step and
    // only the last no right step.
    const Case cases[] = {{Period::thirtyDays, false, true, "30 Days"},
                          {Period::tenDays, true, true, "10 Days"},
                          {Period::untilDeleted, true, false, "Till I Delete"}};
    for (const auto& c : cases) {
        draft = c.draft;
        EXPECT_EQ(settings.canStep(-1), c.left) << c.label;
        EXPECT_EQ(settings.canStep(+1), c.right) << c.label;
        EXPECT_EQ(RecentsSettingsModel::label(c.draft), c.label);
    }

    draft = Period::thirtyDays;
    settings.step(-1);
    EXPECT_EQ(draft.get(), Period::thirtyDays) << "nothing at the left end";
    settings.step(+1);
    EXPECT_EQ(draft.get(), Period::tenDays);
    EXPECT_EQ(settings.retentionTransitionDirection(), 1) << "enters from below";
    // From ten days the first step reaches the last period and the second is ignored, so the draft
    // stays there.
    settings.step(+1);
    settings.step(+1);
    EXPECT_EQ(draft.get(), Period::untilDeleted);
    settings.step(-1);
    EXPECT_EQ(draft.get(), Period::tenDays);
    EXPECT_EQ(settings.retentionTransitionDirection(), -1) << "enters from above";
    EXPECT_EQ(saved.get(), Period::thirtyDays) << "stepping never saves";
    EXPECT_TRUE(stored.empty());
}

TEST_F(SettingsTest, ApplyOnlyWhenTheDraftDiffers) {
    EXPECT_FALSE(settings.canApply());
    // Called directly, without a button that could be disabled, so the model itself has to refuse.
    settings.apply();
    EXPECT_TRUE(presented.get()) << "a disabled Apply does nothing";
    EXPECT_TRUE(stored.empty());
    settings.step(+1);
    EXPECT_TRUE(settings.canApply());
    settings.step(-1);
    EXPECT_FALSE(settings.canApply()) << "back on the saved period it dims again";
}

TEST_F(SettingsTest, ApplyStoresPurgesResizesAndCloses) {
    struct Case {
        Period to;
        int days;
        std::vector<int> purges;
    };
    // Each row's period differs from the one saved just before it (30 to 10, to until deleted, to
    // 30), since Apply ignores an unchanged draft. Keep that when adding rows. Until deleted is
    // stored as 0 days and must start no purge at all, not one with a limit of 0.
    const Case cases[] = {{Period::tenDays, 10, {10}}, {Period::untilDeleted, 0, {}}, {Period::thirtyDays, 30, {30}}};
    for (const auto& c : cases) {
        stored.clear();
        purged.clear();
        sizer.resizes.clear();
        // The previous round's Apply closed the sheet, so it is opened again.
        presented = true;
        draft = c.to;
        settings.apply();
        EXPECT_EQ(saved.get(), c.to);
        EXPECT_EQ(stored, std::vector<int>{c.days});
        EXPECT_EQ(purged, c.purges);
        ASSERT_EQ(sizer.resizes.size(), 1u);
        EXPECT_EQ(sizer.resizes[0].first, 616);
        // The duration is optional; comparing it with a number also fails when none was passed.
        EXPECT_EQ(sizer.resizes[0].second, 0.82);
        EXPECT_FALSE(presented.get());
    }
}

// Closing drops the changed draft: nothing is saved, stored or purged, yet the window is still
// resized once, as after Apply.
TEST_F(SettingsTest, CloseKeepsTheSavedPeriod) {
    draft = Period::untilDeleted;
    settings.close();
    EXPECT_FALSE(presented.get());
    EXPECT_EQ(saved.get(), Period::thirtyDays);
    EXPECT_TRUE(stored.empty());
    EXPECT_TRUE(purged.empty());
    ASSERT_EQ(sizer.resizes.size(), 1u);
    EXPECT_EQ(sizer.resizes[0].first, 616);
}

// The draft is changed first to show that opening the folder neither applies nor resets it.
TEST_F(SettingsTest, FolderButtonRevealsThePreparedRootAndLeavesTheSheetOpen) {
    draft = Period::tenDays;
    settings.openShotsFolder();
    EXPECT_EQ(revealed, std::vector<fs::path>{*root});
    EXPECT_TRUE(presented.get());
    EXPECT_EQ(draft.get(), Period::tenDays);
    EXPECT_TRUE(sizer.resizes.empty());

    root.reset();  // the root cannot be made
    // Without a root nothing more is revealed, so the count stays at the one from the first call.
    settings.openShotsFolder();
    EXPECT_EQ(revealed.size(), 1u);
}

}  // namespace velra
