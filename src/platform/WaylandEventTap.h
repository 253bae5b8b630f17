#pragma once
// The screenshot chords on Wayland. No client may listen to the keyboard of others there, so the
// tap hears the keys Velra's own windows receive: a capture-phase key controller on every toplevel
// of the process sees a chord before any widget (a presented page included) can take it, and lets
// it go on unchanged. The presentation window has the keyboard focus while a user presents. Where
// the desktop answers the GlobalShortcuts portal, the chords and the Print keys are also bound
// there, so they work whichever window has the focus. The pointer events of an armed capture come
// from Velra's own capture overlay (platform/WaylandCaptureOverlay).

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/EventTap.h"

typedef struct _GtkWindow GtkWindow;

namespace velra::portal {
class GlobalShortcutsSession;
}

namespace velra::wayland {

// The chord key of a key press: by the event's own key value, else by the value the key gives
// without modifiers (Shift+3 is "numbersign" on a US layout, the bare 3 on a French one).
TapKey tapKeyFor(unsigned keyval, unsigned unmodifiedKeyval);
// GDK's modifier state as the tap's modifier bits, with Super added when `superHeld`: GTK 4.8 on
// Wayland never reports Super in an event's state (it looks for a virtual Super modifier that the
// compositor's modifier mask does not carry), so the tap asks the compositor itself.
unsigned tapModifiersFor(unsigned gdkState, bool superHeld = false);

// The shortcut ids bound through the portal, and the key press each stands for.
struct PortalChord {
    const char* id;
    const char* description;
    const char* preferredTrigger;
    TapKey key;
    unsigned modifiers;
};
const PortalChord* portalChords(std::size_t* count);

class WaylandEventTap final : public EventTap {
public:
    // `globalShortcuts`: also bind the chords through the portal where the desktop answers it.
    static std::unique_ptr<WaylandEventTap> create(Callback callback, bool globalShortcuts = true);
    ~WaylandEventTap() override;

    // The windows always hear their keys; nothing can stop this tap.
    bool isEnabled() const override { return true; }
    bool enable() override { return true; }

    // One key event of one of Velra's windows (the controllers call these). `superHeld`: the
    // compositor had Super down when it sent the key, where that is known.
    void keyPressed(unsigned keyval, unsigned unmodifiedKeyval, unsigned keycode, unsigned gdkState,
                    bool superHeld = false);
    void keyReleased(unsigned keycode);
    // Velra's windows lost or changed the keyboard focus, or the compositor took the keyboard from
    // them: keys held now are released elsewhere.
    void forgetHeldKeys() { held_.clear(); }
    // The portal reported one of its shortcuts.
    void shortcutActivated(const std::string& id);

    // Puts the key controllers on every toplevel that has none yet (new windows get them as they
    // come).
    void listenOnAllWindows();

    bool portalShortcutsBound() const;
    // How many windows the tap listens on now.
    std::size_t listeningWindowCount() const;

    // A pointer event of Velra's capture overlay, handed to the tap that listens now (if any).
    static void deliverOverlayEvent(const TapEvent& event);

    // A chord the portal reports and the same chord from a window (where a desktop lets both
    // through) count once within this time.
    static constexpr std::chrono::milliseconds kSameChordWindow{300};

    class CompositorModifiers;

private:
    explicit WaylandEventTap(Callback callback);
    void listenOn(GtkWindow* window);
    enum class Source { window, portal };
    void report(const TapEvent& event, Source source);

    Callback callback_;
    std::string controllerKey_;
    unsigned long toplevelsChanged_ = 0;
    // Keys down now: key code to key value.
    std::unordered_map<unsigned, unsigned> held_;
    std::unique_ptr<portal::GlobalShortcutsSession> shortcuts_;
    std::unique_ptr<CompositorModifiers> modifiers_;
    struct LastChord {
        ChordAction action = ChordAction::none;
        Source source = Source::window;
        std::chrono::steady_clock::time_point at;
    } lastChord_;
};

}  // namespace velra::wayland
