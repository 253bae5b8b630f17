#pragma once
// Turns the raw device events the X server records into TapEvents: key classification, the
// left button, root coordinates in points, and key repeats.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/EventTap.h"

namespace velra {

// One recorded core device event (the fields of the X wire event the tap looks at).
struct RawInputEvent {
    enum Type : int { keyPress = 2, keyRelease = 3, buttonPress = 4, buttonRelease = 5 };
    int type = 0;
    unsigned detail = 0;  // keycode or button number
    unsigned state = 0;   // modifier and button state before the event
    int rootX = 0, rootY = 0;
    std::uint32_t time = 0;  // server milliseconds
};

class EventTapDecoder {
public:
    // `keys` maps keycodes to chord keys (unlisted keycodes are `other`); `pointScale` is the
    // number of pixels per point.
    EventTapDecoder(std::unordered_map<unsigned, TapKey> keys, double pointScale);

    // The TapEvent for a recorded event, or none for events the tap does not report (key
    // releases, other buttons). Key releases still update the repeat state.
    std::optional<TapEvent> decode(const RawInputEvent& event);

private:
    std::unordered_map<unsigned, TapKey> keys_;
    double pointScale_;
    // Keys pressed and not yet released: a second press is the server's autorepeat.
    std::unordered_set<unsigned> down_;
    // Time of each key's last release: autorepeat that comes as release/press pairs gives both
    // halves the same timestamp.
    std::unordered_map<unsigned, std::uint32_t> releasedAt_;
};

}  // namespace velra
