/*
 * Turns raw key and button events into tap events, and maps a key with its modifiers to a capture
 * action. The decoder remembers which keys are down and when each was last released, so events
 * must reach it in the order they arrived.
 */
#include "platform/EventTapDecoder.h"

namespace velra {

ChordAction chordActionFor(TapKey key, unsigned modifiers) {
    if (key == TapKey::escape) return ChordAction::disarm;
    // Lock keys drop out here: Shift+Super with Caps Lock is 67, and 67 & 77 leaves 65, which
    // still matches. The match is exact, so an added Control gives none.
    const unsigned chord = modifiers & tapmod::chordMask;
    if (chord == (tapmod::shift | tapmod::super)) {
        switch (key) {
            case TapKey::digit3: return ChordAction::captureDisplay;
            case TapKey::digit4: return ChordAction::armSelection;
            case TapKey::digit5: return ChordAction::armWindow;
            default: return ChordAction::none;
        }
    }
    if (key == TapKey::print) {
        if (chord == 0) return ChordAction::captureDisplay;
        if (chord == tapmod::shift) return ChordAction::armSelection;
        if (chord == tapmod::alt) return ChordAction::armWindow;
    }
    return ChordAction::none;
}

// A scale below 1 counts as 1, which also rules out dividing by zero.
EventTapDecoder::EventTapDecoder(std::unordered_map<unsigned, TapKey> keys, double pointScale)
    : keys_(std::move(keys)), pointScale_(pointScale < 1 ? 1 : pointScale) {}

std::optional<TapEvent> EventTapDecoder::decode(const RawInputEvent& e) {
    TapEvent out;
    out.modifiers = e.state;
    out.location = {e.rootX / pointScale_, e.rootY / pointScale_};
    switch (e.type) {
        case RawInputEvent::keyPress: {
            // A second press without a release is a repeat. X can also repeat a key as a release
            // and a press with the same time; the key is then no longer down, and only the equal
            // times show it.
            const bool held = !down_.insert(e.detail).second;
            auto released = releasedAt_.find(e.detail);
            const bool pairedRepeat = released != releasedAt_.end() && released->second == e.time;
            out.kind = TapEvent::Kind::keyDown;
            out.isAutorepeat = held || pairedRepeat;
            auto key = keys_.find(e.detail);
            out.key = key == keys_.end() ? TapKey::other : key->second;
            return out;
        }
        case RawInputEvent::keyRelease:
            down_.erase(e.detail);
            releasedAt_[e.detail] = e.time;
            return std::nullopt;
        case RawInputEvent::buttonPress:
            if (e.detail != 1) return std::nullopt;
            out.kind = TapEvent::Kind::leftMouseDown;
            return out;
        case RawInputEvent::buttonRelease:
            if (e.detail != 1) return std::nullopt;
            out.kind = TapEvent::Kind::leftMouseUp;
            return out;
        default: return std::nullopt;
    }
}

}  // namespace velra
