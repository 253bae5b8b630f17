// The comment options menu closes on Escape, as every menu of the desktop does: from launch, a
// comment dragged out with the comment tool, its menu opened by the card's button and closed by
// Escape with the pointer over the page, then again with the title field being edited (the title
// typed so far kept). Escape with no menu open leaves the editor as it was.
#include "viewer/ViewerRoad.h"

#include "editor/VelraCommentCardView.h"
#include "editor/VelraCommentOptionsMenu.h"
#include "editor/VelraCommentTextEditor.h"
#include "platform/X11Window.h"
#include "ui/StableSingleLineTextField.h"

namespace velra {
namespace {

using testing::runLoopFor;
using testing::runLoopUntil;

class CommentMenuDisplay : public testing::ViewerRoadTest {
protected:
    VelraEditorCanvas& canvas() { return *viewerBody->stage().editorCanvas(); }
    void openMenu(VelraCommentCardView& card) {
        clickAt(*viewerWindow, centreOf(*viewerWindow, card.optionsButton()));
        ASSERT_TRUE(runLoopUntil([&] { return canvas().commentMenu() != nullptr; }, 5));
        runLoopFor(0.3);
    }
};

TEST_F(CommentMenuDisplay, EscapeClosesTheOptionsMenuWhereverTheFocusIs) {
    storeSession();
    openViewerFromDetail();
    enterEditorAndSettle();
    x11::raiseAndFocus(*viewerWindow);
    runLoopFor(0.3);
    testing::XInput input(x11::displayOf(*viewerWindow));
    input.keyChord({XK_c});
    runLoopFor(0.15);
    ASSERT_EQ(view->editor().selectedEditorTool.get(), VelraEditorTool::comment);
    const Point a = onSelectedPage(0.15, 0.2), b = onSelectedPage(0.3, 0.35);
    input.moveTo(int(a.x), int(a.y));
    runLoopFor(0.1);
    input.drag(int(a.x), int(a.y), int(b.x), int(b.y), 10, [] { runLoopFor(0.02); });
    runLoopFor(0.3);
    ASSERT_EQ(view->editor().editorComments.size(), 1u);
    const Uuid id = view->editor().editorComments[0].id;
    ASSERT_TRUE(runLoopUntil([&] { return canvas().commentCard(id) != nullptr; }, 5));
    VelraCommentCardView& card = *canvas().commentCard(id);
    ASSERT_TRUE(runLoopUntil([&] { return card.editor().textView().has_focus(); }, 5));
    input.typeText("Note");
    ASSERT_TRUE(runLoopUntil([&] { return view->editor().editorComments[0].text == "Note"; }, 5));
    input.click();  // on its area, where the drag ended: editing ends
    runLoopFor(0.3);
    const Point outside = onSelectedPage(0.6, 0.8);

    // Opened by its button; Escape with the pointer resting on the page closes it.
    openMenu(card);
    input.moveTo(int(outside.x), int(outside.y));
    runLoopFor(0.2);
    input.keyChord({XK_Escape});
    ASSERT_TRUE(runLoopUntil([&] { return !canvas().commentMenu(); }, 5));
    EXPECT_FALSE(view->editor().editorCommentMenuID.get());
    EXPECT_FALSE(view->editor().isEditorCommentMenuHovered.get());
    EXPECT_EQ(view->editor().editorComments.size(), 1u);  // nothing else happened to the comment
    EXPECT_TRUE(view->editor().isEditorMode.get());

    // Again with the title being typed: the field gives up the key, the title stays.
    openMenu(card);
    ASSERT_TRUE(canvas().commentMenu());
    clickAt(*viewerWindow, centreOf(*viewerWindow, canvas().commentMenu()->titleField()));
    runLoopFor(0.3);
    ASSERT_TRUE(canvas().commentMenu()->titleField().has_focus());
    input.typeText("Hero");
    ASSERT_TRUE(runLoopUntil([&] { return view->editor().editorComments[0].title == "Hero"; }, 5));
    input.keyChord({XK_Escape});
    ASSERT_TRUE(runLoopUntil([&] { return !canvas().commentMenu(); }, 5));
    EXPECT_EQ(view->editor().editorComments[0].title, "Hero");

    // With no menu open Escape changes nothing here.
    runLoopFor(0.2);
    input.keyChord({XK_Escape});
    runLoopFor(0.3);
    EXPECT_TRUE(view->editor().isEditorMode.get());
    EXPECT_EQ(view->editor().editorComments.size(), 1u);
}

}  // namespace
}  // namespace velra
