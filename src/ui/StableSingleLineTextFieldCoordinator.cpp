/*
 * Keeps a text field in step with its text and focus bindings, in both directions. update()
 * carries the owner's values into the host, and the did... calls carry the user's typing and focus
 * back. Whether the host is editing decides which side wins.
 */
#include "ui/StableSingleLineTextFieldCoordinator.h"

#include "core/Scheduler.h"

namespace velra {

StableSingleLineTextFieldCoordinator::StableSingleLineTextFieldCoordinator(StableTextFieldHost& host) : host_(host) {}

void StableSingleLineTextFieldCoordinator::later(std::function<void()> step) {
    // Deferred steps hold the coordinator weakly: a field gone by then is left alone.
    Scheduler::main().post(0, [token = lifetime_.token(), step = std::move(step)] {
        if (token) step();
    });
}

void StableSingleLineTextFieldCoordinator::update(StableSingleLineTextFieldDescription d) {
    parent_ = std::move(d);
    // A style that changes during editing waits for the first update after editing ends.
    if (!host_.isEditing()) host_.applyStyle(parent_);
    const std::string text = parent_.text.get();
    if (host_.string() != text) {
        if (!host_.isEditing()) {
            host_.setString(text);
        } else if (!parent_.isFocused.get()) {
            // Giving up focus can run didEndEditing, which writes the field's text into the
            // binding. The deferred step therefore reads the binding afresh, and does nothing if
            // editing has resumed.
            host_.resignFirstResponder();
            later([this] {
                const std::string bound = parent_.text.get();
                if (!host_.isEditing() && host_.string() != bound) host_.setString(bound);
            });
        }
        // Editing and focused: the user's typing wins; the binding follows through didChange.
    }
    if (parent_.isFocused.get()) focusField();
}

void StableSingleLineTextFieldCoordinator::focusField() {
    if (!host_.isInWindow()) return;
    if (!host_.isEditing()) host_.makeFirstResponder();
    // The host may not have gained the focus, so this asks again before touching caret or
    // selection.
    if (!host_.isEditing()) return;
    host_.setCaretWhite();
    if (parent_.selectAllOnFocusWhenZero && host_.string() == "0") host_.selectAll();
}

void StableSingleLineTextFieldCoordinator::didBeginEditing() {
    if (!parent_.isFocused.get()) later([this] { parent_.isFocused.set(true); });
    host_.setCaretWhite();
    if (parent_.selectAllOnFocusWhenZero && host_.string() == "0")
        later([this] {
            // Checked again because a turn has passed: if the user has typed a 5 after the "0",
            // nothing is selected and the typing stays.
            if (host_.isEditing() && host_.string() == "0") host_.selectAll();
        });
}

void StableSingleLineTextFieldCoordinator::didChange() {
    const std::string current = host_.string();
    if (parent_.text.get() != current) parent_.text.set(current);
}

void StableSingleLineTextFieldCoordinator::didEndEditing() {
    const std::string current = host_.string();
    if (parent_.text.get() != current) parent_.text.set(current);
    parent_.isFocused.set(false);
    if (parent_.onEndEditing) parent_.onEndEditing();
}

bool StableSingleLineTextFieldCoordinator::doCommand(const std::string& command) {
    if (command != "insertNewline") return false;
    // The commit comes before focus is given up, so onCommit runs ahead of the onEndEditing that
    // the resignation brings.
    if (parent_.onCommit) parent_.onCommit();
    host_.resignFirstResponder();
    return true;
}

void StableSingleLineTextFieldCoordinator::didBecomeFirstResponder() {
    later([this] {
        if (host_.isEditing()) host_.setCaretWhite();
    });
}

}  // namespace velra
