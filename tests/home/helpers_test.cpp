// The home's layout, design-size and text helpers, as tables.

#include "home/home_harness.h"

namespace velra::testing {

using HelpersTest = HomeTest;

// In every row the content height is the options height less 48 and the permission height is the
// options height plus 158: 470 gives 422 and 628. Returning from a presentation overrides the
// stage, so stage 0 then gives 332 as stage 4 does.
TEST_F(HelpersTest, HeightsByCaptionStageAndReturn) {
    const struct {
        int stage;
        bool returning;
        double options, content, permission;
    } cases[] = {
        {0, false, 470, 422, 628}, {2, false, 470, 422, 628}, {3, false, 418, 370, 576}, {4, false, 332, 284, 490},
        {7, false, 332, 284, 490}, {0, true, 332, 284, 490},  {3, true, 332, 284, 490},
    };
    for (const auto& c : cases) {
        home->captionStage = c.stage;
        home->isReturningFromPresentation = c.returning;
        EXPECT_EQ(home->optionsHomeHeight(), c.options) << c.stage << c.returning;
        EXPECT_EQ(home->optionsContentHeight(), c.content) << c.stage << c.returning;
        EXPECT_EQ(home->permissionSetupHomeHeight(), c.permission) << c.stage << c.returning;
    }
}

// The rows add a block to the options height of the stage: 154 for one, 261 for two or more. Stage
// 3 with two rows gives 418 + 261 = 679, exactly the ceiling; stage 0 would give 470 + 261 = 731
// and is held at 679. A count of -1 adds nothing.
TEST_F(HelpersTest, TrayHeightCountsAtMostTwoRowsAndStaysBelow679) {
    const struct {
        int stage;
        int rows;
        double height;
    } cases[] = {
        {4, 0, 332}, {4, 1, 486}, {4, 2, 593}, {4, 5, 593}, {3, 1, 572}, {3, 2, 679}, {0, 1, 624}, {0, 2, 679}, {0, -1, 470},
    };
    for (const auto& c : cases) {
        home->captionStage = c.stage;
        EXPECT_EQ(home->homeTrayHeight(c.rows), c.height) << c.stage << " " << c.rows;
    }
}

TEST_F(HelpersTest, HomeRecentsWaitForTheEntranceAndTheSetUp) {
    giveRecents(3);
    EXPECT_TRUE(home->homeRecentSessions().empty());  // entrance not done
    // The entrance is finished before the set-up is completed, so the next check shows that the
    // missing set-up alone keeps the list empty.
    restAfterEntrance(2);
    EXPECT_TRUE(home->homeRecentSessions().empty());  // set-up not completed
    completeSetUp();

    // Of the three sessions one shows at stage 2 and two from stage 3 on, or at stage 1 when
    // returning. The second row adds 261 - 154 = 107 to the block.
    const struct {
        int stage;
        bool returning;
        std::size_t rows;
        double block;
    } cases[] = {{2, false, 1, 154}, {3, false, 2, 261}, {4, false, 2, 261}, {1, true, 2, 261}};
    for (const auto& c : cases) {
        home->captionStage = c.stage;
        home->isReturningFromPresentation = c.returning;
        const auto rows = home->homeRecentSessions();
        ASSERT_EQ(rows.size(), c.rows) << c.stage;
        EXPECT_EQ(rows[0].title, "Session 1");
        EXPECT_EQ(home->homeRecentsBlockHeight(), c.block) << c.stage;
    }
}

TEST_F(HelpersTest, HomeRecentsAreTheSignedInAccountsOnly) {
    restAfterEntrance(3);
    completeSetUp();
    giveRecents(2);
    // A copy of the list is edited and assigned back. Its first entry belongs to another account
    // and its second to none, so only the appended one may come through.
    auto sessions = home->recents().recentSessions.get();
    sessions[0].ownerAccountID = "0B9E3C1D-7A2F-4E6B-9C8D-1F3A5B7C9D2E";
    sessions[1].ownerAccountID = std::nullopt;
    sessions.push_back(sessions[0]);
    sessions.back().ownerAccountID = kHomeAccount;
    sessions.back().title = "Mine";
    home->recents().recentSessions = sessions;
    ASSERT_EQ(home->homeRecentSessions().size(), 1u);
    EXPECT_EQ(home->homeRecentSessions()[0].title, "Mine");

    // A list loaded for another account shows nothing, as does no account at all.
    home->recents().loadedRecentAccountID = std::string("0B9E3C1D-7A2F-4E6B-9C8D-1F3A5B7C9D2E");
    EXPECT_TRUE(home->recents().accountRecentSessions().empty());
    // The matching list account is put back first, so the empty result below comes from the
    // missing active account alone.
    home->recents().loadedRecentAccountID = kHomeAccount;
    UserDefaults::standard().remove("velra.activeAccountID");
    EXPECT_TRUE(home->recents().accountRecentSessions().empty());
}

// While the set-up is incomplete the result is the smaller of the pane height and 422: 300 stays
// 300, 612 becomes 422. With entrance and set-up done it is the whole pane without recents, and
// 422 with them, even in a pane of 380. An argument takes the place of the published visible
// height.
TEST_F(HelpersTest, TopBlockHeight) {
    home->visibleHeight = 300;
    EXPECT_EQ(home->entranceMinimumHeight(), 300);  // set-up incomplete, entrance running: the smaller
    home->visibleHeight = 612;
    EXPECT_EQ(home->entranceMinimumHeight(), 422);
    home->hasCompletedOptionsEntrance = true;
    EXPECT_EQ(home->entranceMinimumHeight(), 422);
    home->permissionSetupCompleted = true;
    EXPECT_EQ(home->entranceMinimumHeight(), 612);  // no recents: the whole pane
    // A pane laid out at another height than the one published yet: that height counts.
    EXPECT_EQ(home->entranceMinimumHeight(380), 380);
    setPermissions(true, true);
    giveRecents(1);
    EXPECT_EQ(home->entranceMinimumHeight(), 422);
    EXPECT_EQ(home->entranceMinimumHeight(380), 422);
    home->permissionSetupCompleted = false;
    home->hasCompletedOptionsEntrance = false;
    EXPECT_EQ(home->entranceMinimumHeight(380), 380);
}

TEST_F(HelpersTest, GrowthShadeOnlyWhileTheWindowGrowsUnderTheTopBlock) {
    home->visibleHeight = 500;
    EXPECT_FALSE(home->showsGrowthShade());
    sizer.isResizing = true;
    sizer.isExpanding = true;
    EXPECT_TRUE(home->showsGrowthShade());  // 500 > 422, set-up incomplete

    // Each entry breaks one condition on a fresh home at height 500, so no change carries over to
    // the next. A height of exactly 422 is not enough for the shade, and a list progress of 0.001
    // already hides it.
    const std::vector<std::function<void(FreeHomeView&)>> hiders = {
        [](FreeHomeView& h) { h.isGreetingRetiring = true; },
        [](FreeHomeView& h) { h.isHomeSurfaceVisible = false; },
        [](FreeHomeView& h) { h.options().isShowingImageSelection = true; },
        [](FreeHomeView& h) { h.isShowingProfilePage = true; },
        [](FreeHomeView& h) { h.isProfilePageTransitioning = true; },
        [](FreeHomeView& h) { h.recents().isRecentSessionTransitioning = true; },
        [](FreeHomeView& h) { h.recents().selectedRecentSessionID = Uuid::generate(); },
        [](FreeHomeView& h) { h.recents().allRecentsListProgress = 0.001; },
        [](FreeHomeView& h) { h.visibleHeight = 422; },
        [](FreeHomeView& h) { h.permissionSetupCompleted = true; },  // and no recents
    };
    for (std::size_t i = 0; i < hiders.size(); ++i) {
        makeHome();
        home->visibleHeight = 500;
        hiders[i](*home);
        EXPECT_FALSE(home->showsGrowthShade()) << i;
    }
    makeHome();
    home->visibleHeight = 500;
    // The resize flag is left alone here: a resize that does not expand the window draws no shade.
    sizer.isExpanding = false;
    EXPECT_FALSE(home->showsGrowthShade());
}

TEST_F(HelpersTest, SourcePreviewFollowsTheChosenSource) {
    EXPECT_FALSE(home->options().currentSourcePreviewImage());
    chooseFigma();
    EXPECT_EQ(home->options().currentSourcePreviewImage(),
              home->options().selectedFigmaPrototype.get()->thumbnailImage);
    chooseWebsite();
    EXPECT_EQ(home->options().currentSourcePreviewImage(), home->options().selectedURL.get()->websitePreviewImage);
    chooseImage();
    EXPECT_EQ(home->options().currentSourcePreviewImage(), home->options().selectedImage.get()->image);
}

// Sizes are rounded to whole numbers and exist only when both fields parse as finite positive
// numbers. A leading space is refused, a plus sign or an exponent accepted. Product mode needs the
// full size; website mode needs just the width, so 390 passes with an empty or negative height.
TEST_F(HelpersTest, DesignSize) {
    const struct {
        const char* width;
        const char* height;
        std::optional<std::pair<double, double>> size;
        bool usableAsProduct, usableAsWebsite;
    } cases[] = {
        {"1439.6", "900.4", std::pair{1440.0, 900.0}, true, true},
        {"390", "", std::nullopt, false, true},
        {"0", "800", std::nullopt, false, false},
        {"abc", "800", std::nullopt, false, false},
        {"390", "-1", std::nullopt, false, true},
        {" 390", "844", std::nullopt, false, false},
        {"+390", "844", std::pair{390.0, 844.0}, true, true},
        {"1e3", "5e2", std::pair{1000.0, 500.0}, true, true},
        {"inf", "844", std::nullopt, false, false},
        {"nan", "844", std::nullopt, false, false},
    };
    // A prototype must be chosen first: without one the size counts as usable whatever the fields
    // hold, and the rows expecting false would fail.
    chooseFigma();
    for (const auto& c : cases) {
        home->options().designWidthText = std::string(c.width);
        home->options().designHeightText = std::string(c.height);
        EXPECT_EQ(home->options().figmaDesignSize(), c.size) << c.width << " x " << c.height;
        home->options().figmaPrototypeMode = FigmaPrototypeMode::product;
        EXPECT_EQ(home->options().isDesignSizeUsable(), c.usableAsProduct) << c.width << " x " << c.height;
        home->options().figmaPrototypeMode = FigmaPrototypeMode::website;
        EXPECT_EQ(home->options().isDesignSizeUsable(), c.usableAsWebsite) << c.width << " x " << c.height;
    }
    // Without a prototype any design size is fine.
    home->options().selectedFigmaPrototype = std::nullopt;
    home->options().designWidthText = std::string("");
    EXPECT_TRUE(home->options().isDesignSizeUsable());
}

// Morning starts at 5, afternoon at 12 and evening at 17, lasting past midnight through 4. The
// name is trimmed and cut to its first word; a blank one drops the comma as well.
TEST_F(HelpersTest, Greeting) {
    const struct {
        int hour;
        const char* name;
        const char* greeting;
    } cases[] = {
        {4, "Ada", "Good evening, Ada."},       {5, "Ada", "Good morning, Ada."},
        {11, "Ada", "Good morning, Ada."},      {12, "Ada", "Good afternoon, Ada."},
        {16, "Ada", "Good afternoon, Ada."},    {17, "Ada", "Good evening, Ada."},
        {0, "  Ada Lovelace \n", "Good evening, Ada."}, {9, "", "Good morning."},
        {9, "   ", "Good morning."},
    };
    for (const auto& c : cases) {
        hour = c.hour;
        sequence.userName = std::string(c.name);
        EXPECT_EQ(home->greetingText(), c.greeting) << c.hour << " '" << c.name << "'";
    }
}

}  // namespace velra::testing
