/*
 * Holds the rules that keep a text area and a comment's bindings in step. The owner's text,
 * placeholder and focus are pushed into the host by update; the host's events write back through
 * the same bindings. Taking the focus and ending after an outside press run one main-queue turn
 * later, so both check the lifetime token and then the state again.
 */
#include "editor/VelraCommentTextEditorCoordinator.h"

#include <algorithm>

#include "core/Scheduler.h"
#include "core/Text.h"

namespace velra {

// With "a" and a flag of two code points, offset 2 falls inside the flag: the next boundary, 3, is
// too far, so 1 is returned.
std::size_t graphemeBoundaryAtOrBefore(const std::string& text, std::size_t offset) {
    std::size_t boundary = 0;
    for (const std::string& cluster : text::graphemes(text)) {
        const std::size_t next = boundary + text::toUtf32(cluster).size();
        if (next > offset) break;
        boundary = next;
    }
    return boundary;
}

void VelraCommentTextEditorCoordinator::update(VelraCommentTextEditorDescription description) {
    parent_ = std::move(description);
    const std::string text = parent_.text.get();
    // Written on a difference only: putting back a text just typed would disturb the caret.
    if (host_.string() != text) host_.setString(text);
    host_.setPlaceholder(parent_.placeholder);
    requestsFirstResponder_ = parent_.isFocused.get();
    if (requestsFirstResponder_) {
        requestFocusIfNeeded();
    } else if (host_.isFirstResponder()) {
        host_.resignFirstResponder();
    }
}

void VelraCommentTextEditorCoordinator::requestFocusIfNeeded() {
    if (!requestsFirstResponder_ || host_.isFirstResponder() || focusRequestScheduled_) return;
    focusRequestScheduled_ = true;
    Scheduler::main().post(0, [this, alive = lifetime_.token()] {
        if (alive) performFocusRequest();
    });
}

void VelraCommentTextEditorCoordinator::performFocusRequest() {
    // Cleared before the checks, so a request that comes to nothing does not block the next.
    focusRequestScheduled_ = false;
    if (!requestsFirstResponder_ || !host_.isInWindow() || host_.isFirstResponder()) return;
    if (host_.makeFirstResponder()) host_.setCaretOffset(text::toUtf32(host_.string()).size());
}

void VelraCommentTextEditorCoordinator::didBeginEditing() {
    if (!parent_.isFocused.get()) parent_.isFocused.set(true);
}

void VelraCommentTextEditorCoordinator::didChange() {
    const std::string changed = host_.string();
    if (!parent_.acceptsText || parent_.acceptsText(changed)) {
        parent_.text.set(changed);
        return;
    }
    // Read before setString moves it. With "abc" restored after a refused fourth letter, the caret
    // at 4 is cut to 3.
    const std::size_t caret = host_.caretOffset();
    const std::string restored = parent_.text.get();
    host_.setString(restored);
    // Offsets count code points: one inside a cluster (a flag's second half) moves back to its start.
    const std::size_t length = text::toUtf32(restored).size();
    host_.setCaretOffset(graphemeBoundaryAtOrBefore(restored, std::min(length, caret)));
}

void VelraCommentTextEditorCoordinator::didEndEditing() {
    // A focus lost while the owner still asks for it leaves the flag set; update and the outside
    // press withdraw the request before they resign.
    if (!requestsFirstResponder_ && parent_.isFocused.get()) parent_.isFocused.set(false);
}

void VelraCommentTextEditorCoordinator::handleWindowPress(Point location, bool sameWindow) {
    if (!parent_.isFocused.get() || !sameWindow) return;
    const auto frame = host_.frameInWindow();
    if (!frame) return;
    // The whole card at any zoom: 3 points at the sides and the bottom, the 31-point header above.
    const double k = std::max(frame->width / 241, 0.01);
    // A frame at (50, 80) of 120.5 × 50 gives k = 0.5 and a card from (48.5, 64.5) to (172,
    // 131.5).
    const Rect card{frame->x - 3 * k, frame->y - 31 * k, frame->width + 6 * k, frame->height + 34 * k};
    const bool inside = location.x >= card.minX() && location.x <= card.maxX() && location.y >= card.minY() &&
                        location.y <= card.maxY();
    if (inside) return;
    Scheduler::main().post(0, [this, alive = lifetime_.token()] {
        if (alive) endEditingAfterOutsideClick();
    });
}

void VelraCommentTextEditorCoordinator::endEditingAfterOutsideClick() {
    if (!parent_.isFocused.get()) return;
    parent_.isFocused.set(false);
    requestsFirstResponder_ = false;
    if (host_.isFirstResponder()) host_.resignFirstResponder();
}

}  // namespace velra
