#include "home/FreeHomeCaptureSessions.h"

#include <algorithm>

#include "account/OnboardingSequence.h"
#include "home/FreeHomeView.h"
#include "home/HomeSourceOptionsModel.h"
#include "platform/X11ScreenCapture.h"
#include "recents/RecentSessionsStore.h"
#include "ui/PreferredPresentationScreen.h"
#include "ui/WindowSizeManager.h"

namespace velra {

namespace {

using Session = RecentPresentationSession;

const Session* findSession(const std::vector<Session>& sessions, const Uuid& id) {
    auto it = std::find_if(sessions.begin(), sessions.end(), [&](const Session& s) { return s.id == id; });
    return it == sessions.end() ? nullptr : &*it;
}

CaptureModel::ShotSession shotSession(const Session& session, bool isDraft) {
    return {session.id, session.ownerAccountID, session.title, session.shotsFolderURL, isDraft};
}

SessionScreenshot sessionScreenshot(CaptureModel::CapturedShot shot) {
    SessionScreenshot screenshot;
    screenshot.id = shot.id;
    screenshot.image = std::move(shot.image);
    screenshot.fileURL = std::move(shot.fileURL);
    screenshot.capturedAt = shot.capturedAt;
    return screenshot;
}

}  // namespace

std::optional<std::uint32_t> FreeHomeCaptureSessions::presentationDisplayID() {
    auto screen = preferredPresentationScreen();
    return screen ? x11::displayIDOfMonitor(screen->gobj()) : std::nullopt;
}

std::optional<Uuid> FreeHomeCaptureSessions::activeSessionID() const { return home_.recents().activeOptionRecentSessionID.get(); }

std::optional<std::filesystem::path> FreeHomeCaptureSessions::activeShotsFolder() const {
    return home_.recents().activeOptionShotsFolderURL.get();
}

bool FreeHomeCaptureSessions::showsCursor() const { return home_.options().isShowCursorEnabled.get(); }

std::optional<std::string> FreeHomeCaptureSessions::listedAccountID() const { return home_.recents().loadedRecentAccountID.get(); }

std::optional<CaptureModel::ShotSession> FreeHomeCaptureSessions::session(const Uuid& id) const {
    if (const auto* recent = findSession(home_.recents().recentSessions.get(), id)) return shotSession(*recent, false);
    if (const auto& draft = home_.recents().activeDraftRecentSession.get(); draft && draft->id == id)
        return shotSession(*draft, true);
    return std::nullopt;
}

std::optional<CaptureModel::SessionCopy> FreeHomeCaptureSessions::copyForTracking(const Uuid& id) const {
    std::optional<Session> copy;
    if (const auto* recent = findSession(home_.recents().recentSessions.get(), id))
        copy = *recent;
    else
        copy = home_.recents().activeDraftRecentSession.get();
    if (!copy) return std::nullopt;
    auto& home = home_;
    return CaptureModel::SessionCopy{shotSession(*copy, false), [&home, session = *copy] {
                                         auto sessions = home.recents().recentSessions.get();
                                         sessions.insert(sessions.begin(), session);
                                         home.recents().recentSessions = std::move(sessions);
                                     }};
}

ShotWriteRequest::Listing FreeHomeCaptureSessions::listing(const Uuid& sessionID, const std::string& accountID,
                                                           const Uuid& screenshotID, double capturedAt) const {
    std::optional<Session> record;
    if (const auto* recent = findSession(home_.recents().recentSessions.get(), sessionID))
        record = *recent;
    else if (const auto& draft = home_.recents().activeDraftRecentSession.get(); draft && draft->id == sessionID)
        record = *draft;
    if (!record) return {};
    record->fullScreenScreenshots.clear();
    return {RecentSessionsStore::encodeRecord(RecentSessionsStore::savedRecord(*record, accountID)), screenshotID,
            capturedAt - RecentSessionsStore::referenceDateOffset};
}

void FreeHomeCaptureSessions::fileScreenshot(const Uuid& sessionID, CaptureModel::CapturedShot shot) {
    if (const auto& draft = home_.recents().activeDraftRecentSession.get(); draft && draft->id == sessionID) {
        // The draft's first full-screen screenshot makes it a recent session, at the top.
        Session promoted = *draft;
        promoted.fullScreenScreenshots.push_back(sessionScreenshot(std::move(shot)));
        auto sessions = home_.recents().recentSessions.get();
        sessions.insert(sessions.begin(), std::move(promoted));
        home_.recents().recentSessions = std::move(sessions);
        home_.recents().activeDraftRecentSession = std::nullopt;
        return;
    }

    auto sessions = home_.recents().recentSessions.get();
    auto it = std::find_if(sessions.begin(), sessions.end(), [&](const Session& s) { return s.id == sessionID; });
    if (it == sessions.end()) return;
    it->fullScreenScreenshots.push_back(sessionScreenshot(std::move(shot)));
    const bool isFirst = it->fullScreenScreenshots.size() == 1;
    home_.recents().recentSessions = std::move(sessions);
    if (home_.recents().selectedRecentSessionID.get() == sessionID && isFirst) home_.recents().selectedRecentScreenshotIndex = 0;
}

void FreeHomeCaptureSessions::screenshotWritten(const Uuid& sessionID, const Uuid& screenshotID,
                                                const std::filesystem::path& file) {
    auto give = [&](Session& session) {
        for (auto& screenshot : session.fullScreenScreenshots) {
            if (screenshot.id != screenshotID) continue;
            screenshot.image = ImageSource::file(file, screenshot.image.pixelWidth(), screenshot.image.pixelHeight());
            screenshot.fileURL = file;
            return true;
        }
        return false;
    };
    auto sessions = home_.recents().recentSessions.get();
    for (auto& session : sessions) {
        if (session.id != sessionID || !give(session)) continue;
        home_.recents().recentSessions = std::move(sessions);
        // Files are no part of the list's change key: this change is saved by name.
        home_.recents().saveRecentSessions();
        return;
    }
    if (auto draft = home_.recents().activeDraftRecentSession.get(); draft && draft->id == sessionID && give(*draft))
        home_.recents().activeDraftRecentSession = std::move(draft);
}

void FreeHomeCaptureSessions::adoptShotsFolder(const Uuid& sessionID, const std::filesystem::path& folder) {
    if (home_.recents().activeOptionRecentSessionID.get() == sessionID && !home_.recents().activeOptionShotsFolderURL.get())
        home_.recents().activeOptionShotsFolderURL = folder;
    if (auto draft = home_.recents().activeDraftRecentSession.get(); draft && draft->id == sessionID && !draft->shotsFolderURL) {
        draft->shotsFolderURL = folder;
        home_.recents().activeDraftRecentSession = std::move(draft);
    }
    auto sessions = home_.recents().recentSessions.get();
    auto it = std::find_if(sessions.begin(), sessions.end(), [&](const Session& s) { return s.id == sessionID; });
    if (it == sessions.end() || it->shotsFolderURL) return;
    it->shotsFolderURL = folder;
    home_.recents().recentSessions = std::move(sessions);
    home_.recents().saveRecentSessions();
}

bool FreeHomeCaptureSessions::expectsShot(const Uuid& sessionID, const Uuid& screenshotID, bool isFullScreen) const {
    // A screenshot whose session was deleted meanwhile has nowhere to go.
    bool known = home_.recents().activeOptionRecentSessionID.get() == sessionID;
    if (const auto& draft = home_.recents().activeDraftRecentSession.get(); draft && draft->id == sessionID) known = true;
    if (const auto* session = findSession(home_.recents().recentSessions.get(), sessionID)) {
        known = !isFullScreen ||
                std::any_of(session->fullScreenScreenshots.begin(), session->fullScreenScreenshots.end(),
                            [&](const SessionScreenshot& s) { return s.id == screenshotID; });
    }
    return known;
}

void FreeHomeCaptureSessions::showToast(const std::string& message, bool isPermissionReminder, bool isSuccess) {
    home_.showToast(message, isPermissionReminder, isSuccess);
}

bool FreeHomeCaptureSessions::isAtRest() const {
    return home_.hasStarted.get() && home_.sequence.homeAnimationReady.get() &&
           home_.hasCompletedOptionsEntrance.get() && !home_.options().isShowingImageSelection.get() &&
           !home_.recents().selectedRecentSessionID.get();
}

void FreeHomeCaptureSessions::resizeWithoutPermissionCard() {
    home_.windowSizeManager.resizeToHeight(home_.homeTrayHeight(static_cast<int>(home_.homeRecentSessions().size())),
                                           0.82, true);
}

void FreeHomeCaptureSessions::revealPermissionCardIfShort() {
    if (home_.visibleHeight.get() < home_.permissionSetupHomeHeight() - 1) home_.revealPermissionSection().detach();
}

}  // namespace velra
