#pragma once
// What filing a screenshot needs of the recent sessions it joins. The recents implement it
// (RecentsModel) and the capture model is handed one, so a shot goes from capture straight to its
// session without the capture knowing the recents.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "capture/ShotDelivery.h"
#include "core/ImageSource.h"
#include "core/Uuid.h"

namespace velra {

// One screenshot as filed: its file once written, else the bitmap kept for this run.
struct CapturedShot {
    Uuid id;
    ImageSource image;
    std::optional<std::filesystem::path> fileURL;
    double capturedAt = 0;  // seconds since 1970
};

// What filing needs to know of a session.
struct ShotSession {
    Uuid id;
    std::optional<std::string> ownerAccountID;
    std::string title;
    std::optional<std::filesystem::path> shotsFolderURL;
    bool isDraft = false;  // the active option's session before its first full-screen shot
};

// The session as it was when tracking began, and how to put it back at the top of the list.
struct ShotSessionCopy {
    ShotSession session;
    std::function<void()> restoreAtTop;
};

class ShotFiling {
public:
    // The session (and its folder) of the source chosen now.
    virtual std::optional<Uuid> activeSessionID() const = 0;
    virtual std::optional<std::filesystem::path> activeShotsFolder() const = 0;
    // The account whose sessions are listed, once they are loaded.
    virtual std::optional<std::string> listedAccountID() const = 0;
    // A listed session, else the draft, with that id.
    virtual std::optional<ShotSession> session(const Uuid& id) const = 0;
    // The listed session with that id, else the draft whatever its id.
    virtual std::optional<ShotSessionCopy> copyForTracking(const Uuid& id) = 0;
    // The session's store record without screenshots, journaled beside a full-screen shot.
    virtual ShotWriteRequest::Listing listing(const Uuid& sessionID, const std::string& accountID,
                                              const Uuid& screenshotID, double capturedAt) const = 0;
    // A full-screen shot joins its session (a draft becomes a recent session at the top).
    virtual void fileScreenshot(const Uuid& sessionID, CapturedShot shot) = 0;
    // A shot kept unwritten got its file.
    virtual void screenshotWritten(const Uuid& sessionID, const Uuid& screenshotID,
                                   const std::filesystem::path& file) = 0;
    // A write made the session's folder.
    virtual void adoptShotsFolder(const Uuid& sessionID, const std::filesystem::path& folder) = 0;
    // Whether a shot kept unwritten still has a session to go to.
    virtual bool expectsShot(const Uuid& sessionID, const Uuid& screenshotID, bool isFullScreen) const = 0;

protected:
    ~ShotFiling() = default;
};

}  // namespace velra
