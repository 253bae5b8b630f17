/*
 * Counts leases per window and freezes a window while it has one. Each token maps to a window
 * number, and that number to a state holding the tokens and the movability to restore. The lock
 * state on top of it keeps at most one token and moves it when its view changes windows.
 */
#include "ui/VelraWindowMotionCoordinator.h"

namespace velra {

VelraWindowMotionCoordinator& VelraWindowMotionCoordinator::shared() {
    static VelraWindowMotionCoordinator coordinator;
    return coordinator;
}

Uuid VelraWindowMotionCoordinator::acquireLease(ShellWindow& window) {
    auto& state = windows_[window.windowNumber()];
    if (!state) {
        // Only the first lease records the movability, and it does so before the setters below; a
        // later lease would record the frozen values instead.
        state = std::make_shared<State>();
        state->window = window.weak();
        state->wasMovable = window.isMovable();
        state->wasMovableByBackground = window.isMovableByWindowBackground();
    }
    const Uuid token = Uuid::generate();
    state->tokens.insert(token);
    leases_[token] = window.windowNumber();
    window.setMovableByWindowBackground(false);
    window.setMovable(false);
    return token;
}

void VelraWindowMotionCoordinator::releaseLease(const Uuid& token) {
    auto lease = leases_.find(token);
    if (lease == leases_.end()) return;
    const int number = lease->second;
    leases_.erase(lease);
    auto it = windows_.find(number);
    if (it == windows_.end()) return;
    // This copy keeps the state alive after its map entry is erased, since the restore below still
    // reads it.
    auto state = it->second;
    state->tokens.erase(token);
    if (!state->tokens.empty()) return;
    windows_.erase(it);
    // The window may be gone by now, in which case there is nothing to restore.
    if (ShellWindow* window = state->window.get()) {
        window->setMovable(state->wasMovable);
        window->setMovableByWindowBackground(state->wasMovableByBackground);
    }
}

bool VelraWindowMotionCoordinator::isMotionLocked(const ShellWindow& window) const {
    auto it = windows_.find(window.windowNumber());
    return it != windows_.end() && !it->second->tokens.empty();
}

// Safe to repeat: an unchanged window keeps its token. If the view moves from window A to B while
// active, A's lease is released before B's is taken.
void VelraWindowMotionLockState::refreshLease(ShellWindow* currentWindow) {
    ShellWindow* locked = lockedWindow_.get();
    const bool keep = isActive && (locked == currentWindow || (!locked && !currentWindow));
    if (!keep) {
        dropLease();
        if (!isActive) return;
    }
    if (token_ || !currentWindow) return;
    lockedWindow_ = currentWindow->weak();
    token_ = coordinator_.acquireLease(*currentWindow);
}

void VelraWindowMotionLockState::dropLease() {
    if (token_) coordinator_.releaseLease(*token_);
    token_.reset();
    lockedWindow_ = WeakShellWindow();
}

}  // namespace velra
