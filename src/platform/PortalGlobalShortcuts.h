#pragma once
// A session of the desktop's GlobalShortcuts portal (KDE Plasma 5.27 and later answer it; GNOME 43
// and the wlroots desktops do not): the shortcuts are bound for as long as the session lives, and
// each activation is reported by its id. The desktop may ask the user to confirm the keys the first
// time; it may also bind them to other keys than the ones preferred. Where the desktop's portal
// service ends while they are bound (a crash), the desktop keeps the keys for a process that is
// gone: the session is made again once the service is back, so that the keys are heard again.
// Until then KDE's shortcut service (kglobalaccel) still takes the keys, and is heard directly.

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velra::portal {

class BackEndWatch;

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
    void open();
    void backEndChanged(bool ended);
    void hearDesktopKeys(bool hear);
    void heardDirectly(const std::string& id);

    std::vector<Shortcut> shortcuts_;
    Activated activated_;
    Bound bound_;
    std::shared_ptr<State> state_;
    // The session ended with the desktop's service: it is made again when the service is back.
    bool rebinding_ = false;
    std::unique_ptr<BackEndWatch> backEnds_;
    // Once the desktop's service has ended: KDE's shortcut service's own signal, and the last key
    // heard there (the new binding may report the same press). The binding made again does not
    // always pass its presses on, so once a press is heard there it is the one source.
    GDBusConnection* desktopKeysBus_ = nullptr;
    unsigned desktopKeys_ = 0;
    bool heardDesktopKeys_ = false;
    std::string heardDirectlyId_, reportedId_;
    std::chrono::steady_clock::time_point heardDirectlyAt_, reportedAt_;
};

}  // namespace velra::portal
