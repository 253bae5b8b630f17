#pragma once
// Values shared by the presentation controller, its window and its views.

#include <optional>
#include <string_view>

#include "core/Curves.h"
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

// How a change of published state should be shown: a curve and a duration. None means at once.
struct ViewAnimation {
    CubicBezierCurve curve;
    double duration;
};

// The animation of the change being published (an animated transaction): views read it while they
// handle a change signal. None outside withAnimation or inside withoutAnimation.
std::optional<ViewAnimation> currentViewAnimation();

template <class Fn>
void withViewAnimation(std::optional<ViewAnimation> animation, Fn&& fn);

namespace detail {
std::optional<ViewAnimation> exchangeViewAnimation(std::optional<ViewAnimation> animation);
}

template <class Fn>
void withViewAnimation(std::optional<ViewAnimation> animation, Fn&& fn) {
    struct Restore {
        std::optional<ViewAnimation> previous;
        ~Restore() { detail::exchangeViewAnimation(previous); }
    } restore{detail::exchangeViewAnimation(animation)};
    fn();
}

template <class Fn>
void withoutViewAnimation(Fn&& fn) {
    withViewAnimation(std::nullopt, std::forward<Fn>(fn));
}

}  // namespace velra
