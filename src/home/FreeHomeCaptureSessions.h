#pragma once
// The home's side of the capture model: the cursor choice, the home's toast and the permission
// card's heights. The shots themselves are filed by the recents (ShotFiling). FreeHomeView owns
// one and hands it to its CaptureModel.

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

    bool showsCursor() const override;
    void showToast(const std::string& message, bool isPermissionReminder, bool isSuccess) override;
    bool isAtRest() const override;
    void resizeWithoutPermissionCard() override;
    void revealPermissionCardIfShort() override;

private:
    FreeHomeView& home_;
};

}  // namespace velra
