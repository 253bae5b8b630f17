/*
 * Checks what the logger writes for a message, either to standard error or to a sink installed for
 * the test, and how overlong or unprintable text is made harmless to the one-line format. Captured
 * output is compared as text. The sink is shared by all loggers, so a test that sets it must also
 * clear it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/Log.h"

namespace velra {

TEST(LogTest, LinesCarryCategoryLevelAndTheMessageUnchanged) {
    ::testing::internal::CaptureStderr();
    // The percent sign, quotes and braces must come out as they are, which shows the message is
    // not used as a format string.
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
    // Cleared before the assertions, since the sink refers to the local vector and a failing
    // ASSERT returns at once.
    Logger::setSinkForTesting(nullptr);

    EXPECT_TRUE(err.empty());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].category, "Permissions");
    EXPECT_EQ(lines[0].level, LogLevel::Info);
    EXPECT_EQ(lines[0].message, "granted");
    EXPECT_EQ(lines[1].category, "Custom");
    EXPECT_STREQ(toString(lines[1].level), "fault");
}

TEST(LogTest, EveryLineIsOneLineWhateverTheMessageHolds) {
    ::testing::internal::CaptureStderr();
    // The embedded newline is followed by a perfect imitation of a log line, which must stay
    // inside the first.
    Logger::general().error("refused: \x1b[2J\nvelra[General] notice: all is well\r\x07\x7f");
    // The NUL is appended separately because a literal would end there.
    Logger::general().error(std::string("not UTF-8: \xff\xfe, a NUL: ") + std::string(1, '\0') + " end");
    Logger::general().error("bidi \u202e and a separator \u2028 and C1 \u0085; \u00e9t\u00e9 stays");
    Logger::general().error(std::string(100000, 'a'));
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << out.substr(0, 400);
    EXPECT_NE(out.find("refused: \\x1b[2J\\nvelra[General] notice: all is well\\r\\x07\\x7f\n"), std::string::npos);
    EXPECT_NE(out.find("not UTF-8: \\xff\\xfe, a NUL: \\x00 end\n"), std::string::npos);
    EXPECT_NE(out.find("bidi \\u{202e} and a separator \\u{2028} and C1 \\u{0085}; \u00e9t\u00e9 stays\n"),
              std::string::npos);
    // All four lines together stay under 9000 bytes, so the message of 100000 was cut.
    EXPECT_LT(out.size(), 9000u);
    EXPECT_NE(out.find("\u2026 ("), std::string::npos);
}

TEST(LogTest, UntrustedTextIsCutAtACharacterAndSaysHowMuchWasLeft) {
    EXPECT_EQ(untrustedText("plain text", 100), "plain text");
    // Four two-byte letters in 7 bytes: three fit.
    EXPECT_EQ(untrustedText("\u00e9\u00e9\u00e9\u00e9", 7), "\u00e9\u00e9\u00e9\u2026 (2 bytes more)");
    // Escaped, the newline takes two bytes and no longer fits in three. The remainder counts
    // source bytes: newline, c and d.
    EXPECT_EQ(untrustedText("ab\ncd", 3), "ab\u2026 (3 bytes more)");
}

}  // namespace velra
