#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/Files.h"
#include "core/UserDefaults.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using namespace velra;
using velra::testing::testHome;

namespace {
fs::path defaultsFile() { return testHome() / ".config" / "velra" / "defaults.json"; }
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}
}  // namespace

TEST(UserDefaultsTest, StandardLivesInTheConfigHomeAndIsReadAgainAfterReset) {
    EXPECT_EQ(UserDefaults::standard().file(), defaultsFile());
    EXPECT_EQ(&UserDefaults::standard(), &UserDefaults::standard());

    UserDefaults::standard().setBool("hasSeenOnboarding", true);
    fs::path other = testHome() / "other-config";
    setenv("XDG_CONFIG_HOME", other.c_str(), 1);
    EXPECT_EQ(UserDefaults::standard().file(), defaultsFile());  // still the shared store
    UserDefaults::resetStandardForTesting();
    EXPECT_EQ(UserDefaults::standard().file(), other / "velra" / "defaults.json");
    EXPECT_FALSE(UserDefaults::standard().hasObject("hasSeenOnboarding"));
}

TEST(UserDefaultsTest, AbsentIsDistinctFromFalseAndZero) {
    auto& d = UserDefaults::standard();
    EXPECT_FALSE(d.hasObject("flag"));
    EXPECT_EQ(d.boolValue("flag"), std::nullopt);
    EXPECT_FALSE(d.boolForKey("flag"));

    d.setBool("flag", false);
    d.setInteger("count", 0);
    d.setString("name", "");
    EXPECT_TRUE(d.hasObject("flag"));
    EXPECT_EQ(d.boolValue("flag"), false);
    EXPECT_EQ(d.integerValue("count"), 0);
    EXPECT_EQ(d.stringValue("name"), "");

    d.remove("flag");
    EXPECT_FALSE(d.hasObject("flag"));
    d.set("count", nullptr);  // null means "no object", not a stored null
    EXPECT_FALSE(d.hasObject("count"));

    UserDefaults reread(defaultsFile());
    EXPECT_FALSE(reread.hasObject("flag"));
    EXPECT_FALSE(reread.hasObject("count"));
    EXPECT_EQ(reread.stringValue("name"), "");
}

TEST(UserDefaultsTest, TypedReadsAreStrictAndSurviveAReload) {
    auto& d = UserDefaults::standard();
    d.setBool("b", true);
    d.setInteger("i", -9007199254740993LL);  // beyond a double's exact range
    d.setDouble("d", 0.25);
    d.setDouble("whole", 3.0);
    d.setString("s", "Grüße \"quoted\"");
    d.set("obj", nlohmann::json{{"x", 1}});

    UserDefaults r(defaultsFile());
    EXPECT_EQ(r.boolValue("b"), true);
    EXPECT_EQ(r.integerValue("i"), -9007199254740993LL);
    EXPECT_EQ(r.doubleValue("d"), 0.25);
    EXPECT_EQ(r.doubleValue("whole"), 3.0);
    EXPECT_EQ(r.doubleValue("i"), static_cast<double>(-9007199254740993LL));  // any number reads as double
    EXPECT_EQ(r.stringValue("s"), "Grüße \"quoted\"");
    EXPECT_EQ(r.object("obj"), (nlohmann::json{{"x", 1}}));

    // Another type never passes for the asked one.
    EXPECT_EQ(r.boolValue("i"), std::nullopt);
    EXPECT_EQ(r.integerValue("b"), std::nullopt);
    EXPECT_EQ(r.integerValue("d"), std::nullopt);
    EXPECT_EQ(r.stringValue("i"), std::nullopt);
    EXPECT_EQ(r.doubleValue("s"), std::nullopt);
}

TEST(UserDefaultsTest, EveryChangeIsWrittenWithOwnerOnlyMode) {
    auto& d = UserDefaults::standard();
    EXPECT_FALSE(fs::exists(defaultsFile()));  // reading alone writes nothing
    d.setString("token", "secret");
    ASSERT_TRUE(fs::exists(defaultsFile()));
    EXPECT_EQ(modeOf(defaultsFile()), 0600u);
    EXPECT_TRUE(d.lastError().empty());
    auto json = nlohmann::json::parse(*files::readText(defaultsFile()));
    EXPECT_EQ(json, (nlohmann::json{{"token", "secret"}}));

    d.setInteger("n", 2);
    EXPECT_EQ(nlohmann::json::parse(*files::readText(defaultsFile()))["n"], 2);
    // Only the file itself remains in the folder: no temporary files.
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(defaultsFile().parent_path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(UserDefaultsTest, ACorruptFileReadsAsEmptyAndIsOnlyReplacedByTheNextWrite) {
    for (const char* damaged : {"{\"a\": tru", "[1, 2]", "", "\"just a string\""}) {
        fs::create_directories(defaultsFile().parent_path());
        ASSERT_TRUE(files::writeAtomically(defaultsFile(), std::string_view(damaged), 0600));
        UserDefaults::resetStandardForTesting();
        auto& d = UserDefaults::standard();
        EXPECT_FALSE(d.hasObject("a")) << damaged;
        EXPECT_EQ(files::readText(defaultsFile()), damaged) << "left untouched by reading";

        d.remove("missing");  // not a change: still untouched
        EXPECT_EQ(files::readText(defaultsFile()), damaged);

        d.setBool("a", true);
        auto text = files::readText(defaultsFile());
        ASSERT_TRUE(text);
        EXPECT_EQ(nlohmann::json::parse(*text), (nlohmann::json{{"a", true}})) << damaged;
        EXPECT_EQ(modeOf(defaultsFile()), 0600u);
    }
}

TEST(UserDefaultsTest, AFailedWriteIsReportedAndKeepsTheValueInMemory) {
    // The config "folder" is a file, so the store cannot be written.
    ASSERT_TRUE(files::writeAtomically(testHome() / ".config" / "velra", std::string_view("not a folder")));
    auto& d = UserDefaults::standard();
    d.setBool("flag", true);
    EXPECT_FALSE(d.lastError().empty());
    EXPECT_EQ(d.boolValue("flag"), true);
}
