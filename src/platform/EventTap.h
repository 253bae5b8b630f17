#pragma once
// The listen-only event tap: what it reports and the interface the capture tracker holds.
// On X11 the tap is a RECORD context on a connection of its own (platform/X11EventTap); tests
// feed the tracker TapEvents directly.

#include <cstdint>
#include <functional>
#include <memory>

#include "core/Geometry.h"

namespace velra {

// The keys the screenshot chords are made of; everything else is `other`.
enum class TapKey { other, digit3, digit4, digit5, escape, print };

// Modifier bits as the X server reports them in an event's state.
namespace tapmod {
inline constexpr unsigned shift = 1u << 0;     // ShiftMask
inline constexpr unsigned capsLock = 1u << 1;  // LockMask
inline constexpr unsigned control = 1u << 2;   // ControlMask
inline constexpr unsigned alt = 1u << 3;       // Mod1Mask
inline constexpr unsigned numLock = 1u << 4;   // Mod2Mask
inline constexpr unsigned super = 1u << 6;     // Mod4Mask: the Command key of the chords
// The modifiers a chord is judged by; Caps Lock, Num Lock and the rest do not matter.
inline constexpr unsigned chordMask = shift | control | alt | super;
}  // namespace tapmod

struct TapEvent {
    enum class Kind { keyDown, leftMouseDown, leftMouseUp, disabledBySystem };
    Kind kind = Kind::keyDown;
    TapKey key = TapKey::other;
    unsigned modifiers = 0;
    bool isAutorepeat = false;
    // Another client (the desktop's own screenshot tool) has this key chord bound, so it shows its
    // own selection or window-picking interface.
    bool boundByDesktop = false;
    Point location;  // points, root coordinates (mouse events)
    // For disabledBySystem: why, in the codes the tracker logs (timeout or lost connection).
    std::uint32_t systemType = 0;
};

// The event kinds the tap listens to, as bits of their event-type numbers: key down (10),
// left mouse down (1) and left mouse up (2).
inline constexpr std::uint64_t kEventTapMask = (1ull << 10) | (1ull << 1) | (1ull << 2);

// What a key-down means to the tracker.
enum class ChordAction { none, captureDisplay, armSelection, armWindow, disarm };

// Shift+Super+3 / 4 / 5 (Control and Alt up); the desktop's screenshot keys Print (display),
// Shift+Print (selection), Alt+Print (window); Escape with any modifiers.
ChordAction chordActionFor(TapKey key, unsigned modifiers);

class EventTap {
public:
    using Callback = std::function<void(const TapEvent&)>;
    virtual ~EventTap() = default;
    virtual bool isEnabled() const = 0;
    // Starts listening again after the system stopped the tap. False when it cannot: the tap is
    // dead (its display went, say) and only a new one can listen.
    virtual bool enable() = 0;
    // Handles at once what has arrived and waits to be read (quitting, when the loop that would
    // read it has stopped).
    virtual void processPendingEvents() {}
};

// Makes a tap that calls `callback` on the main loop; null when no tap can be made.
using EventTapFactory = std::function<std::unique_ptr<EventTap>(EventTap::Callback callback)>;

// The desktop's tap: the X11 RECORD tap, or on Wayland the chords Velra's own windows receive (and
// those the desktop's global shortcuts report).
EventTapFactory systemEventTapFactory();

}  // namespace velra
