#pragma once
// What the recents model asks of the home that composes it. Kept apart from the model so that the
// home's header names the interface without taking in the recents' state.

#include <functional>

namespace velra {

// The main window's height while the session detail shows.
inline constexpr double recentSessionDetailWindowHeight = 616;

// What the recents ask of the home around them.
class RecentsHost {
public:
    // The home pane's height now.
    virtual double paneHeight() const = 0;
    // The window height for the home with `rows` recents, and for the home without any.
    virtual double trayHeight(int rows) const = 0;
    virtual double homeHeightWithoutRecents() const = 0;
    // How many recents the home itself lists now.
    virtual int homeRecentRowCount() const = 0;
    // The home's top identity gives way to the tray and the detail (set inside their animation).
    virtual void setTopIdentityRetired(bool retired) = 0;
    // Input that arrives while a page of the home moves waits for it to settle.
    virtual void deferUntilTransitionsEnd(std::function<void()> action) = 0;
    // Resizes the main window to `height` over `duration` seconds.
    virtual void resizeWindowToHeight(double height, double duration) = 0;

protected:
    ~RecentsHost() = default;
};

}  // namespace velra
