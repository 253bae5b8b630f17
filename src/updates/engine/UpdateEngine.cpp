/*
 * Runs update cycles from a feed: fetch it, compare versions, download the archive, verify and
 * unpack it, install it and relaunch. Engine state and driver calls stay on the main thread;
 * blocking work goes to detached threads that get copies and hand their result back through the
 * main context. Only one cycle runs at a time, and canCheck_ is false until it ends. An
 * information cycle ends by itself once it has found or ruled out an update, while other outcomes
 * wait for the driver's reply or acknowledgement. start must run before a check can begin.
 */
#include "updates/engine/UpdateEngine.h"

#include <gio/gio.h>

#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

#include "core/Log.h"
#include "core/Scheduler.h"
#include "core/Task.h"
#include "updates/engine/UpdateArchive.h"
#include "updates/engine/UpdateDownload.h"
#include "updates/engine/UpdateInstallRoot.h"
#include "updates/engine/UpdateVersion.h"
#include "web/HttpClient.h"

namespace velra::updates {

namespace fs = std::filesystem;

namespace {

Logger& log() {
    static Logger logger("updates");
    return logger;
}

// Runs `work` on a thread of its own (unpacking changes its thread's working folder), then
// `done` on the main thread (the main context, whatever context a caller has pushed).
template <class Work, class Done>
void runOnOwnThread(Work work, Done done) {
    // The reference is held for the thread, which gives it up after attaching the source.
    GMainContext* context = g_main_context_ref(g_main_context_default());
    std::thread([work = std::move(work), done = std::move(done), context]() mutable {
        auto result = work();
        // Allocated here and owned by the source, whose destroy function deletes it. Because
        // std::function copies its callable, `done` and the result must both be copyable.
        auto* deliver = new std::function<void()>([done = std::move(done), result = std::move(result)]() mutable {
            done(std::move(result));
        });
        GSource* source = g_idle_source_new();
        // An idle source's own priority would wait behind every redraw of a busy window.
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(
            source,
            [](gpointer data) {
                (*static_cast<std::function<void()>*>(data))();
                // Removes the source after one call, so `done` runs once.
                return G_SOURCE_REMOVE;
            },
            deliver, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        g_source_attach(source, context);
        g_source_unref(source);
        g_main_context_unref(context);
    }).detach();
}

constexpr double kFrame = 1.0 / 60;

// Callbacks from threads and requests can arrive after the engine is gone, so each tests its
// lifetime token before touching a member.
class FeedUpdateEngine final : public UpdateEngine {
public:
    FeedUpdateEngine(UpdateEngineConfiguration configuration, HttpClient& http)
        : config_(std::move(configuration)), http_(http) {
        if (config_.installRoot) root_.emplace(*config_.installRoot);
    }
    // Cancelling makes a running download stop early. Its thread is not joined and holds its own
    // reference to the cancellable, so releasing this one is enough.
    ~FeedUpdateEngine() override {
        feedRequest_.cancel();
        if (cancellable_) g_cancellable_cancel(cancellable_);
        if (cancellable_) g_object_unref(cancellable_);
    }

    void setDriver(UpdateDriver* driver) override { driver_ = driver; }
    Observable<bool>& canCheckForUpdates() override { return canCheck_; }
    bool hasUpdateSource() const override { return !config_.feedURL.empty() && isAllowedUpdateAddress(config_.feedURL); }

    std::optional<UpdateError> start() override {
        // Installing needs a key, an install root and write access to it. Without all three, found
        // updates become information only, which is why later steps can dereference root_ and the
        // key without a test.
        canInstall_ = config_.publicKey && root_ && root_->isWritable();
        if (root_ && root_->isWritable()) {
            // Unfinished work of a process that was killed: never half an update.
            auto root = *root_;
            auto folder = config_.downloadFolder;
            // Set and cleared on the main thread only, so it needs no lock.
            sweepingLeftovers_ = true;
            runOnOwnThread(
                [root, folder] {
                    root.removeLeftovers();
                    std::error_code ec;
                    // With `ec`, a missing folder gives an empty range instead of an exception.
                    // Only .part files go; a complete .archive stays for a later cycle to reuse.
                    for (const auto& entry : fs::directory_iterator(folder, ec))
                        if (entry.path().extension() == ".part") fs::remove(entry.path(), ec);
                    return 0;
                },
                [this, alive = lifetime_.token()](int) {
                    if (!alive) return;
                    sweepingLeftovers_ = false;
                    // Emptied before it is called, so the held check runs once and finds the slot
                    // free.
                    if (auto next = std::exchange(afterSweep_, {})) next();
                });
        }
        canCheck_.set(hasUpdateSource());
        return std::nullopt;
    }

    void checkForUpdates() override { beginCycle(Cycle::user); }
    void checkForUpdateInformation() override { beginCycle(Cycle::information); }

private:
    enum class Cycle { none, information, user };

    // Does nothing while a cycle runs, before start has allowed checks, or without a driver.
    // During the sweep the check is stored and comes through here again afterwards, with the same
    // tests.
    void beginCycle(Cycle kind) {
        if (!canCheck_.get() || cycle_ != Cycle::none || !driver_) return;
        // The sweep of a killed process's leftovers would delete this cycle's part file or staging.
        if (sweepingLeftovers_) {
            afterSweep_ = [this, kind] { beginCycle(kind); };
            return;
        }
        cycle_ = kind;
        canCheck_.set(false);
        if (kind == Cycle::user) driver_->userCheckStarted();
        HttpRequest request;
        request.url = config_.feedURL;
        request.headers = {{"Accept", "application/json"}};
        request.timeout = 30;
        request.maxBodyBytes = kMaxFeedBytes;
        feedRequest_ = http_.send(std::move(request), [this, alive = lifetime_.token()](HttpResponse response) {
            if (alive) feedArrived(std::move(response));
        });
    }

    void feedArrived(HttpResponse response) {
        if (response.outcome == HttpResponse::Outcome::tooLarge) return fail({UpdateErrorKind::badFeed, "feed too large"});
        if (!response.completed()) return fail({UpdateErrorKind::offline, response.error});
        // The address the response came from is tested before its status or body is used.
        if (!isAllowedUpdateRedirect(config_.feedURL, response.url))
            return fail({UpdateErrorKind::insecureAddress, response.url});
        if (response.status != 200) return fail({UpdateErrorKind::badFeed, "status " + std::to_string(response.status)});
        auto parsed = parseUpdateFeed(std::string_view(reinterpret_cast<const char*>(response.body.data()), response.body.size()));
        if (!parsed.item) return fail(parsed.error);
        UpdateItem item = std::move(*parsed.item);
        // An equal or older version counts as no update. A user's cycle then stays open until the
        // driver acknowledges, and no other check can start before that.
        if (!isNewerVersion(item.version, config_.currentVersion)) {
            driver_->foundNoUpdate();
            if (cycle_ == Cycle::information) return endCycle(false);
            return driver_->updateNotFound([this, alive = lifetime_.token()] {
                if (alive) endCycle(true);
            });
        }
        // A copy that cannot replace itself still tells what is new.
        if (!canInstall_) item.informationOnly = true;
        driver_->foundValidUpdate(item);
        if (cycle_ == Cycle::information) return endCycle(false);
        // Must be set before stageOf, because archivePath builds the file name from item_.
        item_ = item;
        const UpdateStage stage = stageOf(item);
        // Install resumes where earlier work stopped: a staged version goes straight to install, a
        // kept archive to extract, and anything else to download. Any other choice, or an
        // information-only item, ends the cycle.
        driver_->updateFound(item, stage, guardedReply([this, stage](UpdateChoice choice) {
            if (choice != UpdateChoice::install || item_->informationOnly) return endCycle(true);
            if (stage == UpdateStage::installing) return install();
            if (stage == UpdateStage::downloaded) return extract();
            download();
        }));
    }

    UpdateStage stageOf(const UpdateItem& item) const {
        // Comes first because root_ may be empty for an information-only item.
        if (item.informationOnly) return UpdateStage::notDownloaded;
        if (root_->hasStagedVersion(item.version)) return UpdateStage::installing;
        std::error_code ec;
        // A matching size only shows that the file is complete; extract still verifies its
        // signature.
        if (fs::file_size(archivePath(), ec) == item.length && !ec) return UpdateStage::downloaded;
        return UpdateStage::notDownloaded;
    }

    fs::path archivePath() const { return config_.downloadFolder / (item_ ? item_->version + ".archive" : ""); }
    fs::path partPath() const { return config_.downloadFolder / (item_->version + ".part"); }

    // A reply that works once and only for the cycle it was given in.
    UpdateReply guardedReply(std::function<void(UpdateChoice)> body) {
        // Shared, so that copies of the reply use up the same single call.
        auto used = std::make_shared<bool>(false);
        return [this, body = std::move(body), used, alive = lifetime_.token(), cycle = cycleNumber_](UpdateChoice choice) {
            // `alive` is tested first, since cycleNumber_ cannot be read once the engine is gone.
            if (!alive || *used || cycle != cycleNumber_) return;
            *used = true;
            body(choice);
        };
    }

    void download() {
        driver_->downloadStarted();
        driver_->expectedContentLength(item_->length);
        std::error_code ec;
        fs::create_directories(config_.downloadFolder, ec);
        if (ec) return fail({errorKindForErrno(ec.value()), "download folder"});
        if (cancellable_) g_object_unref(cancellable_);
        cancellable_ = g_cancellable_new();
        // Held by the worker and by both main-thread callbacks, so the raw pointer in the request
        // stays valid until the download returns.
        auto received = std::make_shared<std::atomic<std::uint64_t>>(0);
        published_ = 0;
        pollProgress(received);
        DownloadRequest request{item_->url, partPath(), item_->length, cancellable_, received.get(), config_.injectWriteError};
        // The worker's own reference, taken before its thread starts and released there after the
        // download.
        g_object_ref(cancellable_);
        runOnOwnThread([request, received] {
                           auto outcome = downloadUpdateArchive(request);
                           g_object_unref(request.cancellable);
                           return outcome;
                       },
                       [this, received, alive = lifetime_.token()](DownloadOutcome outcome) {
                           if (!alive) return;
                           progressPoll_.cancel();
                           // Reports what arrived since the last poll. If 900 of 1000 bytes were
                           // published, this sends the last 100.
                           publishReceived(*received);
                           if (outcome.cancelled) return;
                           if (outcome.error) return fail(*outcome.error);
                           std::error_code ec;
                           // The .archive name appears only after a download of the full length,
                           // so stageOf does not mistake a partial file for a kept one.
                           fs::rename(partPath(), archivePath(), ec);
                           if (ec) return fail({errorKindForErrno(ec.value()), "keep archive"});
                           extract();
                       });
    }

    // Progress reaches the driver at most once a frame, however fast the bytes come.
    void pollProgress(std::shared_ptr<std::atomic<std::uint64_t>> received) {
        // Each step schedules the next, so polling goes on until progressPoll_ is cancelled.
        progressPoll_ = Scheduler::main().schedule(kFrame, [this, received] {
            publishReceived(*received);
            pollProgress(received);
        });
    }
    void publishReceived(const std::atomic<std::uint64_t>& received) {
        const std::uint64_t now = received.load(std::memory_order_relaxed);
        // The driver gets increments, not totals: going from 500 to 700 bytes sends 200, and an
        // unchanged count sends nothing.
        if (now > published_) driver_->receivedData(now - published_);
        published_ = now;
    }

    // Reached after a download or directly with a kept archive. The archive is verified, unpacked
    // into a fresh staging folder and completed there before the driver is asked whether to
    // install.
    void extract() {
        driver_->extractionStarted();
        UpdateError stagingError;
        auto fresh = root_->makeFreshStaging(item_->version, &stagingError);
        if (!fresh) return fail(stagingError);
        // -1 means that unpacking has not reported yet, so the driver hears no fraction while the
        // signature is being checked.
        auto fraction = std::make_shared<std::atomic<double>>(-1.0);
        pollExtraction(fraction);
        runOnOwnThread(
            [root = *root_, fresh = *fresh, archive = archivePath(), item = *item_, key = *config_.publicKey,
             fraction, inject = config_.injectWriteError]() -> std::optional<UpdateError> {
                // Nothing of an archive is unpacked before its signature holds.
                if (!verifyUpdateSignature(archive, item.signature, key))
                    return UpdateError{UpdateErrorKind::notVerified, archive.string()};
                UnpackOptions options;
                options.progress = [fraction](double f) { fraction->store(f, std::memory_order_relaxed); };
                options.injectWriteError = inject;
                if (auto error = unpackUpdateArchive(archive, fresh, options)) return error;
                // Reached only when the whole archive was unpacked without an error.
                return root.completeStaging(fresh, item.version);
            },
            [this, fresh = *fresh, alive = lifetime_.token()](std::optional<UpdateError> error) {
                if (!alive) return;
                progressPoll_.cancel();
                if (error) {
                    // A failed staging folder is removed here, as unpacking leaves what it wrote.
                    root_->removeStaging(fresh);
                    return fail(*error);
                }
                // Declining ends the cycle without removing the staged version.
                driver_->readyToInstall(guardedReply([this](UpdateChoice choice) {
                    if (choice == UpdateChoice::install) return install();
                    endCycle(true);
                }));
            });
    }

    void pollExtraction(std::shared_ptr<std::atomic<double>> fraction) {
        progressPoll_ = Scheduler::main().schedule(kFrame, [this, fraction] {
            const double f = fraction->load(std::memory_order_relaxed);
            // Skips the -1 start value and repeated values, so the driver is called only when the
            // fraction moved.
            if (f >= 0 && f != publishedFraction_) driver_->extractionProgress(f);
            publishedFraction_ = f;
            pollExtraction(fraction);
        });
    }

    void install() {
        driver_->installing();
        runOnOwnThread([root = *root_, version = item_->version] { return root.install(version); },
                       [this, alive = lifetime_.token()](std::optional<UpdateError> error) {
                           if (!alive) return;
                           if (error) {
                               // Removed on failure, so a later cycle does not find this staged
                               // version and try to install it again.
                               root_->removeStaging(root_->stagedFolder(item_->version));
                               return fail(*error);
                           }
                           std::error_code ec;
                           // The installed version no longer needs its archive; an error in
                           // removing it is ignored.
                           fs::remove(archivePath(), ec);
                           const fs::path executable = root_->currentExecutable();
                           // A missing relaunch function counts as a failure, like one that
                           // returns false. After a successful call the cycle stays open, so no
                           // new check starts.
                           if (!config_.relaunch || !config_.relaunch(executable))
                               return fail({UpdateErrorKind::failed, "relaunch of " + executable.string()});
                       });
    }

    // Every failure of a cycle ends here. It cleans up the files, reports the error and leaves the
    // cycle open until the driver acknowledges it.
    void fail(UpdateError error) {
        log().error("update failed: " + error.detail);
        // Empty when the failure came before an update was accepted from the feed; there are no
        // files to remove then.
        if (item_) {
            std::error_code ec;
            fs::remove(partPath(), ec);
            // A kept archive that failed its checks is no use to a later cycle.
            if (error.kind != UpdateErrorKind::offline) fs::remove(archivePath(), ec);
        }
        const bool user = cycle_ == Cycle::user;
        driver_->updaterError(error, [this, user, alive = lifetime_.token()] {
            if (alive) endCycle(user);
        });
    }

    // Closes the cycle; a second call finds none and does nothing. `dismiss` tells the driver to
    // take down what it shows, which information cycles do not ask for.
    void endCycle(bool dismiss) {
        if (cycle_ == Cycle::none) return;
        cycle_ = Cycle::none;
        // Makes replies handed out in this cycle void, so a late one cannot reach the item cleared
        // below.
        ++cycleNumber_;
        item_.reset();
        progressPoll_.cancel();
        driver_->finishedUpdateCycle();
        if (dismiss) driver_->cycleDismissed();
        // Last, so an observer that starts a check on this change finds the old cycle fully
        // closed.
        canCheck_.set(hasUpdateSource());
    }

    UpdateEngineConfiguration config_;
    // Kept by reference, so the client must outlive the engine.
    HttpClient& http_;
    std::optional<UpdateInstallRoot> root_;
    UpdateDriver* driver_ = nullptr;
    Observable<bool> canCheck_{false};
    bool canInstall_ = false;
    bool sweepingLeftovers_ = false;
    std::function<void()> afterSweep_;
    Cycle cycle_ = Cycle::none;
    // Goes up when a cycle ends; guardedReply compares it to tell an old reply from a current one.
    int cycleNumber_ = 0;
    // Set from the moment a user's cycle accepts an update until endCycle; the file paths depend
    // on it.
    std::optional<UpdateItem> item_;
    HttpRequestHandle feedRequest_;
    GCancellable* cancellable_ = nullptr;
    StepHandle progressPoll_;
    std::uint64_t published_ = 0;
    double publishedFraction_ = -1;
    Lifetime lifetime_;
};

}  // namespace

// A null `http` selects the shared client.
std::unique_ptr<UpdateEngine> makeFeedUpdateEngine(UpdateEngineConfiguration configuration, HttpClient* http) {
    return std::make_unique<FeedUpdateEngine>(std::move(configuration), http ? *http : HttpClient::shared());
}

}  // namespace velra::updates
