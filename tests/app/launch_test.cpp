#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "app/Launch.h"
#include "core/UserDefaults.h"
#include "support/TestEnvironment.h"

namespace velra {

TEST(Launch, OnlyTheLoneExactOptionSelectsPermissionStatusMode) {
    struct Case {
        std::vector<std::string> args;
        bool statusMode;
    };
    const Case cases[] = {
        {{"--velra-permission-status"}, true},
        {{}, false},
        {{"--velra-permission-status", "--velra-permission-status"}, false},
        {{"--velra-permission-status", "x"}, false},
        {{"--Velra-Permission-Status"}, false},
        {{"--velra-permission-status "}, false},
        {{"-velra-permission-status"}, false},
        {{"com.lomex.velra://login-callback?code=1"}, false},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += "[" + a + "]";
        EXPECT_EQ(isPermissionStatusInvocation(c.args), c.statusMode) << joined;
    }
}

TEST(Launch, SeedsDuplicateRecommendationEligibilityOnlyWhenAbsent) {
    struct Case {
        std::optional<nlohmann::json> account;
        std::optional<nlohmann::json> existing;
        std::optional<nlohmann::json> expected;  // value under the account's key afterwards
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {"ABC", std::nullopt, false},
        {"ABC", true, true},
        {"ABC", "kept", "kept"},
        {"ABC", 0, 0},
        {42, std::nullopt, std::nullopt},  // an account id that is not text is no account
    };
    int n = 0;
    for (const auto& c : cases) {
        UserDefaults d(velra::testing::testHome() / ("seed-" + std::to_string(n++) + ".json"));
        if (c.account) d.set("velra.activeAccountID", *c.account);
        if (c.existing) d.set("velra.duplicateRecommendation.eligible.ABC", *c.existing);
        seedDuplicateRecommendationEligibility(d);
        EXPECT_EQ(d.object("velra.duplicateRecommendation.eligible.ABC"), c.expected);
    }
}

TEST(Launch, NoAccountWritesNothing) {
    auto& d = UserDefaults::standard();
    seedDuplicateRecommendationEligibility(d);
    d.flush();
    EXPECT_FALSE(std::filesystem::exists(d.file()));
}

TEST(Launch, MainWindowStartsAt232ForAFirstRunAnd260AfterTheHome) {
    EXPECT_EQ(AppDelegate::initialWindowHeight(false), 232);
    EXPECT_EQ(AppDelegate::initialWindowHeight(true), 260);
    EXPECT_EQ(AppDelegate::kMainWindowWidth, 420);
}

}  // namespace velra
