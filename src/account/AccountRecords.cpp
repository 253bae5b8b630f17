/*
 * Keeps the accounts' records in the user defaults and hands them to the onboarding. A sign-in
 * enters through applyAuthenticatedUser, which judges whether the user is returning, stores the
 * records and then reads image and name back for the sequence. That order matters, because storing
 * marks the account as having signed in. Later changes of name and image go to the entries of
 * whichever id is active, so they rely on the sign-in having stored it. Provider avatars pass the
 * same address rule at sign-in and when read back.
 */
#include "account/AccountRecords.h"

#include <chrono>
#include <system_error>

#include "account/OnboardingSequence.h"
#include "account/SupabaseManager.h"
#include "capture/PermissionPreflight.h"
#include "core/Text.h"
#include "core/Url.h"
#include "core/UserDefaults.h"

namespace velra {

using namespace accountkeys;

namespace {

// System time rather than a steady clock, because the value is stored across runs and compared
// with the creation times of accounts.
double wallClockNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::optional<std::string> activeAccountID() { return UserDefaults::standard().stringValue(kActiveAccountID); }

// A missing key and a value of another type, such as null or a number, both give none; reading a
// non-string as a string would throw.
std::optional<std::string> metadataString(const nlohmann::json& metadata, const char* key) {
    auto it = metadata.find(key);
    if (it == metadata.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::optional<std::string> acceptableAvatarURL(const std::string& text) {
    auto url = Url::parse(text);
    if (!url || url->host().empty()) return std::nullopt;
    if (url->scheme() == "https") return url->string();
    if (url->scheme() != "http" || !isLoopbackHost(url->host())) return std::nullopt;
    const auto& backend = SupabaseManager::shared().client().configuration();
    if (!backend || !backend->isLoopback()) return std::nullopt;
    return url->string();
}

void recordSignedInAccount(const std::string& id, const std::optional<std::string>& avatarURL, double creationTime) {
    auto& defaults = UserDefaults::standard();
    // Read before the new id is stored below: both the eligibility and the permission flags depend
    // on who was active until now.
    const std::optional<std::string> active = activeAccountID();
    const std::string eligibleKey = kDuplicateRecommendationEligible + id;
    // Decided once per account and then kept. Judged again at a later sign-in, the account could
    // count as already known and lose its eligibility.
    if (!defaults.hasObject(eligibleKey)) {
        bool eligible;
        // An account that is already active, or has a name or date stored here, is not eligible.
        // For others the cutoff is inclusive: created at 1792233600 is eligible, one second
        // earlier is not.
        if (active == id) eligible = false;
        else if (defaults.hasObject(kAccountName + id)) eligible = false;
        else if (defaults.hasObject(kAccountCreationDate + id)) eligible = false;
        else eligible = creationTime >= kDuplicateRecommendationCutoff;
        defaults.setBool(eligibleKey, eligible);
    }
    // Another account, or the first one, starts from the permissions held right now; signing in
    // again to the same account leaves its setup progress alone.
    if (active != id) {
        const bool granted = preflightScreenCaptureAccess() && preflightListenEventAccess();
        defaults.setBool(kPermissionSetupCompleted, granted);
        defaults.setBool(kPermissionRestartPending, false);
    }
    defaults.setString(kActiveAccountID, id);
    defaults.setBool(kAccountHasSignedIn + id, true);
    // Without an avatar the one stored earlier stays.
    if (avatarURL) defaults.setString(kProviderProfileImage + id, *avatarURL);
}

std::optional<std::string> storedAccountName(const std::string& id) {
    return UserDefaults::standard().stringValue(kAccountName + id);
}

void persistHomeEntry(const std::string& name) {
    auto& defaults = UserDefaults::standard();
    defaults.setBool(kDidEnterHome, true);
    defaults.setString(kHomeUserName, name);
    // Signing out removes the home name, but this copy stays and is found at the account's next
    // sign-in.
    if (auto id = activeAccountID()) defaults.setString(kAccountName + *id, name);
}

void saveNickname(const std::string& nickname) {
    auto& defaults = UserDefaults::standard();
    defaults.setString(kHomeUserName, nickname);
    if (auto id = activeAccountID()) defaults.setString(kAccountName + *id, nickname);
}

void saveProfileImageOverride(const std::filesystem::path& file) {
    if (auto id = activeAccountID()) UserDefaults::standard().setString(kProfileImageOverride + *id, file.string());
}

std::optional<std::string> profileImageURL(const std::string& id) {
    auto& defaults = UserDefaults::standard();
    if (auto path = defaults.stringValue(kProfileImageOverride + id)) {
        std::error_code ec;
        // A relative path or a vanished file falls through to the provider's image. The entry
        // itself is kept, so the chosen picture returns if its file does.
        if (!path->empty() && std::filesystem::path(*path).is_absolute() && std::filesystem::exists(*path, ec))
            return Url::fromFilePath(*path).string();
    }
    // Read back under the rule it was stored by: an older version or a hand edit may have left
    // any address there.
    if (auto stored = defaults.stringValue(kProviderProfileImage + id)) return acceptableAvatarURL(*stored);
    return std::nullopt;
}

std::optional<std::string> activeAccountProfileImageURL() {
    auto id = activeAccountID();
    return id ? profileImageURL(*id) : std::nullopt;
}

double activeAccountMemberSinceDate() {
    const double now = wallClockNow();
    auto id = activeAccountID();
    if (!id) return now;
    auto& defaults = UserDefaults::standard();
    const std::string key = kAccountCreationDate + *id;
    if (auto date = defaults.dateValue(key)) return *date;
    // The first call fixes the date; without storing it, the answer would move with the clock.
    defaults.setDate(key, now);
    return now;
}

bool isReturningUser(const SessionUser& user, double now) {
    const std::string id = user.id.toString();
    auto& defaults = UserDefaults::standard();
    if (defaults.boolValue(kAccountHasSignedIn + id) == true) return true;
    if (defaults.hasObject(kAccountName + id)) return true;
    // With a last sign-in, `now` plays no part: 60 s after creation still counts as new, 61 s as
    // returning.
    if (user.lastSignInAt) return *user.lastSignInAt - user.createdAt > 60;
    return now - user.createdAt > 300;
}

void applyAuthenticatedUser(OnboardingSequence& sequence, const SessionUser& user,
                            const std::optional<std::string>& givenName) {
    const std::string id = user.id.toString();
    const double now = wallClockNow();
    // Must come before recordSignedInAccount, which sets the mark that makes this answer true for
    // everyone.
    sequence.isReturningAuthenticatedUser = isReturningUser(user, now);

    std::optional<std::string> avatar;
    if (!user.userMetadata.empty()) {
        auto text = metadataString(user.userMetadata, "avatar_url");
        // "picture" is tried only when "avatar_url" is not a string; an "avatar_url" that is
        // refused leaves no avatar.
        if (!text) text = metadataString(user.userMetadata, "picture");
        if (text) avatar = acceptableAvatarURL(*text);
    }
    recordSignedInAccount(id, avatar, user.createdAt);
    sequence.authenticatedAccountID = std::optional<std::string>(id);
    // Read back after the records are stored, so a picture chosen here wins over the avatar just
    // received.
    sequence.profileImageURL = profileImageURL(id);

    std::optional<std::string> name;
    // A stored name comes first, so a nickname set here survives the next sign-in; a blank one
    // counts as absent.
    if (auto stored = storedAccountName(id); stored && !text::trimmed(*stored).empty()) name = *stored;
    else if (givenName) name = *givenName;
    else {
        // The first non-blank value wins: a "full_name" of spaces with a "name" of "Ada" gives
        // "Ada".
        for (const char* key : {"full_name", "name", "given_name", "first_name"}) {
            auto value = metadataString(user.userMetadata, key);
            if (value && !text::trimmed(*value).empty()) {
                name = *value;
                break;
            }
        }
    }
    // With no name found, the sequence keeps the one it has.
    if (name) sequence.userName = text::trimmed(*name);
}

}  // namespace velra
