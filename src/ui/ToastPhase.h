#pragma once
// The phases of a toast capsule: it drops in, shows its icon, widens to its text, narrows back and
// leaves. The home's toasts and the recents' undo toast step through the same phases.

namespace velra {

enum class ScreenshotDeletionToastPhase { entering, icon, expanded, exiting };

}  // namespace velra
