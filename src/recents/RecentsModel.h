#pragma once
// The recents' model: the signed-in account's recent sessions as the store keeps them, the chosen
// source's session and the shots filed into it, the session open in the detail, deletion with undo
// and its journal, and the staged opens and closes of the All Recents tray and the session detail.
// It is the only writer of this state. The home composes one (FreeHomeView::recents()) and answers
// what the recents ask of it through RecentsHost; the capture files shots through ShotFiling.
//
// The store's load and save are in RecentsModel.cpp, the chosen source's session and filing in
// RecentsModel+Sessions.cpp, the selection and the tray's gear in RecentsModel+Selection.cpp, the
// detail's actions in RecentsModel+Detail.cpp, deletion with undo in RecentsModel+Deletion.cpp and
// the staged sequences in RecentsModel+Choreography.cpp.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/SessionRecords.h"
#include "capture/ShotFiling.h"
#include "core/Image.h"
#include "core/Curves.h"
#include "core/Observable.h"
#include "core/Task.h"
#include "core/Uuid.h"
#include "recents/PendingDeletionJournal.h"
#include "recents/RecentScreenshotViewerPose.h"
#include "recents/RecentsHost.h"
#include "ui/Animation.h"
#include "ui/FreeHomeToastPhase.h"

namespace velra {

struct DeleteConfirmationCandidate;
struct CarriedRecentEntries;
struct SavedRecentSession;
enum class RecentRetentionPeriod;

using ScreenshotDeletionToastPhase = FreeHomeToastPhase;

// Deletions still inside their undo window.
struct PendingSessionUndo {
    Uuid id;
    RecentPresentationSession session;
    int originalIndex = 0;
    bool wasActiveOption = false;
    // Only the listed screenshots go to the Trash: the session went with its last screenshot, and
    // its folder holds captures the list never showed (selection and window captures).
    bool keepsFolder = false;
};
struct PendingScreenshotUndo {
    Uuid id;
    Uuid sessionID;
    SessionScreenshot screenshot;
    int originalIndex = 0;
    int displayNumber = 1;
};

class RecentsModel final : public ShotFiling {
public:
    RecentsModel(RecentsHost& host, Observable<std::optional<DeleteConfirmationCandidate>>& pendingScreenshotDeletion,
                 Observable<bool>& isShowingRecentsSettings, Observable<RecentRetentionPeriod>& savedRetentionPeriod,
                 Observable<RecentRetentionPeriod>& draftRetentionPeriod);
    ~RecentsModel();
    RecentsModel(const RecentsModel&) = delete;
    RecentsModel& operator=(const RecentsModel&) = delete;

    // ---- Sessions ----

    Observable<std::optional<Uuid>> activeOptionRecentSessionID;
    Observable<std::optional<RecentPresentationSession>> activeDraftRecentSession;
    Observable<std::vector<RecentPresentationSession>> recentSessions;  // newest first
    Observable<std::optional<std::string>> loadedRecentAccountID;
    Observable<std::optional<std::filesystem::path>> activeOptionShotsFolderURL;
    Observable<std::optional<Uuid>> selectedRecentSessionID;
    Observable<int> selectedRecentScreenshotIndex{0};

    // Recents views (the recents store, section, tray and detail).
    Observable<int> homeRecentVisibleLimit{1};
    // The viewer card's pose moves with the screenshot change and undo; the card keeps it.
    RecentScreenshotViewerPose::Changes recentScreenshotViewerPoseChanged;
    Observable<bool> isRecentScreenshotNavigating{false};
    Task recentScreenshotNavigationTask;
    Observable<bool> isRecentSessionDetailVisible{false};
    Observable<double> recentSessionPrewarmOpacity{0};
    Observable<bool> isRecentSessionBackButtonVisible{false};
    Observable<int> recentSessionDetailRevealStage{0};
    Observable<double> recentSessionBackdropOpacity{0};
    Observable<bool> isRecentSessionFooterFadeVisible{false};
    Task recentSessionDetailTransitionTask;
    Observable<bool> isRecentSessionTransitioning{false};
    Observable<double> recentSessionHandoffProgress{0};
    Observable<bool> recentSessionOpenedFromHome{true};
    Observable<double> allRecentsTrayProgress{0};
    Observable<double> allRecentsListProgress{0};
    Observable<double> allRecentsListExpansionProgress{0};
    Observable<double> allRecentsScrollableContentOpacity{0};
    Observable<int> allRecentsRevealedRowCount{0};
    Observable<bool> isRecentHeaderVisible{true};
    Observable<bool> isAllRecentsToolbarVisible{false};
    // What the tray's list does with its scroll position, which the tray keeps: starts counting
    // again from the top where it stands, scrolls back to the top, or does so only when scrolled.
    enum class AllRecentsScroll { restart, backToTop, backToTopIfScrolled };
    sigc::signal<void(AllRecentsScroll)> allRecentsScrollRequested;
    Task allRecentsTransitionTask;
    // True while an All Recents open or close runs (from its start until it ends or is dropped):
    // the main window holds still meanwhile.
    Observable<bool> isAllRecentsTransitionRunning{false};
    int allRecentsTransitionGeneration = 0;

    // Deletion with undo.
    Observable<std::optional<Uuid>> pendingRecentSessionRemovalID;
    Observable<std::optional<PendingScreenshotUndo>> pendingScreenshotUndo;
    Observable<bool> pendingScreenshotUndoWasRestored{false};
    Observable<std::optional<PendingSessionUndo>> pendingSessionUndo;
    Observable<bool> pendingSessionUndoWasRestored{false};
    Observable<ScreenshotDeletionToastPhase> screenshotDeletionToastPhase{ScreenshotDeletionToastPhase::entering};
    Task screenshotDeletionToastTask;

    // ---- The store ----

    // <data folder>/Accounts/<account id as stored>/RecentSessions; none without a signed-in
    // account or when its id is not a UUID. Nothing is created.
    std::optional<std::filesystem::path> recentSessionsFolderURL() const;
    // The signed-in account's sessions of recentSessions, in list order; empty while the list is
    // another account's (or none is signed in); the first `limit` of them.
    std::vector<RecentPresentationSession> accountRecentSessions(std::size_t limit = SIZE_MAX) const;
    // "<ID>:<count>:<shot ID>,<shot ID>" per session joined with "|": changes with any session,
    // screenshot count or screenshot id. Every change saves (the model watches it itself).
    std::string recentSessionsSignature() const;
    // Writes the account's sessions with screenshots. The list is read here; the preview encodes
    // and the writes run on the store's worker, one save after another.
    void saveRecentSessions();
    // Replaces recentSessions with the signed-in account's stored sessions (headers read, nothing
    // decoded); records of no or another account go to the quarantine file. The state is reset at
    // once; the store is read on its worker and the sessions land on a later turn of the main
    // loop, after any that came meanwhile (a first screenshot). Nothing is saved until they land.
    void loadRecentSessions();
    // Loads the list unless it is there or a load is on its way.
    void ensureRecentSessionsLoaded();
    // Waits for a load under way and lands it now (quitting, tests).
    void finishLoadingRecentSessions();
    bool isLoadingRecentSessions() const { return pendingLoad_ != nullptr; }
    std::optional<RecentPresentationSession> restoredRecentSession(const SavedRecentSession& record,
                                                                   const std::string& accountID,
                                                                   const std::filesystem::path& folder) const;
    // Blocks until every store write asked for so far has landed (quitting, tests).
    static void waitForRecentSessionsWrites();
    // Runs `work` on the store's worker after every store write asked for so far.
    static void runAfterRecentSessionsWrites(std::function<void()> work);
    // From now on every change of the signature saves.
    void observeRecentSessionsSignature();

    // Stand-ins for the store's load and save; tests record the calls instead. Left empty,
    // loadRecentSessions and saveRecentSessions use the account's store on disk.
    struct RecentsStoreCalls {
        std::function<void()> loadRecentSessions;
        std::function<void()> saveRecentSessions;
    };
    RecentsStoreCalls recentsStore;
    // Where a load reads the store: `read` off the main thread, then `land` on it (default: the
    // store's worker, after the writes asked for before). A process without worker threads (a
    // forked child in tests) runs both at once.
    std::function<void(std::function<void()> read, std::function<void()> land)> readStore;

    // ---- The chosen source's session (RecentsModel+Sessions.cpp) ----

    // A presentation of the chosen source begins its session: a draft, listed from its first
    // full-screen screenshot on.
    void beginDraftRecentSession(RecentPresentationSession draft);
    // The chosen source's shot folder; none while it is still being made.
    void useShotsFolderForActiveOption(std::optional<std::filesystem::path> folder);
    // A folder made on a worker for the chosen source; refused (false) once the source has a
    // folder, a session or a draft.
    bool adoptMadeOptionShotsFolder(const std::filesystem::path& folder);
    // The chosen source goes: its session leaves the list unless it has screenshots, and its draft
    // and folder are dropped. Returns the folder, to be removed if empty.
    std::optional<std::filesystem::path> discardActiveOptionDraft();
    // No source's session is active any more.
    void endActiveOptionSession();
    // The source's first real picture replaces the stand-in its session took as its preview, in
    // the draft and in the list.
    void replaceActiveSessionPlaceholder(RecentSessionKind kind, const ImageRef& image);
    // The home lists `rows` recents (one at least), inside the caller's animation.
    void revealHomeRecentRows(int rows);
    // The home went away: its staged sequences stop, their handles kept, so that a deletion still
    // inside its undo window is not carried out.
    void cancelStagedTasks();

    // ShotFiling: the capture files its shots here.
    std::optional<Uuid> activeSessionID() const override;
    std::optional<std::filesystem::path> activeShotsFolder() const override;
    std::optional<std::string> listedAccountID() const override;
    std::optional<ShotSession> session(const Uuid& id) const override;
    std::optional<ShotSessionCopy> copyForTracking(const Uuid& id) override;
    ShotWriteRequest::Listing listing(const Uuid& sessionID, const std::string& accountID, const Uuid& screenshotID,
                                      double capturedAt) const override;
    void fileScreenshot(const Uuid& sessionID, CapturedShot shot) override;
    void screenshotWritten(const Uuid& sessionID, const Uuid& screenshotID, const std::filesystem::path& file) override;
    void adoptShotsFolder(const Uuid& sessionID, const std::filesystem::path& folder) override;
    bool expectsShot(const Uuid& sessionID, const Uuid& screenshotID, bool isFullScreen) const override;

    // ---- Selection and the tray's gear (RecentsModel+Selection.cpp) ----

    // The session open in the detail, when it is the signed-in account's; none otherwise.
    std::optional<RecentPresentationSession> selectedRecentSession() const;
    // Its screenshot at selectedRecentScreenshotIndex; none when the index is out of range.
    std::optional<SessionScreenshot> selectedRecentScreenshot() const;
    // The tray's sessions: the account's, without a session whose removal is under way.
    std::vector<RecentPresentationSession> listedRecentSessions() const;
    // The tray's gear: the retention sheet over the open tray.
    void openRecentsSettingsFromAllRecents();

    // ---- The tray's and the detail's staged changes (RecentsModel+Choreography.cpp) ----

    // "See all": opens the tray from the closed state only.
    void openAllRecents();
    // "Close": closes the tray once it is fully open.
    void closeAllRecents();
    // A row's action: the detail of `session`, unless a detail is open or moving.
    void openRecentSessionDetail(const RecentPresentationSession& session);
    // The back button's action (and the end of a session's deletion).
    void closeRecentSessionDetail();
    void resetAllRecentsScroll();

    // `running` marks the transition as running for as long as the coroutine's frame lives.
    Task runAllRecentsOpen(std::shared_ptr<void> running);
    Task runAllRecentsClose(std::shared_ptr<void> running);
    // The open's first step, run without animation in the row's click: selects the session and
    // draws the page once unseen.
    void runRecentSessionDetailOpenFirstStep(const Uuid& sessionID);
    Task runRecentSessionDetailOpen();
    Task runRecentSessionDetailClose(bool restoreAllRecentsFirst, int remainingCount, bool isRemovingLastSession,
                                     double targetHeight, std::optional<Uuid> pendingRemovalID);
    // The close's last step with the removal pending now (none: nothing is removed).
    void finishRecentSessionDetailClose();
    // The close's last step: clears the selection, takes out `removalID` unless its removal was
    // undone meanwhile, puts the large viewer at rest and, with `closesTray`, the tray closed.
    void finishRecentSessionDetailClose(std::optional<Uuid> removalID, bool closesTray);
    // The close's steps back to the tray fully open, and the list's hand-over undone.
    void showAllRecentsTrayExpanded(int revealedRowCount);
    void retractRecentSessionHandoff(bool returnsToTray, bool closesTray);
    // -1 or +1 through the selected session's screenshots.
    void stepRecentScreenshot(int step);
    // The detail's screenshot change to `targetIndex`; `direction` -1 for previous, +1 for next.
    Task runRecentScreenshotNavigation(int targetIndex, double direction);

    // ---- The detail's actions (RecentsModel+Detail.cpp) ----

    // The quick viewer on the selected session's screenshots; nothing without any.
    void openSessionScreenshotsInViewer(bool editorMode);
    void openEditorFromRecentDetail();
    void requestRecentScreenshotDeletion();
    void requestRecentSessionDeletion(const RecentPresentationSession& session);
    // Shows the selected screenshot's file in the file manager.
    void revealSelectedRecentScreenshot();
    // The retention the detail's line follows (the root view's saved choice).
    Observable<RecentRetentionPeriod>& savedRetentionPeriod() { return savedRetentionPeriod_; }
    // The retention line of the detail under savedRetentionPeriod.
    std::string retentionNoticeText(const RecentPresentationSession& session) const;
    // The info block's four lines: source and title, the date, the screenshot count, the retention.
    std::vector<std::string> sessionDetailInfoLines(const RecentPresentationSession& session) const;

    // ---- Deletion with undo (RecentsModel+Deletion.cpp) ----
    //
    // A confirmed deletion leaves the lists at once; its file or folder reaches the Trash only when
    // the undo window (one task in screenshotDeletionToastTask) runs out.

    // `withLastScreenshot`: the session goes because its last screenshot was deleted.
    void deleteRecentSession(const Uuid& sessionID, bool withLastScreenshot = false);
    void confirmScreenshotDeletion(const Uuid& sessionID, const Uuid& screenshotID);
    void undoSessionDeletion();
    void undoScreenshotDeletion();
    void flushPendingScreenshotUndo();
    void flushPendingSessionUndo();
    void startScreenshotUndoWindow();
    void startSessionUndoWindow();
    void commitScreenshotDeletion(const PendingScreenshotUndo& record);
    void commitSessionDeletion(const PendingSessionUndo& record);
    void restoreDeletedScreenshot(const PendingScreenshotUndo& record);
    void restoreDeletedSession(const PendingSessionUndo& record);
    // Sets the toast's phase inside the current animation.
    void setDeletionToastPhase(ScreenshotDeletionToastPhase phase);
    // At termination: a deletion still inside its undo window is carried out now, as when its window
    // runs out, so that its file or folder reaches the Trash instead of staying unlisted in place.
    void commitPendingDeletionsAtTermination();
    // Before a load of the account's recents: deletions an earlier run confirmed and never carried
    // out (it ended inside the undo window) are carried out now; what cannot be yet stays journaled.
    void carryOutInterruptedDeletions(const std::string& accountID, const std::filesystem::path& storeFolder);

    // The disk and editor work of the commits. Left empty: the Trash through GIO, the shared shot
    // storage's folder rules (its trash going through `moveToTrash`), and the shared editor progress.
    struct DeletionCalls {
        std::function<bool(const std::filesystem::path&)> moveToTrash;
        std::function<bool(const std::optional<std::filesystem::path>&)> deleteSessionFolder;
        std::function<void(const std::optional<std::filesystem::path>&)> removeFolderIfEmpty;
        // The shots root as it is on disk (links resolved); only files inside it are ever trashed.
        std::function<std::optional<std::filesystem::path>()> shotsRoot;
    };
    DeletionCalls deletionCalls;
    // The editor progress store's two calls; left empty, the shared store's.
    struct EditorProgressCalls {
        std::function<void(const Uuid& screenshotID, const Uuid& sessionID)> pruneScreenshot;
        std::function<void(const Uuid& sessionID)> dropSession;
    };
    EditorProgressCalls editorProgress;

    // ---- Constants ----

    static constexpr double allRecentsSettingsWindowHeight = 613;
    const Animation allRecentsToolbarAnimation = Animation::spring(0.48, 0.94, 0.08);

private:
    RecentsHost& host_;
    Observable<std::optional<DeleteConfirmationCandidate>>& pendingScreenshotDeletion_;
    Observable<bool>& isShowingRecentsSettings_;
    Observable<RecentRetentionPeriod>& savedRetentionPeriod_;
    Observable<RecentRetentionPeriod>& draftRetentionPeriod_;

    // ---- The store ----
    // Entries the last load could not show (written back by every save), and the
    // signature the last save was asked for.
    void saveRecentSessionsIfSignatureChanged();
    void loadStoredRecentSessions();
    struct PendingLoad;
    void landLoadedRecentSessions(std::shared_ptr<PendingLoad> load);
    void saveStoredRecentSessions();
    std::shared_ptr<PendingLoad> pendingLoad_;  // the load under way, if any
    std::shared_ptr<const CarriedRecentEntries> carriedRecentEntries_;
    std::string savedRecentSessionsSignature_;
    bool isLoadingRecentSessions_ = false;
    bool recentsLoadAwaitsShots_ = false;  // a load waits for waiting screenshots to be written
    sigc::connection signatureWatch_;

    // ---- The deletion journal (RecentsModel+Deletion.cpp) ----
    // The deletions journaled beside the store: every confirmed deletion until it is carried out,
    // undone or put back, written before the store drops the item and cleared only after it is gone
    // or listed again.
    void journalDeletion(PendingDeletionEntry entry);
    void settleJournaledDeletion(const Uuid& recordID);
    void writeDeletionJournal(const std::string& accountID);
    std::vector<PendingDeletionEntry> deletionJournal_;
    std::vector<Uuid> settledDeletions_;

    Lifetime lifetime_;
};

}  // namespace velra
