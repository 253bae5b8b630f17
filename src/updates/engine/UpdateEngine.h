#pragma once
// The update engine: finds, downloads, verifies, unpacks and installs updates, and reports every
// step to its driver (the update controller). Calls and reports are on the main thread; the
// file work runs on threads of its own.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Observable.h"
#include "updates/engine/UpdateError.h"
#include "updates/engine/UpdateFeed.h"
#include "updates/engine/UpdateSignature.h"

namespace velra {
class HttpClient;
}

namespace velra::updates {

// How far an offered update already got in an earlier cycle.
enum class UpdateStage {
    notDownloaded,
    downloaded,  // its verified archive is kept (it is verified again before unpacking)
    installing,  // it is unpacked and checked, waiting to be installed
};

enum class UpdateChoice { install, dismiss };
using UpdateReply = std::function<void(UpdateChoice)>;
using Acknowledgement = std::function<void()>;

// What the engine reports. The first three come for every kind of check; the rest only for a
// check the user started and the update it leads to.
class UpdateDriver {
public:
    virtual ~UpdateDriver() = default;
    virtual void foundValidUpdate(const UpdateItem& item) = 0;
    virtual void foundNoUpdate() = 0;
    virtual void finishedUpdateCycle() = 0;

    virtual void userCheckStarted() = 0;
    // `reply(install)` downloads and unpacks it (stage notDownloaded or downloaded) or installs
    // it (stage installing).
    virtual void updateFound(const UpdateItem& item, UpdateStage stage, UpdateReply reply) = 0;
    virtual void updateNotFound(Acknowledgement acknowledge) = 0;
    // Also for an information check, which has no other report of its failure.
    virtual void updaterError(const UpdateError& error, Acknowledgement acknowledge) = 0;
    virtual void downloadStarted() = 0;
    virtual void expectedContentLength(std::uint64_t bytes) = 0;
    virtual void receivedData(std::uint64_t bytes) = 0;
    virtual void extractionStarted() = 0;
    virtual void extractionProgress(double fraction) = 0;
    virtual void readyToInstall(UpdateReply reply) = 0;
    virtual void installing() = 0;
    virtual void installedAndRelaunched(Acknowledgement acknowledge) = 0;
    virtual void cycleDismissed() = 0;
    virtual void bringToAttention() = 0;
};

class UpdateEngine {
public:
    virtual ~UpdateEngine() = default;
    virtual void setDriver(UpdateDriver* driver) = 0;
    // Error when the engine cannot run at all.
    virtual std::optional<UpdateError> start() = 0;
    // Whether a check can be started now: false without a feed and while a cycle runs.
    virtual Observable<bool>& canCheckForUpdates() = 0;
    // Whether this copy has a feed to check at all (false: a build without one).
    virtual bool hasUpdateSource() const { return true; }
    virtual void checkForUpdates() = 0;
    virtual void checkForUpdateInformation() = 0;
};

struct UpdateEngineConfiguration {
    std::string feedURL;  // empty: no feed, no checks
    std::string currentVersion;
    std::optional<UpdatePublicKey> publicKey;
    // None: this copy cannot replace itself, so updates come information-only.
    std::optional<std::filesystem::path> installRoot;
    std::filesystem::path downloadFolder;
    // Starts the installed version once this process has quit normally; false when it cannot.
    std::function<bool(const std::filesystem::path& executable)> relaunch;
    // Tests: an errno to fail the next file write with (0: none).
    std::function<int()> injectWriteError;

    // This build's: the feed from VELRA_UPDATE_FEED_URL (environment, else the build), the key
    // compiled in, the install root around our executable when it is writable, the cache.
    static UpdateEngineConfiguration current();
};

// The engine over the feed, on `http` (the process's client by default).
std::unique_ptr<UpdateEngine> makeFeedUpdateEngine(UpdateEngineConfiguration configuration,
                                                   HttpClient* http = nullptr);

}  // namespace velra::updates
