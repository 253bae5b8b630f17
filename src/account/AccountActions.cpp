/*
 * Runs the confirmed account actions as coroutines: each client callback is wrapped in an awaiter,
 * so the steps read in order and a failure ends the run early with a message. Both actions end in
 * the same detached coroutine, which signs out, clears the stored state and relaunches. Deletion
 * reaches it only after the backend has confirmed, with the local records removed in between. The
 * next instance learns of the change through the user defaults, so they must be cleared before
 * they are flushed, and flushed before the relaunch script starts.
 */
#include "account/AccountActions.h"

#include <unistd.h>

#include <system_error>

#include "account/AccountRecords.h"
#include "capture/PermissionRelaunch.h"
#include "core/AccountFolders.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/UserDefaults.h"
#include "core/Uuid.h"

namespace velra {

namespace fs = std::filesystem;
using namespace accountkeys;

namespace {

// Flattens the backend's results into optionals: the error itself is dropped, and callers can tell
// only that a call failed.
class SupabaseAccountActionsClient final : public AccountActionsClient {
public:
    void currentSessionUserID(std::function<void(std::optional<std::string>)> done) override {
        SupabaseManager::shared().client().session([done = std::move(done)](AuthResult<Session> result) {
            done(result ? std::optional<std::string>(result.value().user.id.toString()) : std::nullopt);
        });
    }
    void signOut(std::function<void()> done) override {
        SupabaseManager::shared().client().signOut([done = std::move(done)](AuthResult<Done>) { done(); });
    }
    void deleteAccount(std::function<void(std::optional<VelraDeleteAccountResponse>)> done) override {
        SupabaseManager::shared().client().deleteAccount(
            [done = std::move(done)](AuthResult<VelraDeleteAccountResponse> result) {
                done(result ? std::optional<VelraDeleteAccountResponse>(result.value()) : std::nullopt);
            });
    }
};

// The awaiter has to carry a value, so plain completion becomes a constant true, which says
// nothing about success. The client is held by reference and must outlive the wait.
CallbackAwaiter<bool> signedOut(AccountActionsClient& client) {
    return awaitCallback<bool>([&client](std::function<void(bool)> resume) { client.signOut([resume] { resume(true); }); });
}

// Sign-out, the cleared state and the relaunch that end both actions.
Task leaveAccount(AccountActionsClient& client, std::function<void()> terminate,
                  std::function<void(std::optional<std::string>)> done) {
    // Awaiters are named: GCC 12 destroys the temporaries of a co_await operand twice.
    auto signingOut = signedOut(client);
    const bool finished = co_await signingOut;
    (void)finished;
    // Runs whether or not the backend sign-out succeeded, and before the relaunch, whose flush
    // must already find these entries changed.
    clearSignedInState();
    std::string error;
    // A relaunch that cannot start still ends this instance: its next start shows the onboarding.
    if (!relaunchAfterAccountChange(terminate, &error)) terminateApplication(terminate);
    // A relaunch that could not start is not reported as a failure of the action, since the state
    // is already cleared by then.
    done(std::nullopt);
}

}  // namespace

// Built on first use and kept until the process exits, so detached coroutines may hold the
// reference.
AccountActionsClient& sharedAccountActionsClient() {
    static SupabaseAccountActionsClient client;
    return client;
}

// Entries stored per account stay, so the same account finds its name and image again at its next
// sign-in.
void clearSignedInState() {
    auto& defaults = UserDefaults::standard();
    defaults.setBool(kDidEnterHome, false);
    defaults.remove(kActiveAccountID);
    defaults.remove(kHomeUserName);
}

void removeLocalAccountData(const std::string& id) {
    // The id is appended to key prefixes and picks the folder that goes to the Trash, so it must
    // be a well-formed id before anything is touched.
    if (!Uuid::parse(id)) return;
    auto& defaults = UserDefaults::standard();
    // Read before the loop below removes the entry, or the picture's path would be lost.
    const std::optional<std::string> chosenImage = defaults.stringValue(kProfileImageOverride + id);
    for (const char* prefix : {kProfileImageOverride, kProviderProfileImage, kAccountName, kAccountCreationDate})
        defaults.remove(prefix + id);

    if (chosenImage && !chosenImage->empty()) {
        // Only a picture we keep ourselves is ours to throw away.
        std::error_code ec;
        // Normalizing resolves ".." first: a path written as the image folder plus "/../a.png" has
        // the folder above as its parent and is left alone.
        const fs::path file = fs::absolute(*chosenImage, ec).lexically_normal();
        const fs::path folder = fs::absolute(profileImageFolder(), ec).lexically_normal();
        if (!ec && file.parent_path() == folder && fs::exists(file, ec)) files::moveToTrash(file);
    }
    const fs::path folder = accountFolder(id);
    std::error_code ec;
    if (fs::exists(folder, ec)) {
        std::string error;
        if (!files::moveToTrash(folder, &error))
            Logger::general().error("Velra could not trash deleted account metadata: " + error);
    }
}

bool relaunchAfterAccountChange(const std::function<void()>& terminate, std::string* error) {
    // The relaunched instance reads the cleared state from the file.
    UserDefaults::standard().flush();
    // Started before the quit is requested, so that on failure this instance is still running and
    // the caller decides how it ends.
    if (!startRelaunchWhenGoneScript(kAccountRelaunchName, static_cast<long>(getpid()), relaunchExecutable(), error))
        return false;
    terminateApplication(terminate);
    return true;
}

// `client` is used across the waits and by the detached ending, so it must outlive both. The
// callbacks are taken by value and live in the coroutine's frame.
Task performAccountAction(ProfileDangerAction action, AccountActionsClient& client, std::function<void()> terminate,
                          std::function<void(std::optional<std::string>)> done) {
    if (action == ProfileDangerAction::logOut) {
        // This task ends at once while the detached one goes on with the moved callbacks, so
        // completion is told by `done`, not by the end of this task.
        leaveAccount(client, std::move(terminate), std::move(done)).detach();
        co_return;
    }
    if (action != ProfileDangerAction::deleteAccount) {
        done(std::nullopt);
        co_return;
    }

    auto readingSession = awaitCallback<std::optional<std::string>>(
        [&client](std::function<void(std::optional<std::string>)> resume) { client.currentSessionUserID(resume); });
    const std::optional<std::string> sessionUser = co_await readingSession;
    if (!sessionUser) {
        done(kAccountDeletionFailedMessage);
        co_return;
    }
    const std::optional<std::string> active = UserDefaults::standard().stringValue(kActiveAccountID);
    // The deletion call names no user and acts through the session, so a session of another
    // account must stop here.
    if (!active || *active != *sessionUser) {
        done(kSignInAgainBeforeDeletionMessage);
        co_return;
    }
    auto deleting = awaitCallback<std::optional<VelraDeleteAccountResponse>>(
        [&client](std::function<void(std::optional<VelraDeleteAccountResponse>)> resume) { client.deleteAccount(resume); });
    const std::optional<VelraDeleteAccountResponse> reply = co_await deleting;
    if (!reply) {
        done(kAccountDeletionFailedMessage);
        co_return;
    }
    if (!reply->deleted) {
        done(kAccountDeletionUnconfirmedMessage);
        co_return;
    }
    // Uses the id read before the deletion call, and comes before the ending, which clears the
    // active id and quits.
    removeLocalAccountData(*active);
    leaveAccount(client, std::move(terminate), std::move(done)).detach();
}

}  // namespace velra
