/*
 * Checks the decisions made at launch as plain functions, with no window or display opened:
 * whether the arguments ask for the permission status mode, what is seeded into the defaults, the
 * main window's starting size and the renderer to prefer. Most tests walk a table of inputs and
 * expected results. The seeding tests work on real defaults files under the test home.
 */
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
    // The match is on the whole argument list: a repeat, an extra argument, other capitals, a
    // trailing space or a single dash each turn the mode off.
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
        // Brackets make a trailing space or a split between arguments visible in the failure
        // message.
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
    // Presence decides, not truth or type: a stored 0 stays 0 and "kept" stays text, while an
    // absent value becomes false.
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
        // A separate file for each case, so that no seeded value carries over to the next.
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
    // Flushed first, so a pending write would show up as a file.
    d.flush();
    EXPECT_FALSE(std::filesystem::exists(d.file()));
}

TEST(Launch, MainWindowStartsAt232ForAFirstRunAnd260AfterTheHome) {
    EXPECT_EQ(AppDelegate::initialWindowHeight(false), 232);
    EXPECT_EQ(AppDelegate::initialWindowHeight(true), 260);
    EXPECT_EQ(AppDelegate::kMainWindowWidth, 420);
}

TEST(Launch, SoftwareOrMissingGLDrawsWithCairo) {
    struct Case {
        std::optional<std::string> glRenderer;
        std::optional<std::string> expected;
    };
    // Matching "llvm" alone would be too broad: the Radeon's name contains "LLVM 15.0.6" yet
    // expects no override.
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "cairo"},
        {"Mesa softpipe", "cairo"},
        {"Software Rasterizer", "cairo"},
        {"LLVMPIPE", "cairo"},
        {std::nullopt, "cairo"},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", std::nullopt},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", std::nullopt},
        {"NVIDIA GeForce GTX 1050/PCIe/SSE2", std::nullopt},
        {"virgl (Intel UHD)", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(preferredRenderer(c.glRenderer), c.expected) << c.glRenderer.value_or("(no GL)");
}

}  // namespace velra
