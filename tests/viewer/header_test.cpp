// The header's rules on the virtual clock: the counter's text, the chevrons' look, the mode switch
// guarding the entry and the exit, and the locate button's file.

#include <gtest/gtest.h>

#include <fstream>

#include "support/FakeFileManager.h"
#include "support/TestEnvironment.h"
#include "viewer/VelraQuickViewerHeader.h"
#include "viewer/ViewerModeFixture.h"

namespace velra::testing {

TEST(HeaderTest, TheCounterNumbersFromOne) {
    ViewerModeFixture m;
    EXPECT_EQ(m.view().screenshotCounterText(), "Screenshot 1");
    m.view().editor().selectedIndex = 2;
    EXPECT_EQ(m.view().screenshotCounterText(), "Screenshot 3");
}

TEST(HeaderTest, ChevronsLeanInwardAndFadeWhenTheyCannotAct) {
    struct Case {
        int step;
        bool enabled, editor;
        const char* symbol;
        double offsetX;
        Gdk::RGBA colour;
    };
    const Case cases[] = {
        {-1, true, false, "chevron.left", 1, Gdk::RGBA(1, 1, 1, 0.58)},
        {+1, false, false, "chevron.right", -1, Gdk::RGBA(1, 1, 1, 0.18)},
        {-1, true, true, "chevron.left", 1, Gdk::RGBA(0, 0, 0, 0.48)},
        {+1, false, true, "chevron.right", -1, Gdk::RGBA(0, 0, 0, 0.14)},
    };
    for (const auto& c : cases) {
        const auto look = navigationChevronLabel(c.step, c.enabled, c.editor);
        EXPECT_EQ(look.symbol, c.symbol);
        EXPECT_EQ(look.offsetX, c.offsetX);
        EXPECT_TRUE(look.colour == c.colour) << c.step << c.enabled << c.editor;
    }
}

TEST(HeaderTest, TheModeSwitchActsOnlyWhenItsGuardsAllow) {
    ViewerModeFixture m;
    auto& v = m.view();
    v.chooseEditorMode(false);  // the selected segment
    m.at(0, 0.1);
    EXPECT_FALSE(v.editorTransitionTask);

    v.chooseEditorMode(true);
    m.at(0, 0.2);
    ASSERT_TRUE(v.editor().isEditorMode.get());
    v.chooseEditorMode(true);   // now selected: inert
    v.chooseEditorMode(false);  // before the toolbar shows: inert
    m.at(0, 0.3);
    EXPECT_EQ(m.modeChanges, std::vector<bool>{true});

    m.at(0, 2.5);  // the editor at rest; "Quick Look" starts the exit
    v.chooseEditorMode(false);
    m.at(2.5, 0.5);
    EXPECT_TRUE(v.editor().isEditorMode.get());  // cleared only at the exit's last step
    v.chooseEditorMode(true);           // inert during the exit
    v.chooseEditorMode(false);          // starts the exit again from its first step
    m.at(3.0, 1.47);
    EXPECT_TRUE(v.editor().isEditorMode.get());
    EXPECT_EQ(m.modeChanges, std::vector<bool>{true});
    m.at(3.0, 1.49);
    EXPECT_FALSE(v.editor().isEditorMode.get());
    EXPECT_EQ(m.modeChanges, (std::vector<bool>{true, false}));
}

TEST(HeaderTest, LocateRevealsTheShownFileAndIsInertWithoutOne) {
    FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.ready());
    ViewerModeFixture m;
    m.f.items[1].fileURL = testHome() / "Screenshot 2.png";
    std::ofstream(*m.f.items[1].fileURL) << "png";
    auto& v = m.open(false, 0);
    EXPECT_FALSE(v.canRevealCurrentScreenshot());
    v.revealCurrentScreenshot();
    v.editor().selectedIndex = 1;
    EXPECT_TRUE(v.canRevealCurrentScreenshot());
    v.revealCurrentScreenshot();
    ASSERT_TRUE(pumpUntil([&] { return !fileManager.calls.empty(); }, &m.clock));
    pumpFor(0.2);
    ASSERT_EQ(fileManager.calls.size(), 1u);
    EXPECT_EQ(fileManager.calls[0].uris, std::vector<std::string>{FakeFileManager::uri(m.f.items[1].fileURL->string())});
}

}  // namespace velra::testing
