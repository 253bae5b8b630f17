#pragma once
// The home's recents section: the "Recents" header with its "See all" button over the recents
// tray. The header folds away from its bottom as the All Recents list opens and fades while the
// list is open; the tray takes the rest of the height, 10 points in from either side.

#include <gtkmm/label.h>

#include "recents/FreeHomeRecentsTray.h"
#include "recents/RecentsModel.h"
#include "ui/EffectBin.h"
#include "ui/FrameStack.h"
#include "ui/StateBindings.h"
#include "ui/StyledButton.h"

namespace velra {

class FreeHomeRecentsSection : public FrameStack {
public:
    static constexpr double width = 420;
    FreeHomeRecentsSection(RecentsModel& recents, const RecentsTrayHome& home);
    ~FreeHomeRecentsSection() override;

    FreeHomeRecentsTray& tray() { return *tray_; }
    ContentShapeButton& seeAllButton() { return *seeAll_.button; }
    // The header's height now (mid-fold included).
    double headerHeight() const;

private:
    RecentsModel& recents_;
    FrameStack* header_ = nullptr;
    EffectBin* headerBin_ = nullptr;
    FreeHomeRecentsTray* tray_ = nullptr;
    StyledButton seeAll_;
    AnimatedValue listProgress_{0};
    StateBindings bindings_;
};

}  // namespace velra
