#pragma once
// A session of the desktop's GlobalShortcuts portal (KDE Plasma 5.27 and later answer it; GNOME 43
// and the wlroots desktops do not): the shortcuts are bound for as long as the session lives, and
// each activation is reported by its id. The desktop may ask the user to confirm the keys the first
// time; it may also bind them to other keys than the ones preferred.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velra::portal {

class GlobalShortcutsSession {
public:
    struct Shortcut {
        std::string id;
        std::string description;
        std::string preferredTrigger;  // in the portal's notation: "SHIFT+LOGO+3", "Print"
    };
    using Activated = std::function<void(const std::string& id)>;
    // Whether the shortcuts are bound: once, on the main loop; false when the portal is missing,
    // refuses or fails.
    using Bound = std::function<void(bool bound)>;

    GlobalShortcutsSession(std::vector<Shortcut> shortcuts, Activated activated, Bound bound);
    // Closes the session: the desktop forgets the binding.
    ~GlobalShortcutsSession();
    GlobalShortcutsSession(const GlobalShortcutsSession&) = delete;
    GlobalShortcutsSession& operator=(const GlobalShortcutsSession&) = delete;

    bool isBound() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace velra::portal
