#pragma once
// The signed-in account's records on this computer, in the standard user defaults. Per-account
// entries are a fixed prefix followed directly by the account id (the backend user id as an
// upper-case UUID string). All main thread; nothing here fails.

#include <filesystem>
#include <optional>
#include <string>

namespace velra {

class OnboardingSequence;
struct SessionUser;

namespace accountkeys {
inline constexpr const char* kActiveAccountID = "velra.activeAccountID";
inline constexpr const char* kDidEnterHome = "velra.didEnterHome";
inline constexpr const char* kHomeUserName = "velra.homeUserName";
inline constexpr const char* kAccountName = "velra.accountName.";
inline constexpr const char* kAccountHasSignedIn = "velra.accountHasSignedIn.";
inline constexpr const char* kAccountCreationDate = "velra.accountCreationDate.";
inline constexpr const char* kProfileImageOverride = "velra.profileImageOverride.";
inline constexpr const char* kProviderProfileImage = "velra.providerProfileImage.";
inline constexpr const char* kDuplicateRecommendationEligible = "velra.duplicateRecommendation.eligible.";
inline constexpr const char* kPermissionSetupCompleted = "velra.permissionSetupCompleted";
inline constexpr const char* kPermissionRestartPending = "velra.permissionRestartPending";
}  // namespace accountkeys

// Accounts made at or after this time (seconds since 1970) may get the duplicate recommendation.
inline constexpr double kDuplicateRecommendationCutoff = 1792233600;

// The sign-in's records: eligibility flag (when absent), the permission flags when the account
// changes, the active id, "has signed in", and the provider's avatar when there is one.
void recordSignedInAccount(const std::string& accountID, const std::optional<std::string>& avatarURL,
                           double creationTime);
std::optional<std::string> storedAccountName(const std::string& accountID);
// "velra.didEnterHome" true, the home name, and the active account's name; stored as given.
void persistHomeEntry(const std::string& name);
// The home name and the active account's name; nothing is sent to the backend.
void saveNickname(const std::string& nickname);
// The active account's chosen profile image; nothing without an active account.
void saveProfileImageOverride(const std::filesystem::path& file);
// The chosen image when its file exists (a file: URL), else the provider's image, else none.
std::optional<std::string> profileImageURL(const std::string& accountID);
std::optional<std::string> activeAccountProfileImageURL();
// A web picture address we are willing to fetch: https, or http to a loopback host while the
// backend itself is on loopback (the development backend serves its own avatars).
std::optional<std::string> acceptableAvatarURL(const std::string& text);
// Seconds since 1970. Without an active account: now, storing nothing. Otherwise the stored date,
// or now, stored, when the entry is absent or not a date.
double activeAccountMemberSinceDate();

// Takes a freshly signed-in user over into the sequence: whether the user is returning, the
// records above, and the sequence's account id, profile image and user name (`givenName` is used
// when no name is stored for the account). Avatars are taken over https only (http only to a
// loopback host while the backend itself is on loopback).
void applyAuthenticatedUser(OnboardingSequence& sequence, const SessionUser& user,
                            const std::optional<std::string>& givenName = std::nullopt);
// Whether `user` counts as returning at `now` (seconds since 1970): signed in here before, a name
// stored here, a last sign-in more than 60 s after creation, or (without a last sign-in) created
// more than 300 s before now.
bool isReturningUser(const SessionUser& user, double now);

}  // namespace velra
