#pragma once
// Values shared by the presentation controller, its window and its views.

#include <string_view>

#include "core/Geometry.h"

namespace velra {

enum class PresentationLoadingKind { image, website, figma };

enum class PresentationTutorialStep : int { capture = 0, close = 1, move = 2 };

std::string_view toString(PresentationLoadingKind kind);
std::string_view toString(PresentationTutorialStep step);

// A monitor as the presentation sees it, in points of the root window (y grows downwards).
struct PresentationScreen {
    Rect frame;         // the whole monitor
    Rect visibleFrame;  // without panels and docks
    double backingScale = 1;
    bool operator==(const PresentationScreen&) const = default;
};

// What presentation mode changes on this desktop: the window stays above other windows and out of
// the task bar, pager and window switcher. (There is no application-wide Dock or menu bar to hide.)
struct PresentationOptions {
    bool keepsAbove = false;
    bool skipsTaskSwitcher = false;
    bool operator==(const PresentationOptions&) const = default;
};

// The options presentation mode asks for. Linux panels cannot be hidden by a client, so the Dock
// choice changes nothing here; it is taken for the day a desktop offers it.
inline PresentationOptions presentationModeOptions(PresentationOptions current, bool showsDock) {
    (void)showsDock;
    current.keepsAbove = true;
    current.skipsTaskSwitcher = true;
    return current;
}

enum class PresentationArrowKey { left, right, down, up };

}  // namespace velra
