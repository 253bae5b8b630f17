// The overlay model every popup sheet follows, with content that is only "open" (the settings
// sheet) and a parked position further below the edge.
#include <gtest/gtest.h>

#include <variant>

#include "core/Scheduler.h"
#include "ui/PopupSheetModels.h"

namespace velra {

TEST(PopupSheetOverlayModel, OpenCloseOnTheClockWithAHiddenClearance) {
    VirtualScheduler clock;
    ScopedMainScheduler scope{clock};
    PopupSheetOverlayModel<std::monostate> model(290, 48);
    std::vector<bool> changes;
    model.signalChanged().connect([&](bool animated) { changes.push_back(animated); });

    EXPECT_EQ(model.sheetOffset(48), 48 + 290 + 48) << "parked below the visible area";
    model.follow(std::monostate{});
    EXPECT_TRUE(model.displayed());
    EXPECT_FALSE(model.takesHits());
    clock.runDue();
    EXPECT_TRUE(model.isSheetVisible());
    EXPECT_EQ(model.sheetOffset(48), 0);

    model.follow(std::nullopt);
    EXPECT_EQ(model.sheetOffset(48), 386);
    struct Case {
        double at;
        bool built;
    };
    for (const Case c : {Case{0.83, true}, Case{0.84, false}, Case{5, false}}) {
        clock.advanceTo(c.at);
        EXPECT_EQ(model.displayed().has_value(), c.built) << c.at;
        EXPECT_FALSE(model.isSheetVisible()) << c.at;
    }
    EXPECT_EQ(changes, (std::vector<bool>{false, true, true, false}));
}

}  // namespace velra
