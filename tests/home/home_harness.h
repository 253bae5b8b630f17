/*
 * Test fixture for driving a FreeHomeView step by step and checking what it asks of its
 * surroundings. HomeTest owns the observables and services the view is built on, and makeHome()
 * swaps its outward calls for lambdas that write into the fixture's lists. A test typically puts
 * the home in a state with the helpers, advances the clock, then reads those lists. Resizes,
 * snapshots and inset requests stay unanswered until the test runs the stored completion, so late
 * or absent replies can be played out too.
 */
#pragma once
// A home model without a display: a virtual clock, a window sizer that records what it is asked,
// the tracker's and the shot storage's calls recorded, a presentation controller on a fake
// desktop, and the web loaders' calls recorded with their completions kept for the test to run.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/OnboardingSequence.h"
#include "capture/PermissionSetupKind.h"
#include "capture/SystemScreenshotSessionTracker.h"
#include "capture/VelraShotsStorage.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "home/FreeHomeView.h"
#include "home/HomeSourceOptionsModel.h"
#include "recents/RecentsModel.h"
#include "presentation/PresentationFakes.h"
#include "presentation/PresentationSessionController.h"
#include "recents/DeleteConfirmationCandidate.h"
#include "recents/RecentRetentionPeriod.h"
#include "ui/WindowSizeManager.h"
#include "updates/VelraUpdater.h"

namespace velra::testing {

// Shared by the stored active account, the loaded account and each session's owner, so that the
// three agree.
inline const std::string kHomeAccount = "5F1C2B7A-9D3E-4C1B-8A6F-2E4D7B9C0A13";

// Records every resize; completes one only when the test says so (a window that never answers
// is one that never completes).
class FakeWindowSizer : public MainWindowSizer {
public:
    // `at` is the main scheduler's time when the resize was asked for, so a test can check when it
    // happened as well as its height.
    struct Request {
        double height;
        std::optional<double> duration;
        bool curve;
        std::function<void()> completion;
        double at;
    };
    // The completion is moved into the record and not run here; code waiting for the resize to end
    // goes on only when the test calls it.
    void resizeToHeight(double height, std::optional<double> duration, bool curve,
                        std::function<void()> completion) override {
        requests.push_back({height, duration, curve, std::move(completion), Scheduler::main().now()});
    }
    std::vector<double> heights() const {
        std::vector<double> out;
        for (const auto& r : requests) out.push_back(r.height);
        return out;
    }
    // Empty until the first request, which tells "never resized" apart from any height.
    std::optional<double> lastHeight() const {
        return requests.empty() ? std::nullopt : std::optional<double>(requests.back().height);
    }
    std::vector<Request> requests;
};

class HomeTest : public ::testing::Test {
public:
    using Session = RecentPresentationSession;

    // The members are already constructed when this body runs, so makeHome() can hand them to the
    // view.
    HomeTest() { makeHome(); }
    // The store's worker finishes this test's writes before its home folder is removed.
    ~HomeTest() override { RecentsModel::waitForRecentSessionsWrites(); }

    // Can be called again for a second home on the same state: the observables, the tracker and
    // the recorded lists are kept, not cleared.
    void makeHome() {
        // Destroys the old home first; the reset below would by itself construct the new one while
        // the old still held the same observables.
        home.reset();
        FreeHomeViewServices services{&sizer, &presentation};
        home.reset(new FreeHomeView(VelraUpdater::shared(), sequence, visibleHeight, tracker, activePermissionSheet,
                                    pendingScreenshotDeletion, pendingProfileDangerAction, isShowingRecentsSettings,
                                    isShowingNicknameEditor, savedRetentionPeriod, draftRetentionPeriod, 0, services));
        // The entries are filled by position, so their order must follow the struct's. Refresh
        // answers at once by publishing the two granted flags; the other three only record.
        home->capture().trackerCalls = {
            [this] {
                calls.push_back("refresh");
                tracker.publishPermissionFlags(screenGranted, inputGranted);
            },
            [this] { calls.push_back("poll"); },
            [this] { calls.push_back("activate"); },
            [this](std::optional<Uuid> id) {
                calls.push_back("endTracking");
                endedTracking.push_back(id);
            },
        };
        home->capture().shotFolderCalls = {
            [this] { calls.push_back("prepareRoot"); },
            [this](int days) { calls.push_back("purge " + std::to_string(days)); },
        };
        home->recents().recentsStore = {
            [this] { calls.push_back("loadRecents"); },
            [this] { calls.push_back("saveRecents"); },
        };
        home->capture().relaunchToFinishPermissionSetup = [this] { calls.push_back("relaunch"); };
        home->currentHour = [this] { return hour; };
        // The detection handler is dropped, so no detection comes back through this call.
        home->capture().beginCaptureTracking = [this](const Uuid&, std::optional<std::uint32_t>, bool,
                                            CaptureModel::DetectionHandler) { calls.push_back("beginTracking"); };
        home->capture().presentationDisplayID = [] { return std::optional<std::uint32_t>(); };
        home->webLoaders.refreshVisibleSnapshot = [this](const Url& url, bool force,
                                                         std::function<void(ImageRef)> completion, double inset) {
            snapshotRequests.push_back({url, force, std::move(completion), inset});
        };
        home->webLoaders.requestPreviewStripTopInset = [this](const Url& url, bool force,
                                                              std::function<void(double)> completion) {
            insetRequests.push_back({url, force, std::move(completion)});
        };
        home->webLoaders.tearDownCornerPreview = [this] { calls.push_back("tearDownCornerPreview"); };
        home->webLoaders.urlPageTransitionDidComplete = [this] { calls.push_back("urlPageTransitionDidComplete"); };
        home->webLoaders.figmaPageTransitionDidComplete = [this] { calls.push_back("figmaPageTransitionDidComplete"); };
    }

    // Both permissions as the tracker publishes them, the set-up completed or not.
    void setPermissions(bool screen, bool input) {
        // Keeps the flags as well as publishing them; otherwise the next refresh would publish the
        // old values again.
        screenGranted = screen;
        inputGranted = input;
        tracker.publishPermissionFlags(screen, input);
    }
    void completeSetUp() {
        setPermissions(true, true);
        home->permissionSetupCompleted = true;
    }

    void signIn() {
        UserDefaults::standard().setString("velra.activeAccountID", kHomeAccount);
        home->recents().loadedRecentAccountID = kHomeAccount;
    }
    // `count` recent sessions of the signed-in account, newest first.
    void giveRecents(int count) {
        // Signs in first so that the sessions' owner is the active account. Only ids and titles
        // are set apart: a count of 3 gives "Session 1" to "Session 3" in that order, and 0 leaves
        // an empty list.
        signIn();
        std::vector<Session> sessions;
        for (int i = 0; i < count; ++i) {
            Session s;
            s.id = Uuid::generate();
            s.ownerAccountID = kHomeAccount;
            s.title = "Session " + std::to_string(i + 1);
            sessions.push_back(s);
        }
        home->recents().recentSessions = sessions;
    }

    // A home whose entrance has run: the state it ends in, without the wait.
    void restAfterEntrance(int stage = 2) {
        home->hasStarted = true;
        home->hasCompletedOptionsEntrance = true;
        home->captionStage = stage;
        home->showFileOption = true;
        home->showURLOption = true;
        home->showFigmaOption = true;
    }

    void chooseFigma(const std::string& link = "https://www.figma.com/proto/abc123/Landing-Page") {
        // The link is dereferenced straight after parsing, so it must be a valid URL. The title
        // stays "Landing Page" whatever link is passed.
        home->options().selectedFigmaPrototype =
            SelectedFigmaPrototype{*Url::parse(link), "Landing Page", Image::filled(12, 8, 0xFF203040), false, 0};
    }
    void chooseWebsite(const std::string& link = "https://example.com/") {
        // The two pictures differ in colour, so a test can tell which one was used. The link must
        // parse here too.
        home->options().selectedURL = SelectedURL{*Url::parse(link),
                                                  "example.com",
                                                  Image::filled(12, 8, 0xFF405060),
                                                  Image::filled(12, 8, 0xFF506070),
                                                  false,
                                                  0};
    }
    void chooseImage() {
        // The size given matches the 40 by 30 picture; no file is written at the path.
        home->options().selectedImage =
            SelectedImage{Image::filled(40, 30, 0xFF102030), "Poster", 40, 30, "/tmp/poster.png"};
    }

    // Goes to an absolute time, while runFor() adds to the present one: at(5) and then runFor(1)
    // ends at 6.
    void at(double time) { clock.advanceTo(time); }
    void runFor(double seconds) { clock.advance(seconds); }

    struct SnapshotRequest {
        Url url;
        bool forceRefresh;
        std::function<void(ImageRef)> completion;
        double inset;
    };
    struct InsetRequest {
        Url url;
        bool forceRefresh;
        std::function<void(double)> completion;
    };

    // Order matters from here on: members are constructed downwards and destroyed upwards. The
    // clock must exist before scopedClock takes it, and the desktop before the presentation
    // controller.
    VirtualScheduler clock;
    ScopedMainScheduler scopedClock{clock};
    FakeWindowSizer sizer;
    std::shared_ptr<FakePresentationEnvironment> desktop = std::make_shared<FakePresentationEnvironment>();
    PresentationSessionController presentation{desktop};
    OnboardingSequence sequence;
    SystemScreenshotSessionTracker tracker;
    Observable<std::optional<PermissionSetupKind>> activePermissionSheet;
    Observable<std::optional<DeleteConfirmationCandidate>> pendingScreenshotDeletion;
    Observable<std::optional<ProfileDangerAction>> pendingProfileDangerAction;
    Observable<bool> isShowingRecentsSettings{false};
    Observable<bool> isShowingNicknameEditor{false};
    Observable<RecentRetentionPeriod> savedRetentionPeriod{RecentRetentionPeriod::thirtyDays};
    Observable<RecentRetentionPeriod> draftRetentionPeriod{RecentRetentionPeriod::thirtyDays};
    double visibleHeight = 412;

    // What the next refresh publishes. Setting these directly, without setPermissions(), imitates
    // a grant that is noticed only at that refresh.
    bool screenGranted = false;
    bool inputGranted = false;
    // Read each time the home asks for the hour, so a test can change it midway.
    int hour = 9;
    // One list for the tracker, storage, recents and teardown calls, so their relative order can
    // be checked; a purge carries its days, as in "purge 30".
    std::vector<std::string> calls;
    // One entry for each "endTracking" in `calls`, in the same order; empty where no id was given.
    std::vector<std::optional<Uuid>> endedTracking;
    std::vector<SnapshotRequest> snapshotRequests;
    std::vector<InsetRequest> insetRequests;
    // Last, so it is destroyed first, while the members it was built on and its lambdas write to
    // still exist.
    std::unique_ptr<FreeHomeView> home;
};

}  // namespace velra::testing
