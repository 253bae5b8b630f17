// Log out and account deletion: each outcome's message, the exact change to the defaults file,
// the files that go to the Trash, and the relaunch script's arguments (seen by a stand-in shell).
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "AccountTestSupport.h"
#include "account/AccountActions.h"
#include "capture/PermissionRelaunch.h"
#include "core/AccountFolders.h"
#include "core/Log.h"
#include "core/Text.h"

namespace velra {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The letters matter: the lower-case row of the first table needs an id that changes when
// lowercased, which the digits-only id below would not.
const std::string kID = "6F1C2B4A-1D2E-4F00-8A00-00000000ABCD";
const std::string kOtherID = "11111111-2222-4333-8444-555555555555";

// Scripted answers of the backend client.
struct FakeClient : AccountActionsClient {
    // As they stand, the answers describe a deletion that goes through. A test alters them before
    // it runs the action: no value here means no session, no value in the reply means the function
    // failed, and a reply holding false means it answered without confirming.
    std::optional<std::string> sessionUser = kID;
    std::optional<VelraDeleteAccountResponse> reply = VelraDeleteAccountResponse{true};
    // The order is kept and tests compare the whole list, so an extra, missing or reordered call
    // fails as well.
    std::vector<std::string> calls;

    // Like the other two, it answers before it returns, so what the action does next already runs
    // inside this call.
    void currentSessionUserID(std::function<void(std::optional<std::string>)> done) override {
        calls.push_back("session");
        done(sessionUser);
    }
    void signOut(std::function<void()> done) override {
        calls.push_back("signOut");
        done();
    }
    void deleteAccount(std::function<void(std::optional<VelraDeleteAccountResponse>)> done) override {
        calls.push_back("delete");
        done(reply);
    }
};

// Keys added, removed or changed between two defaults files, as "+key", "-key", "~key".
std::set<std::string> diff(const json& before, const json& after) {
    // A set, so the order of keys in the files does not count. With before {a:1, b:2} and after
    // {a:3, c:4} the result is "~a", "-b" and "+c".
    std::set<std::string> out;
    for (auto& [key, value] : before.items()) {
        // Absence is ruled out before the value is read: a constant json object must not be
        // indexed by a key it lacks.
        if (!after.contains(key)) out.insert("-" + key);
        else if (after[key] != value) out.insert("~" + key);
    }
    for (auto& [key, value] : after.items())
        if (!before.contains(key)) out.insert("+" + key);
    return out;
}

class AccountActionsTest : public ::testing::Test {
protected:
    fs::path shellRecord;
    fs::path profileImage;
    fs::path recents;
    // Counts calls of the callback handed to the action as its way to end the application, so the
    // test process itself lives on.
    int terminations = 0;
    std::vector<std::string> logLines;
    // Holds the folders SetUp had to create itself, so that TearDown removes those and leaves
    // alone one that was already there.
    std::vector<fs::path> borrowedFolders;

    void SetUp() override {
        // GIO keeps the home and data folders it saw first in this process, which may be an
        // earlier test's, gone by now: the Trash works only while they are there.
        for (const fs::path& dir : {fs::path(g_get_home_dir()), fs::path(g_get_user_data_dir()).parent_path().parent_path()})
            if (!fs::exists(dir)) {
                fs::create_directories(dir);
                // The data folder is checked two levels up: for a home/.local/share that is the
                // home itself. If the first round has just created that same folder, the second
                // finds it and does not list it twice.
                borrowedFolders.push_back(dir);
            }
        // Comes after the loop: made earlier, it would bring its parents into being, and they
        // would no longer be noticed as borrowed.
        fs::create_directories(g_get_user_data_dir());
        std::error_code ec;
        // Leftovers would take the plain names: a second profile-1.png is stored in the Trash
        // under another name, and trashed() looks for the exact one. With the error code, a Trash
        // that does not exist yet is no failure.
        fs::remove_all(trashDir(), ec);
        // The stand-in shell writes down how it was started.
        const fs::path shell = testing::testHome() / "stand-in-sh";
        shellRecord = testing::testHome() / "shell-arguments";
        {
            // The inner scope closes the stream before anything runs the script: its text is then
            // on disk, and a file still open for writing cannot be executed.
            std::ofstream script(shell);
            // Writes one argument to a line, into a .tmp file that is then renamed. The record
            // therefore appears complete or not at all, which matters because relaunchArguments()
            // reads it as soon as it exists.
            script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << shellRecord.string()
                   << ".tmp' && mv '" << shellRecord.string() << ".tmp' '" << shellRecord.string() << "'\n";
        }
        // A file made by a stream has no execute permission, and the relaunch starts this one as a
        // program.
        fs::permissions(shell, fs::perms::owner_all);
        setRelaunchShellForTesting(shell.string());
        setRelaunchExecutableForTesting("/opt/velra/velra");
        Logger::setSinkForTesting([this](const std::string&, LogLevel, const std::string& m) { logLines.push_back(m); });

        auto& d = UserDefaults::standard();
        d.setBool("velra.didEnterHome", true);
        d.setString("velra.activeAccountID", kID);
        d.setString("velra.homeUserName", "Mia Wong");
        d.setString("velra.accountName." + kID, "Mia Wong");
        // This key, the duplicate recommendation, the permission setup and the other account's
        // name are in no expected difference below. They are here to show that neither a deletion
        // nor a log out touches them.
        d.setBool("velra.accountHasSignedIn." + kID, true);
        d.setDate("velra.accountCreationDate." + kID, 1.8e9);
        profileImage = profileImageFolder() / "profile-1.png";
        fs::create_directories(profileImage.parent_path());
        std::ofstream(profileImage) << "png";
        // The image lies inside the profile image folder, which is what lets a deletion trash it;
        // a later case points this key elsewhere.
        d.setString("velra.profileImageOverride." + kID, profileImage.string());
        d.setString("velra.providerProfileImage." + kID, "https://example.com/a.png");
        d.setBool("velra.duplicateRecommendation.eligible." + kID, false);
        d.setBool("velra.permissionSetupCompleted", true);
        d.setString("velra.accountName." + kOtherID, "Someone else");
        recents = accountFolder(kID) / "RecentSessions" / "sessions.json";
        fs::create_directories(recents.parent_path());
        std::ofstream(recents) << "[]";
    }
    // Also called by hand between the cases of a table, with SetUp after it, so it must leave a
    // state from which SetUp can begin again.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(trashDir(), ec);
        for (const auto& dir : borrowedFolders) fs::remove_all(dir, ec);
        // Without this, a second TearDown on the same fixture would go by the earlier round's list
        // too.
        borrowedFolders.clear();
        setRelaunchShellForTesting(std::nullopt);
        setRelaunchExecutableForTesting(std::nullopt);
        // The sink holds a pointer to this fixture and must not outlive it.
        Logger::setSinkForTesting(nullptr);
    }

    // Reads the file after a flush, not the values in memory. An empty or unreadable file makes
    // the parse throw, so it cannot pass for empty settings.
    static json defaults() { return json::parse(testing::defaultsFileText()); }

    // Runs the action to its end; the message it reported.
    std::optional<std::string> run(ProfileDangerAction action, AccountActionsClient& client) {
        // Two levels: the outer one is empty until the action answers, the inner one is empty when
        // it ended without a message.
        std::optional<std::optional<std::string>> result;
        performAccountAction(action, client, [this] { ++terminations; }, [&](std::optional<std::string> e) {
            result = std::move(e);
        }).detach();
        // The action runs on by itself after detach and writes into a local through a reference,
        // so its answer is awaited before returning.
        EXPECT_TRUE(testing::pumpUntil([&] { return result.has_value(); }));
        // A timeout gives a text, since an empty value would read as success.
        return result.value_or(std::string("no answer"));
    }

    std::optional<std::vector<std::string>> relaunchArguments() {
        // The shell is a process of its own, so its record may come after the action's answer. If
        // none comes within the wait, the empty result differs from the expected arguments.
        testing::pumpUntil([&] { return fs::exists(shellRecord); }, nullptr, 5);
        auto text = files::readText(shellRecord);
        if (!text) return std::nullopt;
        std::vector<std::string> lines;
        std::istringstream in(*text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    static std::vector<std::string> expectedRelaunch() {
        // After "-c" and the script, a shell takes the next word as $0, so the process id becomes
        // $1 and the executable $2. The script has to be a single line to match, as the record is
        // split at line ends.
        return {"-c", kRelaunchWhenGoneScript, "velra-account-relaunch", std::to_string(getpid()), "/opt/velra/velra"};
    }
    static fs::path trashDir() { return fs::path(g_get_user_data_dir()) / "Trash"; }
    static fs::path trashed(const std::string& name) { return trashDir() / "files" / name; }
};

TEST_F(AccountActionsTest, DeletionThatFailsBeforeTheBackendConfirmedChangesNothing) {
    // The rows follow the action's own order: the session is asked for first, its user is then
    // compared with the active id, exactly and by case, and the backend's delete is called once
    // they match.
    struct Case {
        const char* name;
        std::function<void(FakeClient&)> arrange;
        std::string message;
        std::vector<std::string> calls;
    } cases[] = {
        {"no current session", [](FakeClient& c) { c.sessionUser.reset(); }, kAccountDeletionFailedMessage, {"session"}},
        {"no active account", [](FakeClient&) { UserDefaults::standard().remove("velra.activeAccountID"); },
         kSignInAgainBeforeDeletionMessage, {"session"}},
        {"another account", [](FakeClient& c) { c.sessionUser = kOtherID; }, kSignInAgainBeforeDeletionMessage,
         {"session"}},
        {"active id in lower case",
         [](FakeClient&) { UserDefaults::standard().setString("velra.activeAccountID", text::lowercased(kID)); },
         kSignInAgainBeforeDeletionMessage, {"session"}},
        {"function failed", [](FakeClient& c) { c.reply.reset(); }, kAccountDeletionFailedMessage,
         {"session", "delete"}},
        {"deleted false", [](FakeClient& c) { c.reply = VelraDeleteAccountResponse{false}; },
         kAccountDeletionUnconfirmedMessage, {"session", "delete"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClient client;
        c.arrange(client);
        // Taken after the case is arranged, so that an active id removed or lowercased by the
        // arrangement does not count as the action's change.
        const json before = defaults();
        EXPECT_EQ(run(ProfileDangerAction::deleteAccount, client), c.message);
        EXPECT_EQ(client.calls, c.calls);
        EXPECT_EQ(diff(before, defaults()), std::set<std::string>{});
        EXPECT_TRUE(fs::exists(profileImage));
        EXPECT_TRUE(fs::exists(recents));
        EXPECT_EQ(terminations, 0);
        // Two of the cases alter the active id; the next one needs it back to get past the
        // comparison.
        UserDefaults::standard().setString("velra.activeAccountID", kID);
    }
    EXPECT_FALSE(fs::exists(shellRecord));
}

TEST_F(AccountActionsTest, ConfirmedDeletionRemovesTheAccountsRecordsAndFilesThenRelaunches) {
    FakeClient client;
    const json before = defaults();
    EXPECT_EQ(run(ProfileDangerAction::deleteAccount, client), std::nullopt);
    // The sign-out comes after the confirmed deletion.
    EXPECT_EQ(client.calls, (std::vector<std::string>{"session", "delete", "signOut"}));
    // The flag for having entered the home is changed, not removed: it stays in the file as false,
    // while the others go.
    EXPECT_EQ(diff(before, defaults()),
              (std::set<std::string>{"~velra.didEnterHome", "-velra.activeAccountID", "-velra.homeUserName",
                                     "-velra.profileImageOverride." + kID, "-velra.providerProfileImage." + kID,
                                     "-velra.accountName." + kID, "-velra.accountCreationDate." + kID}));
    EXPECT_EQ(UserDefaults::standard().boolValue("velra.didEnterHome"), false);
    EXPECT_FALSE(fs::exists(profileImage));
    EXPECT_TRUE(fs::exists(trashed("profile-1.png")));
    EXPECT_FALSE(fs::exists(accountFolder(kID)));
    // The account's folder is moved whole, under its own name, so its contents keep their places
    // inside it.
    EXPECT_TRUE(fs::exists(trashed(kID) / "RecentSessions" / "sessions.json"));
    EXPECT_TRUE(logLines.empty());
    EXPECT_EQ(relaunchArguments(), expectedRelaunch());
    EXPECT_EQ(terminations, 1);
}

TEST_F(AccountActionsTest, LogOutClearsOnlyTheSignedInStateAndRelaunches) {
    FakeClient client;
    const json before = defaults();
    EXPECT_EQ(run(ProfileDangerAction::logOut, client), std::nullopt);
    // No "session" here: unlike a deletion, a log out does not ask whose session it is.
    EXPECT_EQ(client.calls, (std::vector<std::string>{"signOut"}));
    EXPECT_EQ(diff(before, defaults()),
              (std::set<std::string>{"~velra.didEnterHome", "-velra.activeAccountID", "-velra.homeUserName"}));
    EXPECT_TRUE(fs::exists(profileImage));
    EXPECT_TRUE(fs::exists(recents));
    EXPECT_EQ(relaunchArguments(), expectedRelaunch());
    EXPECT_EQ(terminations, 1);
}

TEST_F(AccountActionsTest, LocalRemovalLeavesWhatIsNotItsOwnAndGoesOnAfterTrashFailures) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::set<std::string> removedKeys;  // besides the signed-in state
        // What should have left its place because of the action. A folder that was never there
        // counts as false.
        bool imageTrashed, folderTrashed;
        std::vector<std::string> log;
    } cases[] = {
        {"an id that is no UUID",
         [] { UserDefaults::standard().setString("velra.activeAccountID", "not-a-uuid"); },
         {}, false, false, {}},
        {"an image outside the profile folder",
         [this] {
             const fs::path outside = testing::testHome() / "Pictures" / "me.png";
             std::ofstream(outside) << "png";
             UserDefaults::standard().setString("velra.profileImageOverride." + kID, outside.string());
             // The shared check below looks at this path, so it now asks whether the outside image
             // is still there.
             profileImage = outside;
         },
         {"-velra.profileImageOverride." + kID, "-velra.providerProfileImage." + kID, "-velra.accountName." + kID,
          "-velra.accountCreationDate." + kID},
         false, true, {}},
        {"no account folder", [this] { fs::remove_all(accountFolder(kID)); },
         {"-velra.profileImageOverride." + kID, "-velra.providerProfileImage." + kID, "-velra.accountName." + kID,
          "-velra.accountCreationDate." + kID},
         true, false, {}},
        {"no Trash to take them",
         [] {
             // A file where the Trash folder would be: nothing can be moved there.
             std::ofstream(trashDir()) << "x";
         },
         {"-velra.profileImageOverride." + kID, "-velra.providerProfileImage." + kID, "-velra.accountName." + kID,
          "-velra.accountCreationDate." + kID},
         false, false, {"Velra could not trash deleted account metadata: "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        FakeClient client;
        // Read after the arrangement, so the session matches even "not-a-uuid" and the action gets
        // past the comparison to the local removal.
        client.sessionUser = UserDefaults::standard().stringValue("velra.activeAccountID");
        const json before = defaults();
        // Tells a folder that stayed from one that never was: without a Trash it is true and not
        // trashed, so it must remain; with no account folder it is false, so none may appear.
        const bool hadFolder = fs::exists(accountFolder(kID));
        EXPECT_EQ(run(ProfileDangerAction::deleteAccount, client), std::nullopt);
        // The three signed-in keys join each case's own: three in all for the id that is no UUID,
        // seven for the other cases.
        auto expected = c.removedKeys;
        for (const char* key : {"~velra.didEnterHome", "-velra.activeAccountID", "-velra.homeUserName"}) expected.insert(key);
        EXPECT_EQ(diff(before, defaults()), expected);
        EXPECT_EQ(fs::exists(profileImage), !c.imageTrashed);
        EXPECT_EQ(fs::exists(accountFolder(kID)), hadFolder && !c.folderTrashed);
        // Stops the test on a difference, since the loop below indexes by the expected count.
        // Without a Trash, one line is expected although both the image and the folder stay.
        ASSERT_EQ(logLines.size(), c.log.size());
        for (std::size_t i = 0; i < c.log.size(); ++i) EXPECT_TRUE(text::startsWith(logLines[i], c.log[i])) << logLines[i];
        EXPECT_EQ(relaunchArguments(), expectedRelaunch());
        EXPECT_EQ(terminations, 1);
        // The next case starts signed in again.
        TearDown();
        terminations = 0;
        logLines.clear();
        // An old record would satisfy the next case's wait at once and be read as its own
        // relaunch.
        fs::remove(shellRecord);
        SetUp();
    }
}

TEST_F(AccountActionsTest, ARelaunchThatCannotStartStillEndsTheApplication) {
    setRelaunchShellForTesting((testing::testHome() / "no-such-shell").string());
    for (auto action : {ProfileDangerAction::logOut, ProfileDangerAction::deleteAccount}) {
        FakeClient client;
        terminations = 0;
        EXPECT_EQ(run(action, client), std::nullopt);
        EXPECT_EQ(terminations, 1);
        EXPECT_EQ(UserDefaults::standard().boolValue("velra.didEnterHome"), false);
        // The log out removed the active id; without it the deletion in the second round would
        // stop at the request to sign in again.
        UserDefaults::standard().setString("velra.activeAccountID", kID);
    }
    EXPECT_FALSE(fs::exists(shellRecord));
}

TEST_F(AccountActionsTest, ClearingBrowsingDataIsNotCarriedOutHere) {
    FakeClient client;
    const json before = defaults();
    // The action still answers, without a message, so a caller waiting for its end is not left
    // hanging.
    EXPECT_EQ(run(ProfileDangerAction::clearBrowsingData, client), std::nullopt);
    EXPECT_TRUE(client.calls.empty());
    EXPECT_EQ(diff(before, defaults()), std::set<std::string>{});
    EXPECT_EQ(terminations, 0);
}

// The shared client on the development backend: a deletion it confirms, and a log out it cannot
// hear of.
using AccountActionsOnBackend = testing::BackendFixture;

TEST_F(AccountActionsOnBackend, TheSharedClientDeletesAndSignsOutOrSignsOutUnheard) {
    // Exits at once whatever its arguments, so the relaunch starts nothing.
    setRelaunchShellForTesting("/bin/true");

    // A full sign-in: the address is followed to its callback, and the code found there is
    // exchanged for a session. The deletion below needs a session that the backend knows.
    auto address = client().signInAddress(OAuthProvider::google, "com.lomex.velra://login-callback");
    auto code = testing::queryValue(*testing::followInBrowser(address.value()), "code");
    auto session = testing::waitFor<Session>([&](auto done) { client().exchangeCodeForSession(*code, done); });
    ASSERT_TRUE(session && session->ok());
    const std::string id = session->value().user.id.toString();
    // Taken from the session itself, because the action compares the two ids exactly.
    UserDefaults::standard().setString("velra.activeAccountID", id);
    UserDefaults::standard().setString("velra.accountName." + id, "Mia");

    int terminations = 0;
    std::optional<std::optional<std::string>> result;
    performAccountAction(ProfileDangerAction::deleteAccount, sharedAccountActionsClient(), [&] { ++terminations; },
                         [&](std::optional<std::string> e) { result = e; })
        .detach();
    ASSERT_TRUE(testing::pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_EQ(backend.counts().deleteFunction, 1);
    EXPECT_TRUE(backend.providerUser("google")->deleted);
    EXPECT_FALSE(UserDefaults::standard().hasObject("velra.accountName." + id));
    // The stored session is gone as well, not just the account's own records.
    EXPECT_FALSE(UserDefaults::standard().hasObject(configuration.sessionStorageKey()));
    EXPECT_EQ(terminations, 1);

    // Log out while the backend cannot be reached: the local state goes all the same.
    SupabaseManager::setSharedClientForTesting(
        std::make_unique<SupabaseClient>(BackendConfiguration::make("http://127.0.0.1:9", backend.key())));
    // The deletion removed this key; it is put back so that its absence afterwards shows the log
    // out's work.
    UserDefaults::standard().setString("velra.activeAccountID", id);
    // Left filled by the deletion, it would end the next wait before the log out had answered.
    result.reset();
    performAccountAction(ProfileDangerAction::logOut, sharedAccountActionsClient(), [&] { ++terminations; },
                         [&](std::optional<std::string> e) { result = e; })
        .detach();
    ASSERT_TRUE(testing::pumpUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(UserDefaults::standard().hasObject("velra.activeAccountID"));
    // One from the deletion and one from the log out, as the count is not reset between them.
    EXPECT_EQ(terminations, 2);
    // The fixture restores the shared client but not the shell, which would otherwise stay set for
    // later tests in the process.
    setRelaunchShellForTesting(std::nullopt);
}

}  // namespace
}  // namespace velra
