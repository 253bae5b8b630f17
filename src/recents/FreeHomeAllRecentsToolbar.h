#pragma once
// The All Recents toolbar in the home's top bar: the gear (the retention sheet) and "Close", 6
// points apart. Hidden, it sits 76 points to the trailing side, transparent and deaf to clicks.

#include "recents/RecentsModel.h"
#include "ui/EffectBin.h"
#include "ui/StateBindings.h"
#include "ui/StyledButton.h"

namespace velra {

class FreeHomeAllRecentsToolbar : public EffectBin {
public:
    static constexpr double width = 30 + 6 + 85;
    static constexpr double height = 30;
    explicit FreeHomeAllRecentsToolbar(RecentsModel& recents);
    ~FreeHomeAllRecentsToolbar() override;

    ContentShapeButton& settingsButton() { return *settings_.button; }
    ContentShapeButton& closeButton() { return *close_.button; }

private:
    RecentsModel& recents_;
    StyledButton settings_;
    StyledButton close_;
    StateBindings bindings_;
};

// The detail's back button content: the home icon and "Home" (opened from the home) or "Recents".
Gtk::Widget* makeRecentSessionBackButtonContent(RecentsModel& recents, StateBindings& bindings);

}  // namespace velra
