/*
 * The fixture replaces the ends of the capture path and leaves the home's own logic in between. A
 * test signs in, builds a session and starts presenting, which records a start in begins. detect
 * then calls the recorded handler with a made-up detection, and the resulting write waits in the
 * manual writer until finishWrites completes it. Time moves only through the virtual clock, so a
 * test must run or advance it to see posted work take effect. Capture and General log lines are
 * collected for later checks.
 */
#pragma once
// A home view wired for screenshot delivery without a display: a recorded tracker start that
// hands out the delivery handler, a shot writer whose writes the test runs by hand, a virtual
// clock, and the "Capture" log lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "account/OnboardingSequence.h"
#include "capture/PermissionPreflight.h"
#include "capture/ShotDelivery.h"
#include "capture/SystemScreenshotSessionTracker.h"
#include "capture/VelraShotsStorage.h"
#include "core/Log.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "home/FreeHomeView.h"
#include "recents/RecentsModel.h"
#include "updates/VelraUpdater.h"

namespace velra::testing {

inline const std::string kAccount = "5F1C2B7A-9D3E-4C1B-8A6F-2E4D7B9C0A13";
inline const std::string kOtherAccount = "0B9E3C1D-7A2F-4E6B-9C8D-1F3A5B7C9D2E";
// The apostrophe in both messages is U+2019, so text typed with the ASCII one does not compare
// equal.
inline constexpr const char* kCouldNotSave = "Velra couldn\u2019t save that screenshot. Please try again.";
inline constexpr const char* kKeptNotSaved = "Screenshot kept in Velra, but couldn\u2019t be saved to Pictures.";

// Holds each write until the test runs it (for real, or as a failure).
class ManualShotWriter : public ShotWriter {
public:
    struct Job {
        ShotWriteRequest request;
        Completion completion;
    };
    // Only queues. The completion runs later, on the thread that drains the queue, so a caller
    // sees no outcome before then.
    void write(ShotWriteRequest request, Completion completion) override {
        jobs.push_back({std::move(request), std::move(completion)});
    }
    // Drains the queue with real writes before returning. Each job is moved out and popped before
    // its completion runs, so a completion that calls write again appends to a consistent queue
    // and its job is drained too. Unlike finishWrites, it does not run the clock.
    void finishPendingWrites() override {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job.completion(writeShot(job.request));
        }
    }
    std::deque<Job> jobs;
};

class GrantedPermissions : public PermissionBackend {
public:
    // Registers itself for the whole process, so only one instance should exist at a time.
    GrantedPermissions() { setPermissionBackendForTesting(this); }
    ~GrantedPermissions() override { setPermissionBackendForTesting(nullptr); }
    bool screenCaptureAccess() override { return true; }
    bool listenEventAccess() override { return true; }
};

class DeliveryTest : public ::testing::Test {
public:
    using Session = RecentPresentationSession;
    using Detection = SystemScreenshotSessionTracker::Detection;
    using CaptureType = SystemScreenshotSessionTracker::CaptureType;

    struct Begin {
        Uuid sessionID;
        std::optional<std::uint32_t> displayID;
        bool showsCursor;
        CaptureModel::DetectionHandler handler;
    };
    // A copy of a Capture line with its level; General lines are kept as plain text in
    // generalLogs.
    struct LogLine {
        LogLevel level;
        std::string message;
    };

    DeliveryTest() {
        // Installed before makeHome so that lines logged while the home is built are captured.
        // Categories other than these two are dropped.
        Logger::setSinkForTesting([this](const std::string& category, LogLevel level, const std::string& message) {
            std::lock_guard lock(logsMutex);  // the shot writer logs from its worker
            if (category == "Capture") logs.push_back({level, message});
            if (category == "General") generalLogs.push_back(message);
        });
        makeHome();
    }
    // The sink captures this and uses logs and logsMutex. The destructor body runs before the
    // members are destroyed, so the sink is gone before they are.
    ~DeliveryTest() override { Logger::setSinkForTesting(nullptr); }

    // May be called again for a second home over the same tracker and observables. The earlier
    // entries in begins stay, while writer then points to the new home's writer and jobs queued in
    // the old one are out of reach.
    void makeHome() {
        // Not make_unique: forwarding would instantiate the binding of an incomplete type.
        home.reset(new FreeHomeView(VelraUpdater::shared(), sequence(), 400.0, tracker, activePermissionSheet,
                                    pendingScreenshotDeletion, pendingProfileDangerAction, isShowingRecentsSettings,
                                    isShowingNicknameEditor, savedRetentionPeriod, draftRetentionPeriod, 0));
        home->capture().beginCaptureTracking = [this](const Uuid& id, std::optional<std::uint32_t> display, bool cursor,
                                            CaptureModel::DetectionHandler handler) {
            // Nothing is started; keeping the handler is what lets detect play the tracker's part.
            begins.push_back({id, display, cursor, std::move(handler)});
        };
        home->capture().presentationDisplayID = [] { return std::optional<std::uint32_t>(); };
        auto manual = std::make_shared<ManualShotWriter>();
        // A non-owning view for the test; the shared pointer handed to the home below keeps the
        // writer alive.
        writer = manual.get();
        home->capture().shotWriter = manual;
    }

    // The capture members never look at the onboarding sequence; the home observes it.
    static OnboardingSequence& sequence() {
        // One instance for the whole process, so it outlives each home and carries its state from
        // test to test.
        static OnboardingSequence sequence;
        return sequence;
    }

    void signIn(const std::string& account = kAccount) {
        UserDefaults::standard().setString("velra.activeAccountID", account);
        // Set by hand to the same account, so the recents count as loaded for it without a load.
        home->recents().loadedRecentAccountID = account;
    }

    // Creates the session's folder on disk but does not add the session to the recents. Pass
    // nullopt as owner for a session that belongs to no account.
    Session makeSession(const std::string& title, std::optional<std::string> owner = kAccount) {
        Session s;
        s.id = Uuid::generate();
        s.ownerAccountID = std::move(owner);
        s.title = title;
        s.date = 1'700'000'000;
        s.kind = RecentSessionKind::url;
        s.shotsFolderURL = VelraShotsStorage::shared().createSessionFolder(title, VelraShotsStorage::Clock::now());
        return s;
    }

    // Start: the draft session becomes the one being presented, and tracking begins.
    void startPresenting(const Session& draft) {
        home->recents().activeOptionRecentSessionID = draft.id;
        home->recents().activeDraftRecentSession = draft;
        home->recents().activeOptionShotsFolderURL = draft.shotsFolderURL;
        // Must come last: the session ID, draft and folder above have to be in place when tracking
        // starts.
        home->capture().startCaptureTracking();
    }

    static ImageRef screenImage() { return Image::filled(64, 40, 0xFF336699); }

    // The tracker delivers on the main loop; the home's handler hops once more before filing.
    void detect(CaptureType type, bool withImage = true, std::optional<Uuid> sessionID = std::nullopt,
                CaptureFailure failure = CaptureFailure::failed) {
        // A fatal assertion leaves only this function, so detectAndFile still goes on to
        // finishWrites.
        ASSERT_FALSE(begins.empty()) << "tracking never began";
        Detection d;
        // Defaults to the latest start; pass another ID to deliver for a different session.
        d.sessionID = sessionID.value_or(begins.back().sessionID);
        d.captureType = type;
        d.createdAt = 1'750'000'000.5;
        d.capturedImage = withImage ? screenImage() : nullptr;
        d.failure = failure;
        begins.back().handler(d);
        // Runs the handler's posted hop; without it the detection would still be waiting when the
        // test looks.
        clock.runDue();
    }

    // Runs pending writes, oldest first, for real (or has them fail without touching the disk).
    void finishWrites(bool succeed = true) {
        while (!writer->jobs.empty()) {
            auto job = std::move(writer->jobs.front());
            writer->jobs.pop_front();
            // A default outcome stands for the failed write.
            job.completion(succeed ? writeShot(job.request) : ShotWriteOutcome{});
            // Runs what the completion posted before the queue is checked again, so a write
            // requested by that work is finished in the same call.
            clock.runDue();
        }
    }

    void detectAndFile(CaptureType type) {
        detect(type);
        finishWrites();
    }

    const std::vector<Session>& recents() const { return home->recents().recentSessions.get(); }

    std::vector<std::string> visibleFiles(const std::filesystem::path& folder) const {
        std::vector<std::string> out;
        std::error_code ec;
        // With the error code, a missing folder gives an empty list instead of an exception.
        for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
            const std::string name = e.path().filename().string();
            if (name[0] != '.') out.push_back(name);
        }
        // Directory order is unspecified, so sorting makes the result comparable with a fixed
        // list.
        std::sort(out.begin(), out.end());
        return out;
    }

    std::vector<std::string> logMessages() const {
        std::vector<std::string> out;
        for (const auto& l : logs) out.push_back(l.message);
        return out;
    }

    VirtualScheduler clock;
    // Declared after clock and before the tracker and home: the virtual clock is the main
    // scheduler while those are built and until they are destroyed.
    ScopedMainScheduler scopedClock{clock};
    GrantedPermissions permissions;
    SystemScreenshotSessionTracker tracker;
    Observable<std::optional<PermissionSetupKind>> activePermissionSheet;
    Observable<std::optional<DeleteConfirmationCandidate>>& pendingScreenshotDeletion = noDeletion();
    Observable<std::optional<ProfileDangerAction>> pendingProfileDangerAction;
    Observable<bool> isShowingRecentsSettings{false};
    Observable<bool> isShowingNicknameEditor{false};
    Observable<RecentRetentionPeriod> savedRetentionPeriod;
    Observable<RecentRetentionPeriod> draftRetentionPeriod;

    // Declared after the tracker, permissions and observables it is given, so it is destroyed
    // before them.
    std::unique_ptr<FreeHomeView> home;
    ManualShotWriter* writer = nullptr;
    std::vector<Begin> begins;
    std::vector<LogLine> logs;
    std::vector<std::string> generalLogs;
    std::mutex logsMutex;

private:
    // The delete confirmation's candidate type belongs to the recents; the capture members never
    // touch the binding.
    static Observable<std::optional<DeleteConfirmationCandidate>>& noDeletion() {
        alignas(std::max_align_t) static unsigned char storage[256];
        return *reinterpret_cast<Observable<std::optional<DeleteConfirmationCandidate>>*>(storage);
    }
};

}  // namespace velra::testing
