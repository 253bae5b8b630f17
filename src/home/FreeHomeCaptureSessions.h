#pragma once
// The home's side of the capture model: the recents' sessions and draft that shots are filed
// into, the home's toast, and the permission card's heights. FreeHomeView owns one and hands it to
// its CaptureModel.

#include <cstdint>
#include <optional>

#include "capture/CaptureModel.h"

namespace velra {

class FreeHomeView;

class FreeHomeCaptureSessions final : public CaptureModel::Home {
public:
    explicit FreeHomeCaptureSessions(FreeHomeView& home) : home_(home) {}

    // The display of the preferred presentation screen, as the tracker names displays.
    static std::optional<std::uint32_t> presentationDisplayID();

    std::optional<Uuid> activeSessionID() const override;
    std::optional<std::filesystem::path> activeShotsFolder() const override;
    bool showsCursor() const override;
    std::optional<std::string> listedAccountID() const override;
    std::optional<CaptureModel::ShotSession> session(const Uuid& id) const override;
    std::optional<CaptureModel::SessionCopy> copyForTracking(const Uuid& id) const override;
    ShotWriteRequest::Listing listing(const Uuid& sessionID, const std::string& accountID, const Uuid& screenshotID,
                                      double capturedAt) const override;
    void fileScreenshot(const Uuid& sessionID, CaptureModel::CapturedShot shot) override;
    void screenshotWritten(const Uuid& sessionID, const Uuid& screenshotID,
                           const std::filesystem::path& file) override;
    void adoptShotsFolder(const Uuid& sessionID, const std::filesystem::path& folder) override;
    bool expectsShot(const Uuid& sessionID, const Uuid& screenshotID, bool isFullScreen) const override;
    void showToast(const std::string& message, bool isPermissionReminder, bool isSuccess) override;
    bool isAtRest() const override;
    void resizeWithoutPermissionCard() override;
    void revealPermissionCardIfShort() override;

private:
    FreeHomeView& home_;
};

}  // namespace velra
