/*
 * Drives the comment text coordinator against a fake text field and a virtual clock. The owner's
 * text and focus live in two observables, which update() hands over as bindings; the user's side
 * arrives as callbacks from the fake host. Focus requests and presses outside the card take effect
 * on the next turn, so the tests call runDue() before checking them, while giving up focus and
 * refusing an edit show at once.
 */
#include <gtest/gtest.h>

#include "core/Scheduler.h"
#include "core/Text.h"
#include "editor/VelraCommentTextEditorCoordinator.h"

namespace velra {

namespace {

struct FakeTextHost : VelraCommentTextHost {
    std::string text;
    std::size_t caret = 0;
    std::string placeholder;
    bool inWindow = true, focused = false, refusesFocus = false;
    int focusRequests = 0, sets = 0, resigns = 0;
    Rect frame{100, 200, 241, 34};
    VelraCommentTextEditorCoordinator* coordinator = nullptr;

    std::string string() const override { return text; }
    void setString(const std::string& t) override {
        text = t;
        ++sets;
    }
    std::size_t caretOffset() const override { return caret; }
    void setCaretOffset(std::size_t offset) override { caret = offset; }
    void setPlaceholder(const std::string& p) override { placeholder = p; }
    bool isInWindow() const override { return inWindow; }
    bool isFirstResponder() const override { return focused; }
    // Calls back before returning, so the coordinator is re-entered while its own request is still
    // running. A refusal leaves the focus alone and sends no callback.
    bool makeFirstResponder() override {
        ++focusRequests;
        if (refusesFocus) return false;
        focused = true;
        coordinator->didBeginEditing();
        return true;
    }
    void resignFirstResponder() override {
        ++resigns;
        focused = false;
        coordinator->didEndEditing();
    }
    std::optional<Rect> frameInWindow() const override {
        if (!inWindow) return std::nullopt;
        return frame;
    }

    // The user types: the text changes, the caret stands after it.
    void type(const std::string& t, std::size_t caretAfter) {
        // Assigned directly, not through setString(), so that `sets` counts the coordinator's
        // writes alone. Both fields must be in place before didChange(), which can put back the
        // old text and caret at once.
        text = t;
        caret = caretAfter;
        coordinator->didChange();
    }
};

// Member order matters: the clock is installed as main scheduler before the coordinator exists,
// and the coordinator, which is built on the host, is destroyed before both. The host's pointer
// back can therefore only be filled in by the constructor body.
struct Fixture {
    VirtualScheduler clock;
    ScopedMainScheduler scoped{clock};
    Observable<std::string> text;
    Observable<bool> focused{false};
    std::size_t limit = 1000;  // the accepted length in bytes
    FakeTextHost host;
    VelraCommentTextEditorCoordinator coordinator{host};

    Fixture() {
        host.coordinator = &coordinator;
        update();
    }
    void update() {
        // The length check reads `limit` through `this` when called, so a test can lower it later
        // without another update().
        coordinator.update({Binding<std::string>::to(text), Binding<bool>::to(focused), "Add comments",
                            [this](const std::string& t) { return t.size() <= limit; }});
    }
};

}  // namespace

TEST(CommentTextEditor, FocusIsRequestedOncePerTurnWithTheCaretAtTheEnd) {
    Fixture f;
    f.text = "Hello";
    f.focused = true;
    f.update();
    f.update();
    f.update();
    EXPECT_EQ(f.host.focusRequests, 0);  // deferred to the next turn
    EXPECT_EQ(f.host.text, "Hello");
    EXPECT_EQ(f.host.placeholder, "Add comments");
    f.clock.runDue();
    EXPECT_EQ(f.host.focusRequests, 1);
    EXPECT_TRUE(f.host.focused);
    EXPECT_EQ(f.host.caret, 5u);
    // Already focused: no new request.
    f.update();
    // Runs whatever the update may have queued; without this turn the unchanged count would prove
    // nothing.
    f.clock.runDue();
    EXPECT_EQ(f.host.focusRequests, 1);
}

TEST(CommentTextEditor, AFocusRequestWaitsForAWindow) {
    Fixture f;
    f.host.inWindow = false;
    f.focused = true;
    f.update();
    f.clock.runDue();
    EXPECT_FALSE(f.host.focused);
    f.host.inWindow = true;
    f.coordinator.didMoveToWindow();
    f.clock.runDue();
    EXPECT_TRUE(f.host.focused);
}

TEST(CommentTextEditor, TheOwnerEndsFocusAndTheTextIsSetOnlyWhenItDiffers) {
    Fixture f;
    f.focused = true;
    f.update();
    f.clock.runDue();
    // Taken after the first update, so the comparison covers only the one with unchanged text.
    const int sets = f.host.sets;
    f.update();
    EXPECT_EQ(f.host.sets, sets);
    f.focused = false;
    f.update();
    EXPECT_FALSE(f.host.focused);
    EXPECT_EQ(f.host.resigns, 1);
    EXPECT_FALSE(f.focused.get());
}

TEST(CommentTextEditor, RefusedEditsPutTheTextAndCaretBack) {
    const std::string flag = "\U0001F1EB\U0001F1F7";  // two code points, one character
    const struct Case {
        const char* name;
        std::string before, typed;
        std::size_t caretAfter, restoredCaret;
    } cases[] = {
        {"caret where it stood", "abcdef", "abcdefXYZ", 3, 3},
        {"caret beyond the text moves to its end", "abc", "abcXYZW", 7, 3},
        {"inside a flag moves back to its start", "a" + flag + "b", "a" + flag + "bXYZW", 2, 1},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.text = c.before;
        f.update();
        // Set to the old text's size, so each longer typed text is refused: "abcdefXYZ" has 9
        // bytes against 6.
        f.limit = c.before.size();
        f.host.type(c.typed, c.caretAfter);
        EXPECT_EQ(f.text.get(), c.before) << c.name;
        EXPECT_EQ(f.host.text, c.before) << c.name;
        EXPECT_EQ(f.host.caret, c.restoredCaret) << c.name;
    }
    Fixture f;
    f.host.type("fits", 4);
    EXPECT_EQ(f.text.get(), "fits");
}

TEST(CommentTextEditor, EndingEditingClearsFocusOnlyWhenNoLongerRequested) {
    Fixture f;
    f.focused = true;
    f.update();
    f.clock.runDue();
    // Called directly, not through the host: editing ends although the last update still asked for
    // focus.
    f.coordinator.didEndEditing();  // still requested: the flag stays
    EXPECT_TRUE(f.focused.get());
    f.focused = false;
    f.update();
    f.focused = true;  // set, but the area was not updated: focus is not requested
    f.coordinator.didEndEditing();
    EXPECT_FALSE(f.focused.get());
}

TEST(CommentTextEditor, APressOutsideTheCardEndsEditingNextTurn) {
    // Text area at (100, 200), 241 × 34: the card reaches 3 beyond its sides and bottom, 31 above.
    const struct Case {
        Point at;
        bool sameWindow, ends;
    } cases[] = {
        {{150, 210}, true, false},  // in the text area
        {{150, 172}, true, false},  // in the header
        {{98, 236}, true, false},   // the card's bottom-left margin
        {{96, 210}, true, true},    // left of the card
        {{150, 166}, true, true},   // above it
        {{150, 240}, true, true},   // below it
        {{500, 500}, false, false}, // another window
    };
    // At this size the card spans x 97 to 344 and y 169 to 237. The press at (500, 500) is outside
    // it too, yet ends nothing because it belongs to another window.
    for (const auto& c : cases) {
        Fixture f;
        f.focused = true;
        f.update();
        f.clock.runDue();
        f.coordinator.handleWindowPress(c.at, c.sameWindow);
        EXPECT_TRUE(f.focused.get());  // not at once
        f.clock.runDue();
        EXPECT_EQ(!f.focused.get(), c.ends) << c.at.x << "," << c.at.y;
        EXPECT_EQ(!f.host.focused, c.ends) << c.at.x << "," << c.at.y;
    }
    // The card area scales with the area: at twice the size the header is 62 high.
    Fixture f;
    f.host.frame = {100, 200, 482, 68};
    f.focused = true;
    f.update();
    f.clock.runDue();
    // The doubled card starts at y = 200 - 62 = 138, so 140 is inside; an unscaled header would
    // start at 169 and the press would end editing.
    f.coordinator.handleWindowPress({150, 140}, true);
    f.clock.runDue();
    EXPECT_TRUE(f.focused.get());
}

TEST(CommentTextEditor, GraphemeBoundaries) {
    const std::string family = "\U0001F469\u200D\U0001F467";  // three code points
    EXPECT_EQ(graphemeBoundaryAtOrBefore("abc", 2), 2u);
    EXPECT_EQ(graphemeBoundaryAtOrBefore("a" + family, 2), 1u);
    // Offsets count code points, not bytes: "a" and the family make four, so 4 is the end of the
    // text. As a byte offset it would fall inside the first emoji.
    EXPECT_EQ(graphemeBoundaryAtOrBefore("a" + family, 4), 4u);
    EXPECT_EQ(graphemeBoundaryAtOrBefore("e\u0301x", 1), 0u);
}

}  // namespace velra
