/*
 * Runs the coordinator against an in-memory field and checks how text and focus pass between that
 * field and two observables. Inward, a test sets the observables and calls update with a fresh
 * description; outward, the field's notifications reach the coordinator, which writes through the
 * bindings. Some of its steps wait for a later turn, so tests call clock.runDue before checking
 * them. Field and coordinator refer to each other, so the field's back pointer must be set before
 * it gains focus or is typed into.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/Observable.h"
#include "core/Scheduler.h"
#include "ui/StableSingleLineTextFieldCoordinator.h"

namespace velra {

namespace {

// A field that behaves like the real one: focus changes call back into the coordinator at once.
struct FakeField : StableTextFieldHost {
    // Not owned, and dereferenced without a check. It is filled in afterwards because the
    // coordinator's constructor already needs the field.
    StableSingleLineTextFieldCoordinator* coordinator = nullptr;
    std::string value;
    bool editing = false;
    bool inWindow = true;
    bool caretWhite = false;
    bool selectedAll = false;
    // Counts applyStyle calls, so a test can tell an update that restyled from one that did not.
    int styled = 0;
    std::vector<std::string>* log = nullptr;

    std::string string() const override { return value; }
    void setString(const std::string& t) override { value = t; }
    bool isEditing() const override { return editing; }
    bool isInWindow() const override { return inWindow; }
    void makeFirstResponder() override {
        // A repeated request sends no second pair of notifications. The flag is set before the
        // callbacks, so a coordinator that asks isEditing inside them sees true.
        if (editing) return;
        editing = true;
        coordinator->didBecomeFirstResponder();
        coordinator->didBeginEditing();
    }
    void resignFirstResponder() override {
        if (!editing) return;
        // Cleared before didEndEditing, so a resign requested from inside that callback returns at
        // once instead of recursing.
        editing = false;
        caretWhite = false;
        coordinator->didEndEditing();
    }
    void setCaretWhite() override { caretWhite = true; }
    void selectAll() override { selectedAll = true; }
    void applyStyle(const StableSingleLineTextFieldDescription&) override { ++styled; }

    // The user types: the field changes, then tells the coordinator.
    void type(const std::string& t) {
        // The value must change first: the coordinator may read string() during didChange.
        value = t;
        coordinator->didChange();
    }
};

struct TextFieldTest : ::testing::Test {
    VirtualScheduler clock;
    // Declaration order matters here: the scope goes before its clock, and the coordinator below
    // goes before the field it was given.
    ScopedMainScheduler scope{clock};
    Observable<std::string> text;
    Observable<bool> focused{false};
    std::vector<std::string> log;
    FakeField field;
    StableSingleLineTextFieldCoordinator coordinator{field};

    TextFieldTest() { field.coordinator = &coordinator; }

    // Each description binds to the fixture's own text, focus and log, so extra fields built
    // inside a test share them.
    StableSingleLineTextFieldDescription description(bool selectZero = false) {
        StableSingleLineTextFieldDescription d;
        d.text = Binding<std::string>::to(text);
        d.isFocused = Binding<bool>::to(focused);
        d.selectAllOnFocusWhenZero = selectZero;
        d.onCommit = [this] { log.push_back("commit"); };
        d.onEndEditing = [this] { log.push_back("end"); };
        return d;
    }
};

}  // namespace

TEST_F(TextFieldTest, IdleFieldShowsTheBindingsTextAtOnce) {
    text = "velra.app";
    coordinator.update(description());
    EXPECT_EQ(field.value, "velra.app");
    EXPECT_EQ(field.styled, 1);
    text = "example.org";
    coordinator.update(description());
    EXPECT_EQ(field.value, "example.org");
}

TEST_F(TextFieldTest, TypingWinsOverAnOlderTextWhileFocused) {
    text = "ab";
    coordinator.update(description());
    field.makeFirstResponder();
    clock.runDue();
    EXPECT_TRUE(focused.get());  // set on a later turn, not inside the begin notification
    field.type("abc");
    EXPECT_EQ(text.get(), "abc");
    // An update that still carries the old text (the caller has not re-read the binding yet).
    auto stale = description();
    // If update wrote this text while the field is being edited, "abc" would fall back to "ab" and
    // the last keystroke would be lost.
    stale.text = Binding<std::string>::constant("ab");
    coordinator.update(stale);
    EXPECT_EQ(field.value, "abc");
    EXPECT_TRUE(field.editing);
    EXPECT_EQ(field.styled, 1);  // no restyling while editing
}

TEST_F(TextFieldTest, BeginEditingSetsFocusLaterAndWhitensTheCaret) {
    coordinator.update(description());
    // Set by hand, bypassing makeFirstResponder, so that didBeginEditing alone has to account for
    // the white caret.
    field.editing = true;
    coordinator.didBeginEditing();
    EXPECT_FALSE(focused.get());
    EXPECT_TRUE(field.caretWhite);
    clock.runDue();
    EXPECT_TRUE(focused.get());
}

TEST_F(TextFieldTest, FocusingFromOutsideFocusesTheFieldWithAWhiteCaret) {
    coordinator.update(description());
    focused = true;
    coordinator.update(description());
    EXPECT_TRUE(field.editing);
    EXPECT_TRUE(field.caretWhite);

    // Not in a window: nothing to focus.
    FakeField orphan;
    StableSingleLineTextFieldCoordinator c2(orphan);
    orphan.coordinator = &c2;
    // focused is still true from above, so the window is the only reason left for not focusing.
    orphan.inWindow = false;
    c2.update(description());
    EXPECT_FALSE(orphan.editing);
}

TEST_F(TextFieldTest, UnfocusingFromOutsideEndsEditingThenSyncsTheText) {
    coordinator.update(description());
    field.makeFirstResponder();
    clock.runDue();
    field.type("typed");
    log.clear();
    // The caller resets both: text to something else and focus to false.
    text = "reset";
    focused = false;
    // Inside this call the field resigns, and didEndEditing puts "typed" over the "reset" just
    // assigned.
    coordinator.update(description());
    EXPECT_FALSE(field.editing);
    // Ending editing wrote the field's string back into the binding first...
    EXPECT_EQ(log, (std::vector<std::string>{"end"}));
    EXPECT_EQ(text.get(), "typed");
    // ...and the deferred sync then shows whatever the binding holds by then.
    text = "reset";
    clock.runDue();
    EXPECT_EQ(field.value, "reset");
}

TEST_F(TextFieldTest, ReturnCommitsThenEndsEditing) {
    coordinator.update(description());
    field.makeFirstResponder();
    clock.runDue();
    field.type("https://example.org");
    EXPECT_TRUE(coordinator.doCommand("insertNewline"));
    EXPECT_EQ(log, (std::vector<std::string>{"commit", "end"}));
    // No runDue comes before this: on Return the focus binding is already false when doCommand
    // comes back.
    EXPECT_FALSE(focused.get());
    EXPECT_FALSE(field.editing);
    EXPECT_EQ(text.get(), "https://example.org");
}

TEST_F(TextFieldTest, EscapeAndOtherCommandsAreLeftToTheField) {
    coordinator.update(description());
    field.makeFirstResponder();
    for (const char* command : {"cancelOperation", "moveLeft", "insertTab"}) EXPECT_FALSE(coordinator.doCommand(command));
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(field.editing);
}

TEST_F(TextFieldTest, LoneZeroIsSelectedOnFocusWhenAsked) {
    struct Case {
        std::string value;
        bool selectZero;
        bool selected;
    };
    for (const Case& c : {Case{"0", true, true}, Case{"10", true, false}, Case{"0", false, false}, Case{"", true, false}}) {
        FakeField f;
        StableSingleLineTextFieldCoordinator co(f);
        f.coordinator = &co;
        text = c.value;
        // The previous case left this true; update would then focus the new field itself, before
        // makeFirstResponder is called.
        focused = false;
        co.update(description(c.selectZero));
        f.makeFirstResponder();
        clock.runDue();
        EXPECT_EQ(f.selectedAll, c.selected) << c.value << " " << c.selectZero;
    }
}

TEST_F(TextFieldTest, FocusedZeroIsReselectedOnEveryUpdate) {
    text = "0";
    focused = true;
    coordinator.update(description(true));
    EXPECT_TRUE(field.selectedAll);
    // Lowered by hand so that the next update has to raise it again.
    field.selectedAll = false;
    coordinator.update(description(true));
    EXPECT_TRUE(field.selectedAll);
    field.selectedAll = false;
    // "05" is no longer a lone zero; selecting it again would let the next key replace what was
    // typed.
    field.type("05");
    coordinator.update(description(true));
    EXPECT_FALSE(field.selectedAll);
}

TEST_F(TextFieldTest, DeferredStepsOfAGoneFieldDoNothing) {
    auto field2 = std::make_unique<FakeField>();
    auto co = std::make_unique<StableSingleLineTextFieldCoordinator>(*field2);
    field2->coordinator = co.get();
    co->update(description());
    field2->editing = true;
    co->didBeginEditing();
    // Destroyed while the focus step queued by didBeginEditing is still pending. That focused
    // stays false afterwards shows the step was dropped, not merely survived.
    co.reset();
    field2.reset();
    clock.runDue();  // must not touch the destroyed field
    EXPECT_FALSE(focused.get());
}

}  // namespace velra
