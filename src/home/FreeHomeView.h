#pragma once
// The home pane's model: the state the home screen draws, and the members other subsystems call.
// It composes the subsystems' own models and exposes them: recents() (src/recents/RecentsModel.h),
// capture() (the permission gate, capture tracking and shot delivery, src/capture/CaptureModel.h),
// profile() (src/account/ProfileModel.h), updates() (the profile's update row,
// src/updates/UpdateRowModel.h) and options() (the sources and the option page's values,
// src/home/HomeSourceOptionsModel.h). Its members are split by topic into the FreeHomeView+*.cpp
// files beside this one; each heading below names the file, and one that names none means
// FreeHomeView.cpp.
//
// The root view makes one model per signed-in account and hands it its bindings; the widget that
// draws the home observes the published values and calls the entry points (handleAppear,
// handleDisappear, handleDidBecomeActive, handleWillTerminate). Staged changes are tasks on the
// main loop; each change that should animate is published inside withViewAnimation, and the widget
// reads currentViewAnimation() while it handles the change.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/CaptureModel.h"
#include "capture/SessionRecords.h"
#include "core/Image.h"
#include "core/Observable.h"
#include "core/Task.h"
#include "core/Url.h"
#include "core/Uuid.h"
#include "home/FreeHomeSourceCalls.h"
#include "home/FreeHomeViewServices.h"
#include "home/FreeHomeWebLoaders.h"
#include "home/HomeDeferredInput.h"
#include "home/LinkFieldTextJudge.h"
#include "recents/RecentsHost.h"
#include "ui/FreeHomeToastPhase.h"
#include "ui/ViewAnimation.h"
#include "account/ProfileModel.h"
#include "updates/UpdateRowModel.h"

namespace velra {

class VelraUpdater;
class FreeHomeCaptureSessions;
class OnboardingSequence;
class PresentationSurface;
class HomeSourceOptionsModel;
struct SelectedFigmaPrototype;
struct DeleteConfirmationCandidate;
class RecentsModel;
enum class RecentRetentionPeriod;
// Defined by their own subsystems; the home only stores them.
enum class PermissionSetupKind;
enum class ProfileDangerAction;

class FreeHomeView final : private RecentsHost {
    // First made and last gone: the home's chains and loaders read the options until they end.
    std::unique_ptr<HomeSourceOptionsModel> options_;

public:
    using ScreenshotDeletionToastPhase = FreeHomeToastPhase;

    // ---- Members the root view supplies, in this order ----

    FreeHomeView(VelraUpdater& updater, OnboardingSequence& sequence, double visibleHeight,
                 SystemScreenshotSessionTracker& systemScreenshotTracker,
                 Observable<std::optional<PermissionSetupKind>>& activePermissionSheet,
                 Observable<std::optional<DeleteConfirmationCandidate>>& pendingScreenshotDeletion,
                 Observable<std::optional<ProfileDangerAction>>& pendingProfileDangerAction,
                 Observable<bool>& isShowingRecentsSettings, Observable<bool>& isShowingNicknameEditor,
                 Observable<RecentRetentionPeriod>& savedRetentionPeriod,
                 Observable<RecentRetentionPeriod>& draftRetentionPeriod, int profileUpdateNavigationRequest,
                 FreeHomeViewServices services = {});
    ~FreeHomeView();
    FreeHomeView(const FreeHomeView&) = delete;
    FreeHomeView& operator=(const FreeHomeView&) = delete;

    VelraUpdater& updater;
    OnboardingSequence& sequence;
    // The home pane's height: the root view's content height less its footer, never below 0.
    Observable<double> visibleHeight;
    SystemScreenshotSessionTracker& systemScreenshotTracker;
    Observable<std::optional<PermissionSetupKind>>& activePermissionSheet;
    Observable<std::optional<DeleteConfirmationCandidate>>& pendingScreenshotDeletion;
    Observable<std::optional<ProfileDangerAction>>& pendingProfileDangerAction;
    Observable<bool>& isShowingRecentsSettings;
    Observable<bool>& isShowingNicknameEditor;
    Observable<RecentRetentionPeriod>& savedRetentionPeriod;
    Observable<RecentRetentionPeriod>& draftRetentionPeriod;
    // A plain value: the root view assigns it; every change opens the profile at its update row.
    Observable<int> profileUpdateNavigationRequest;

    // ---- The subsystems' models the home composes ----

    // The permission gate, capture tracking and shot delivery.
    CaptureModel& capture() { return capture_; }
    const CaptureModel& capture() const { return capture_; }
    // The profile page's rows: links, nickname, image, privacy, browsing data.
    ProfileModel& profile() { return profile_; }
    const ProfileModel& profile() const { return profile_; }
    // The profile page's update row and the update alert.
    UpdateRowModel& updates() { return updates_; }
    const UpdateRowModel& updates() const { return updates_; }
    // The link fields, the chosen source and the option page's values.
    HomeSourceOptionsModel& options() { return *options_; }
    const HomeSourceOptionsModel& options() const { return *options_; }

    // ---- Objects the home observes ----

    PresentationSessionController& presentationSession;
    MainWindowSizer& windowSizeManager;

    // ---- Recents (src/recents/RecentsModel.h) ----

    RecentsModel& recents() { return *recents_; }
    const RecentsModel& recents() const { return *recents_; }

    // ---- Entrance, greeting and question ----

    // 0 nothing, 1 greeting, 2 greeting dimmed with the question, 3 question alone, 4 question retired.
    Observable<int> captionStage{0};
    Observable<bool> hasStarted{false};
    Observable<bool> hasCompletedOptionsEntrance{false};
    Observable<bool> showFileOption{false};
    Observable<bool> showURLOption{false};
    Observable<bool> showFigmaOption{false};
    Task greetingRetirementTask;
    Observable<bool> isGreetingRetiring{false};
    Task questionRetirementTask;
    Observable<bool> isHomeSurfaceVisible{true};
    Observable<bool> areHomeOptionsVisible{true};
    Observable<bool> areHomeRecentsVisible{true};
    // 0...1: how far the gradient panel has grown over the recents during a page hand-off.
    Observable<double> homeTrayTransitionExtensionProgress{0};
    Observable<bool> isReturningFromPresentation{false};
    Observable<bool> isTopIdentityRetired{false};

    // ---- Permission section ----

    // The capture model's, under the name the home's views use.
    Observable<bool>& permissionSetupCompleted;
    Observable<bool> isPermissionSectionRevealing{false};

    // ---- Profile page and its update row ----

    Observable<bool> isShowingProfilePage{false};
    Observable<bool> isProfilePageTransitioning{false};
    Observable<bool> isProfileHomeButtonVisible{false};
    Observable<int> profilePageRevealStage{0};  // 0...13
    Task profilePageTransitionTask;

    // ---- Constants ----

    static constexpr double recentRowHeight = 106;
    static constexpr double recentSeparatorHeight = 1;
    // The option page and the profile page.
    static constexpr double pageWindowHeight = 660;

    // ---- Layout helpers (main-window content heights in points) ----

    // 332 returning from a presentation; else 470 for caption stages 0-2, 418 for 3, 332 from 4.
    double optionsHomeHeight() const;
    // The same rule, 48 less each.
    double optionsContentHeight() const;
    // The same rule, 158 more each: room for the permission section.
    double permissionSetupHomeHeight() const;
    // The height of the top block (heading and source buttons).
    double entranceMinimumHeight() const { return entranceMinimumHeight(visibleHeight.get()); }
    // The same for a pane of `paneHeight`: the widget lays out with the height it is given, which
    // reaches visibleHeight a turn later while the window resizes.
    double entranceMinimumHeight(double paneHeight) const;
    // The recents the home lists: none until the entrance is done with the set-up complete; then
    // the first 2 returning from a presentation, else 1 before caption stage 3 and 2 from it.
    std::vector<RecentPresentationSession> homeRecentSessions() const;
    double homeRecentsBlockHeight() const;
    // The window height for the home with `rows` recents (two at most), never above 679.
    double homeTrayHeight(int rows) const;
    // Whether the home's own surface is in sight and so sizes the window: no page over it (the
    // option page, a session's detail, the profile) holds the window at its own height.
    bool homeSizesWindow() const;
    // The shade over the strip a growing window uncovers below the top block.
    bool showsGrowthShade() const;

    // ---- Text helpers ----

    // "Good morning" (5-11), "Good afternoon" (12-16) or "Good evening", with ", <first name>"
    // when there is one, and a full stop.
    std::string greetingText() const;
    static std::string greetingText(int hour, const std::string& firstName);

    // ---- Lifecycle (FreeHomeView+Lifecycle.cpp) ----
    //
    // The model answers these changes itself, so views do not: profileUpdateNavigationRequest
    // (opens the profile at its update row), presentationSession.isPresenting
    // (handlePresentingChange), the tracker's two permission flags
    // (handleGrantedPermissionCountChange when the count changes) and sequence.homeAnimationReady
    // (restarts the entrance while the home is on screen).

    // The widget appeared: recents, shot folders, the greeting, the permission flags; then the
    // entrance starts (and starts again whenever the sequence's homeAnimationReady changes).
    void handleAppear();
    // The widget went away: the entrance and the home's chains are cancelled.
    void handleDisappear();
    void cancelHomeTasks();
    // The presentation controller started or stopped a presentation (also called by the model's
    // own observer of presentationSession.isPresenting).
    void handlePresentingChange(bool isPresenting);
    // The root view: the application became active / is about to quit.
    void handleDidBecomeActive();
    void handleWillTerminate();

    Task runHomeEntrance();
    // Grows the window for the permission section and brings in its button and two lines. A
    // cancelled wait is skipped, never the step after it.
    Task revealPermissionSection();
    void scheduleGreetingRetirement();

    // ---- Input during a transition (FreeHomeView+DeferredInput.cpp) ----
    // Whether a page of the home is moving: the option page hand-off, the profile, the session
    // detail or All Recents.
    bool isHomeTransitioning() const;
    // A click or key that arrives while the home moves waits rather than vanishes: `action` is held
    // (replacing an earlier one, the last input wins) and runs once no transition runs. It re-enters
    // the action's own entry point, so an input whose page or session went away meanwhile does
    // nothing then. Dropped when the home disappears.
    void deferUntilTransitionsEnd(std::function<void()> action) override;
    bool holdsDeferredInput() const { return deferredInput_.holds(); }

    // ---- Staged transitions (FreeHomeView+Transitions.cpp) ----

    void scheduleQuestionRetirement();
    // Hands the inputs over to the option page for the chosen source; the last step of every
    // acceptance.
    void beginOptionPageTransition();
    // The option page asks once it has scrolled to its top and revealed its card.
    void resizeForOptionPage();
    void optionPageResizeDidFinish();
    // Back from the option page to the inputs; the source's removal calls it last, after setting
    // isImagePageTransitioning, and the task lands in imagePageTransitionTask.
    void startImagePageReturn();
    void openProfilePage(bool scrollToUpdates);
    // The profile page's back action.
    void closeProfilePage();
    // Escape: the page shown over the home goes back one step, as its back button would take it: the
    // profile page, a session's detail (to the list or the home it was opened from), the All Recents
    // list. Whether there was such a page (during its own move the step may wait or do nothing).
    bool goBack();

    // ---- Home toast (FreeHomeView+Toast.cpp) ----

    std::string sourceToastMessage;
    bool sourceToastIsPermissionReminder = false;
    bool sourceToastIsSuccess = false;
    Observable<std::optional<ScreenshotDeletionToastPhase>> sourceToastPhase;  // none: no toast
    Task sourceToastTask;

    // A failure toast is dropped while another toast shows; a success toast replaces any toast.
    void showToast(const std::string& message, bool isPermissionReminder, bool isSuccess);

    // ---- Option page (FreeHomeView+OptionPage.cpp) ----

    // The option page has scrolled to its top for a new imageScrollResetRequest: it reveals its card.
    void handleOptionPageScrollReset();
    // The card's close button: leaves the option page (the staged return later drops the source).
    void removeSelectedSource();
    // The Figma corner preview's chain; each step acts only while `url` is still the chosen prototype.
    void handleFigmaCornerPreviewProgress(const Url& url, double fraction);
    void handleFigmaCornerPreviewReady(const Url& url);
    void handleFigmaCornerStripInset(const Url& url, double inset);
    void handleFigmaCornerSnapshot(const Url& url, ImageRef image);

    // ---- Seams: the clock and the web loaders (FreeHomeView+WebLoaders.cpp) ----

    // The hour (0-23) of the current local time, for the greeting.
    std::function<int()> currentHour;

    // The calls the home's chains make on its web loaders. attachWebLoaders() points them at the
    // real ones; tests fill them with fakes.
    FreeHomeWebLoaderCalls webLoaders;

    // The loaders the home owns for its whole life.
    std::shared_ptr<URLPresentationPreviewLoader> urlPreviewLoader;
    std::shared_ptr<FigmaPrototypeThumbnailLoader> figmaPreviewLoader;
    std::shared_ptr<FigmaCornerPreviewPreloader> figmaCornerPreviewPreloader;
    // Takes the loaders and points `webLoaders` at them.
    void attachWebLoaders(FreeHomeWebLoaders loaders);

private:
    // ---- The toast's phases (FreeHomeView+Toast.cpp) ----
    Task runToastPhases();
    void showHomeToast(const std::string& message, bool isPermissionReminder, bool isSuccess);

    // ---- The staged chains (FreeHomeView+Transitions.cpp) ----
    // One step of a staged change: what happens, then how long the chain waits.
    struct TimedStep {
        std::function<void()> action;
        double waitAfter = 0;
    };
    Task runGreetingRetirement();
    Task runQuestionRetirement();
    Task runOptionPageHandoff();
    Task runImagePageReturn();
    Task runProfileOpen(bool scrollToUpdates);
    Task runProfileClose();
    void settleProfilePage(bool isOpen);
    void finishProfileChain();
    void settleImagePageReturn();
    void finishImagePageReturn();

    // ---- The entrance and the model's own observers (FreeHomeView+Lifecycle.cpp) ----
    // The permission section's reveal as steps; empty when it must not run (set-up completed or a
    // reveal already running).
    std::vector<TimedStep> permissionRevealSteps();
    void refreshFigmaReturnFrameAfterStop(const Url& url);
    void observeOwnInputs();

    // ---- Input during a transition (FreeHomeView+DeferredInput.cpp) ----
    void observeTransitionsForDeferredInput();
    HomeDeferredInput deferredInput_;

    // ---- The chains' state ----
    Task homeEntranceTask_;
    bool isAppeared_ = false;
    StepHandle figmaReturnRefreshStep_;
    StepHandle optionPageResizeFallback_;
    // Which profile chain runs, so that one stopped from outside can settle.
    enum class ProfileChain { none, opening, closing };
    ProfileChain profileChain_ = ProfileChain::none;
    std::vector<sigc::connection> connections_;

    // ---- What the recents ask of the home ----
    double paneHeight() const override;
    double trayHeight(int rows) const override;
    double homeHeightWithoutRecents() const override;
    int homeRecentRowCount() const override;
    void setTopIdentityRetired(bool retired) override;
    void resizeWindowToHeight(double height, double duration) override;
    std::unique_ptr<RecentsModel> recents_;

    Lifetime lifetime_;
    std::unique_ptr<FreeHomeCaptureSessions> captureSessions_;
    CaptureModel capture_;
    ProfileModel profile_;
    UpdateRowModel updates_;

    // ==== Sources, Start and Stop ====
public:
    // ---- Link fields (FreeHomeView+Sources.cpp) ----

    // The change handlers of the two link texts. The model runs them itself, once per turn of the
    // main loop with the text from before that turn, so a paste over a selection (which GTK makes a
    // delete and an insert) is judged as one change.
    void handleWebsiteURLTextChange(const std::string& oldText, const std::string& newText);
    void handleFigmaURLTextChange(const std::string& oldText, const std::string& newText);
    // Return in the website field, and a paste of an address.
    void submitWebsiteURL();
    // The website field's clear button: no focus, no text.
    void clearWebsiteURL();
    // Return in the Figma field: a valid link is submitted, anything else emptied.
    void commitFigmaPrototypeURL();
    // The Find button.
    void submitFigmaPrototypeURL();
    void preloadTypedFigmaPrototype(const Url& url);

    // ---- Source selection (FreeHomeView+Sources.cpp) ----

    void acceptWebsiteURL(const Url& url);
    void acceptFigmaPrototypeURL(const Url& url);
    // The file chooser's file. Decoded off the main thread (a later choice supersedes an earlier
    // one still decoding); a file that is no image changes nothing and shows the failure toast.
    void importImage(const std::filesystem::path& file);
    // The decoded image's acceptance, on the main thread.
    void acceptImage(const std::filesystem::path& file, ImageRef image);
    void discardDraftRecentSession();
    void applySocialImage(ImageRef image, const Url& url);
    void applyWebsiteSnapshot(ImageRef image, const Url& url);
    void applyFigmaThumbnail(ImageRef image, const Url& url);

    // ---- Start and Stop (FreeHomeView+Start.cpp) ----

    // The button's title, icon asset and fallback symbol, following presentationSession.isPresenting.
    std::string startButtonTitle() const;
    std::string startButtonIconAsset() const;
    std::string startButtonIconFallbackSymbol() const;
    void startButtonAction();
    void startPresentation();
    void ensurePresentationRecentSession(RecentSessionKind kind, const std::string& title, ImageRef previewImage,
                                         const std::optional<std::filesystem::path>& sourceFileURL);
    void reportPresentationReady(const Uuid& presentationID);
    void storePresentedFigmaStripInset(const SelectedFigmaPrototype& prototype, double inset);

    // ---- Seams of sources and Start ----

    // What the presentation window shows (src/home/FreeHomeSourceCalls.h); the default builds the
    // image, website or Figma surface.
    std::function<std::shared_ptr<PresentationSurface>(const PresentationSurfaceRequest&)> makePresentationSurface;
    // The source loaders and the shot folders.
    FreeHomeSourceCalls sourceCalls;

private:
    // ---- The sources' workings (FreeHomeView+Sources.cpp) ----
    void observeLinkFieldTexts();
    void resetSourceLoaders();
    void tearDownCornerPreview();
    // The chosen source's session folder. Made on a worker (its owner marker is flushed to the disk,
    // which the main thread never waits for): none here, and activeOptionShotsFolderURL is set
    // once it is made, unless the source changed or a presentation began meanwhile (its first
    // screenshot then makes the folder). The test seam (sourceCalls) answers at once.
    std::optional<std::filesystem::path> createSessionFolder(const std::string& title);
    void adoptMadeOptionFolder(std::uint64_t generation, const std::optional<std::filesystem::path>& folder);
    static void removeFolderIfEmptyInBackground(const std::optional<std::filesystem::path>& folder);
    std::uint64_t sessionFolderGeneration_ = 0;
    LinkFieldTextJudge websiteTextJudge_, figmaTextJudge_;
    StepHandle websiteSubmitStep_;
    StepHandle figmaPreloadStep_;
    std::uint64_t imageImportGeneration_ = 0;
};

}  // namespace velra
