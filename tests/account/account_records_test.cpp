// The signed-in account's records in the defaults, and taking a signed-in user over into the
// onboarding sequence.
#include <gtest/gtest.h>

#include <fstream>

#include "AccountTestSupport.h"
#include "account/AccountRecords.h"
#include "account/OnboardingSequence.h"
#include "capture/PermissionPreflight.h"

namespace velra {
namespace {

// Checks how account records are written to and read back from the user defaults, and how a
// signed-in user is carried over into an OnboardingSequence. The tests share the standard
// UserDefaults store, where a record that belongs to one account sits under an accountkeys prefix
// followed directly by the account's ID. Within a test, later steps often rely on records that
// earlier steps left behind, so the order of statements matters. Permission answers come from a
// fake backend installed by the fixture, and creation and sign-in times are plain seconds held in
// doubles.
constexpr const char* kAccountID = "0F3B6C2A-9D4E-4B7F-8A1C-2E5D7F9B1C3D";

// Grants both permissions unless a test says otherwise. One counter serves both questions, so its
// total shows whether the second one was reached.
struct Permissions : PermissionBackend {
    bool screen = true, input = true;
    int asked = 0;
    bool screenCaptureAccess() override {
        ++asked;
        return screen;
    }
    bool listenEventAccess() override {
        ++asked;
        return input;
    }
};

struct AccountRecords : ::testing::Test {
    Permissions permissions;
    UserDefaults& defaults = UserDefaults::standard();
    AccountRecords() { setPermissionBackendForTesting(&permissions); }
    ~AccountRecords() override {
        // The backend was handed over as a pointer to this fixture's own member, so it has to be
        // withdrawn here, before the member is destroyed. Resetting the shared client keeps one
        // installed by a test from reaching the next.
        setPermissionBackendForTesting(nullptr);
        SupabaseManager::resetSharedForTesting();
    }
};

// Wall-clock seconds with their fraction, on the same scale as the stored dates and the users'
// creation times.
double now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The cut-off itself counts as eligible, one second earlier does not. The three cases with an
// earlier trace of the account use a creation time at or after the cut-off, so only the trace can
// turn the flag off. The last case is the reverse: 100 seconds too early, yet a flag that is
// already true stays true.
TEST_F(AccountRecords, TheEligibilityFlagIsWrittenOnceFromWhatThisComputerKnows) {
    struct Case {
        const char* name;
        std::function<void()> before;
        double created;
        bool eligible;
    };
    const double cutoff = kDuplicateRecommendationCutoff;
    const Case cases[] = {
        {"new, at the cut-off", [] {}, cutoff, true},
        {"new, before it", [] {}, cutoff - 1, false},
        {"already active", [&] { defaults.setString(accountkeys::kActiveAccountID, kAccountID); }, cutoff + 10, false},
        {"a stored name", [&] { defaults.setString(std::string(accountkeys::kAccountName) + kAccountID, "A"); }, cutoff + 10, false},
        {"a stored creation date", [&] { defaults.setDate(std::string(accountkeys::kAccountCreationDate) + kAccountID, 1); }, cutoff, false},
        {"a flag already there", [&] { defaults.setBool(std::string(accountkeys::kDuplicateRecommendationEligible) + kAccountID, true); },
         cutoff - 100, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The active account's key is the one key used without an ID suffix. The comparison is
        // between pointers, not text, which works because the list holds the constants themselves.
        for (const char* key : {accountkeys::kActiveAccountID, accountkeys::kAccountName,
                                accountkeys::kAccountCreationDate, accountkeys::kDuplicateRecommendationEligible})
            defaults.remove(key == accountkeys::kActiveAccountID ? std::string(key) : std::string(key) + kAccountID);
        c.before();
        recordSignedInAccount(kAccountID, std::nullopt, c.created);
        EXPECT_EQ(defaults.boolValue(std::string(accountkeys::kDuplicateRecommendationEligible) + kAccountID), c.eligible);
        EXPECT_EQ(defaults.stringValue(accountkeys::kActiveAccountID), kAccountID);
        EXPECT_EQ(defaults.boolValue(std::string(accountkeys::kAccountHasSignedIn) + kAccountID), true);
    }
}

TEST_F(AccountRecords, OnlyAChangeOfAccountResetsThePermissionFlags) {
    defaults.setBool(accountkeys::kPermissionSetupCompleted, true);
    defaults.setBool(accountkeys::kPermissionRestartPending, true);
    defaults.setString(accountkeys::kActiveAccountID, kAccountID);
    recordSignedInAccount(kAccountID, std::nullopt, 0);
    // Signing in again with the active account leaves the permission backend alone, so a pending
    // restart survives.
    EXPECT_EQ(permissions.asked, 0);
    EXPECT_EQ(defaults.boolValue(accountkeys::kPermissionRestartPending), true);

    // Another account: both asked; the second only when the first is granted.
    permissions.screen = false;
    recordSignedInAccount("AAAAAAAA-9D4E-4B7F-8A1C-2E5D7F9B1C3D", std::nullopt, 0);
    EXPECT_EQ(permissions.asked, 1);
    EXPECT_EQ(defaults.boolValue(accountkeys::kPermissionSetupCompleted), false);
    EXPECT_EQ(defaults.boolValue(accountkeys::kPermissionRestartPending), false);
    permissions.screen = true;
    // Going back to the first account is a change too, since the other one is active by now.
    recordSignedInAccount(kAccountID, std::nullopt, 0);
    // The count runs on from the refused round: 1 + 2 = 3, because both questions are asked once
    // screen access is granted.
    EXPECT_EQ(permissions.asked, 3);
    EXPECT_EQ(defaults.boolValue(accountkeys::kPermissionSetupCompleted), true);
}

TEST_F(AccountRecords, NamesImagesAndTheMemberSinceDate) {
    // Without an active account: no per-account entries, the member-since date is now, unstored.
    persistHomeEntry("  Ada  ");
    saveProfileImageOverride("/tmp/x.png");
    const double before = now();
    EXPECT_GE(activeAccountMemberSinceDate(), before);
    EXPECT_EQ(defaults.boolValue(accountkeys::kDidEnterHome), true);
    EXPECT_EQ(defaults.stringValue(accountkeys::kHomeUserName), "  Ada  ");  // stored as given

    // This also makes the account active, which the nickname and active-account calls below depend
    // on.
    recordSignedInAccount(kAccountID, std::string("https://example.com/a.png"), 0);
    recordSignedInAccount(kAccountID, std::nullopt, 0);  // an earlier avatar stays
    EXPECT_EQ(profileImageURL(kAccountID), "https://example.com/a.png");
    // A nickname lands in two places, the home's user name and the account's own name.
    saveNickname("Bee");
    EXPECT_EQ(defaults.stringValue(accountkeys::kHomeUserName), "Bee");
    EXPECT_EQ(storedAccountName(kAccountID), "Bee");

    // The chosen image wins while its file exists.
    const auto file = testing::testHome() / "chosen.png";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is chosen.
    std::ofstream(file) << "png";
    saveProfileImageOverride(file);
    EXPECT_EQ(activeAccountProfileImageURL(), Url::fromFilePath(file.string()).string());
    // With the chosen file gone, the lookup falls back to the provider's image.
    std::filesystem::remove(file);
    EXPECT_EQ(activeAccountProfileImageURL(), "https://example.com/a.png");
    defaults.setString(std::string(accountkeys::kProviderProfileImage) + kAccountID, "not a url");
    EXPECT_EQ(profileImageURL(kAccountID), std::nullopt);
    // Found by fuzzing: a stored provider image read back whatever address it held. It is taken
    // only as it would have been stored, over https.
    for (const char* stored : {"file:///etc/hostname", "http://example.com/a.png", "data:image/png;base64,AA=="}) {
        defaults.setString(std::string(accountkeys::kProviderProfileImage) + kAccountID, stored);
        EXPECT_EQ(profileImageURL(kAccountID), std::nullopt) << stored;
    }

    // A date stays; a number in its place is replaced by now.
    const std::string dateKey = std::string(accountkeys::kAccountCreationDate) + kAccountID;
    defaults.setDate(dateKey, 1700000000.5);
    EXPECT_EQ(activeAccountMemberSinceDate(), 1700000000.5);
    // The same value under the same key, but stored as a number: the kind of entry decides, not
    // its size.
    defaults.setDouble(dateKey, 1700000000.5);
    const double replaced = activeAccountMemberSinceDate();
    EXPECT_GE(replaced, before);
    // With an active account the replacement is stored, so later reads give the same date.
    EXPECT_EQ(defaults.dateValue(dateKey), replaced);
}

SessionUser userCreatedAt(double created, std::optional<double> lastSignIn = std::nullopt,
                          nlohmann::json metadata = nlohmann::json::object()) {
    SessionUser user;
    // Dereferenced without a check, which holds only while kAccountID is a well-formed UUID.
    user.id = *Uuid::parse(kAccountID);
    user.createdAt = created;
    user.lastSignInAt = lastSignIn;
    user.userMetadata = std::move(metadata);
    return user;
}

// Both limits are exclusive. A last sign-in 60 seconds after creation is still the first one, 61
// is a return; without a last sign-in, an account 300 seconds old is new and one 301 seconds old
// is not. The first pair runs at t + 1000, well past 300, so a known last sign-in outranks the
// account's age.
TEST_F(AccountRecords, ReturningUsersByRecordsOrByTheBackendsTimes) {
    const double t = 1800000000;
    EXPECT_FALSE(isReturningUser(userCreatedAt(t, t + 60), t + 1000));
    EXPECT_TRUE(isReturningUser(userCreatedAt(t, t + 61), t + 1000));
    EXPECT_FALSE(isReturningUser(userCreatedAt(t), t + 300));
    EXPECT_TRUE(isReturningUser(userCreatedAt(t), t + 301));
    // What this computer knows wins over the backend's times.
    defaults.setString(std::string(accountkeys::kAccountName) + kAccountID, "");
    // All three times are equal, so they say "new"; the stored name decides by being there, even
    // though it is empty.
    EXPECT_TRUE(isReturningUser(userCreatedAt(t, t), t));
    defaults.remove(std::string(accountkeys::kAccountName) + kAccountID);
    defaults.setBool(std::string(accountkeys::kAccountHasSignedIn) + kAccountID, true);
    EXPECT_TRUE(isReturningUser(userCreatedAt(t, t), t));
    // Unlike the name, this flag counts by its value: stored as false, it leaves the decision to
    // the times.
    defaults.setBool(std::string(accountkeys::kAccountHasSignedIn) + kAccountID, false);
    EXPECT_FALSE(isReturningUser(userCreatedAt(t, t), t));
}

TEST_F(AccountRecords, ApplyingAUserSetsTheSequenceAndTheRecords) {
    OnboardingSequence sequence;
    const double t = now();
    // Unusable metadata is passed over for the next key: the number 7 gives way to "picture", and
    // the blank full name to "name", which is then trimmed.
    applyAuthenticatedUser(sequence,
                           userCreatedAt(t, t, {{"avatar_url", 7}, {"picture", "https://example.com/p.png"},
                                                {"full_name", "   "}, {"name", " Robin Example\n"}}));
    // The answer has to reflect the state before this sign-in, because a recorded sign-in is
    // enough to make a user returning.
    EXPECT_FALSE(sequence.isReturningAuthenticatedUser);
    EXPECT_EQ(sequence.authenticatedAccountID.get(), kAccountID);
    EXPECT_EQ(sequence.userName.get(), "Robin Example");
    EXPECT_EQ(sequence.profileImageURL.get(), "https://example.com/p.png");
    EXPECT_EQ(defaults.stringValue(std::string(accountkeys::kProviderProfileImage) + kAccountID), "https://example.com/p.png");

    // Signed in before: returning; a stored name (trimmed) wins over the given name and metadata.
    defaults.setString(std::string(accountkeys::kAccountName) + kAccountID, "  Bee ");
    applyAuthenticatedUser(sequence, userCreatedAt(t, t, {{"full_name", "Other"}}), std::string("Given"));
    EXPECT_TRUE(sequence.isReturningAuthenticatedUser);
    EXPECT_EQ(sequence.userName.get(), "Bee");
    // A given name is used even when it trims to nothing; without any source the name stays.
    defaults.remove(std::string(accountkeys::kAccountName) + kAccountID);
    applyAuthenticatedUser(sequence, userCreatedAt(t, t, {{"full_name", "Other"}}), std::string("  "));
    EXPECT_EQ(sequence.userName.get(), "");
    sequence.userName = "Kept";
    // A number is no usable name, so this user offers no source at all.
    applyAuthenticatedUser(sequence, userCreatedAt(t, t, {{"name", 3}}));
    EXPECT_EQ(sequence.userName.get(), "Kept");
}

// Plain http is accepted only when the backend and the avatar are both on loopback: an https
// backend refuses a loopback avatar, and a loopback backend refuses http from another host.
TEST_F(AccountRecords, AvatarsComeOverHttpsOrFromALoopbackBackendOnly) {
    struct Case {
        const char* backend;  // nullptr: none configured
        const char* avatar;
        bool taken;
    };
    const Case cases[] = {
        {"https://abc.supabase.co", "https://lh3.example.com/a.png", true},
        {"https://abc.supabase.co", "http://lh3.example.com/a.png", false},
        {"https://abc.supabase.co", "http://127.0.0.1:5/dev/avatar.png", false},
        {"http://127.0.0.1:5", "http://127.0.0.1:5/dev/avatar.png", true},
        {"http://127.0.0.1:5", "http://example.com/a.png", false},
        {"http://127.0.0.1:5", "file:///etc/passwd", false},
        {"http://127.0.0.1:5", "javascript:alert(1)", false},
        {nullptr, "http://127.0.0.1:5/a.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.backend ? c.backend : "none") + " " + c.avatar);
        // Installed before the user is applied, since the verdict on an http avatar depends on the
        // configured backend.
        SupabaseManager::setSharedClientForTesting(std::make_unique<SupabaseClient>(
            c.backend ? BackendConfiguration::make(c.backend, "k") : std::nullopt));
        // An accepted avatar stays stored when a later sign-in brings none, so without this
        // removal a refused case would find the image of an earlier one.
        defaults.remove(std::string(accountkeys::kProviderProfileImage) + kAccountID);
        OnboardingSequence sequence;
        applyAuthenticatedUser(sequence, userCreatedAt(1, 1, {{"avatar_url", c.avatar}}));
        EXPECT_EQ(sequence.profileImageURL.get().has_value(), c.taken);
        EXPECT_EQ(defaults.hasObject(std::string(accountkeys::kProviderProfileImage) + kAccountID), c.taken);
    }
}

}  // namespace
}  // namespace velra
