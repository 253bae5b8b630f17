#include <gtest/gtest.h>

#include "core/Log.h"

namespace velra {

TEST(LogTest, LinesCarryCategoryLevelAndTheMessageUnchanged) {
    ::testing::internal::CaptureStderr();
    Logger::capture().error("Capture failed: 100% of \"display\" {0}");
    Logger::general().notice("");
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "velra[Capture] error: Capture failed: 100% of \"display\" {0}\nvelra[General] notice: \n");
}

TEST(LogTest, TheTestSinkReceivesLinesInsteadOfStandardError) {
    struct Line {
        std::string category;
        LogLevel level;
        std::string message;
    };
    std::vector<Line> lines;
    Logger::setSinkForTesting([&](const std::string& c, LogLevel l, const std::string& m) { lines.push_back({c, l, m}); });
    ::testing::internal::CaptureStderr();
    Logger::permissions().info("granted");
    Logger("Custom").fault("boom");
    std::string err = ::testing::internal::GetCapturedStderr();
    Logger::setSinkForTesting(nullptr);

    EXPECT_TRUE(err.empty());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].category, "Permissions");
    EXPECT_EQ(lines[0].level, LogLevel::Info);
    EXPECT_EQ(lines[0].message, "granted");
    EXPECT_EQ(lines[1].category, "Custom");
    EXPECT_STREQ(toString(lines[1].level), "fault");
}

}  // namespace velra
