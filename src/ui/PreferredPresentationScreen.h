#pragma once
// The screen a presentation and its captures use: the main window's screen, else the main screen,
// else the first screen, else none.

#include <gdkmm/monitor.h>

#include <functional>
#include <optional>
#include <vector>

namespace velra {

Glib::RefPtr<Gdk::Monitor> preferredPresentationScreen();

// The rule itself, for any kind of screen handle.
template <class Screen>
std::optional<Screen> choosePresentationScreen(const std::optional<Screen>& windowScreen,
                                               const std::optional<Screen>& mainScreen,
                                               const std::vector<Screen>& screens) {
    if (windowScreen) return windowScreen;
    if (mainScreen) return mainScreen;
    if (!screens.empty()) return screens.front();
    return std::nullopt;
}

}  // namespace velra
