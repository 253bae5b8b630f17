#pragma once
// Log out and account deletion, as the root view's confirmation runs them. Log out signs the
// backend session out, clears the signed-in state and relaunches. Deletion first checks that the
// session is the active account's, has the backend delete the account, then removes the account's
// records and files here, signs out, clears the signed-in state and relaunches. A deletion that
// fails before the backend confirmed it changes nothing here and reports why.

#include <functional>
#include <optional>
#include <string>

#include "account/ProfileDangerAction.h"
#include "account/SupabaseManager.h"
#include "core/Task.h"

namespace velra {

inline constexpr const char* kAccountDeletionFailedMessage =
    "Velra could not delete this account. No local account data was removed. Please try again.";
inline constexpr const char* kSignInAgainBeforeDeletionMessage = "Please sign in again before deleting this account.";
inline constexpr const char* kAccountDeletionUnconfirmedMessage = "Velra could not confirm account deletion.";

// What the account actions need of the hosted-backend client.
class AccountActionsClient {
public:
    virtual ~AccountActionsClient() = default;
    // The signed-in session's user id as an upper-case UUID string; none without a usable session.
    virtual void currentSessionUserID(std::function<void(std::optional<std::string>)> done) = 0;
    // Local sign-out; success and failure are alike to the caller.
    virtual void signOut(std::function<void()> done) = 0;
    // The deletion function's reply; none when the call failed (transport, status or decoding).
    virtual void deleteAccount(std::function<void(std::optional<VelraDeleteAccountResponse>)> done) = 0;
};

// The shared SupabaseManager's client.
AccountActionsClient& sharedAccountActionsClient();

// "velra.didEnterHome" false; "velra.activeAccountID" and "velra.homeUserName" removed.
void clearSignedInState();
// A deleted account's records (its chosen and provider images, name, creation date) and files
// (its chosen image when it lies in the profile image folder, its account folder) go; the files
// to the Trash. Nothing happens for an id that is not a UUID.
void removeLocalAccountData(const std::string& accountID);
// Writes the defaults out, starts "velra-account-relaunch" on our process and asks the application
// to quit (`terminate`, else the default application's quit). False, with `error`, when the script
// could not start; the application is then not asked to quit.
bool relaunchAfterAccountChange(const std::function<void()>& terminate = {}, std::string* error = nullptr);

// Runs one confirmed action to its end and reports the message of a failure, or none. Clearing
// browsing data is not carried out here: it reports none at once.
Task performAccountAction(ProfileDangerAction action, AccountActionsClient& client, std::function<void()> terminate,
                          std::function<void(std::optional<std::string> error)> done);

}  // namespace velra
