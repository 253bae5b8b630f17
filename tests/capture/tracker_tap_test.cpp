// The tap's decisions on synthetic events: which chords mean what, how recorded X events become
// tap events (keys, the left button, repeats, points).
#include <gtest/gtest.h>

#include "platform/EventTapDecoder.h"
#include "capture_fakes.h"

namespace velra {

namespace {
// Each name is a single bit, so a row in the table below joins them with | to say what is held.
constexpr unsigned S = tapmod::shift, C = tapmod::control, A = tapmod::alt, W = tapmod::super;
constexpr unsigned Caps = tapmod::capsLock, Num = tapmod::numLock;
// X's own state bits for two further modifiers and a held first button, written out by value. A
// row below mixes them into a chord to show that they don't change its meaning.
constexpr unsigned Mod3 = 1u << 5, Mod5 = 1u << 7, Button1 = 1u << 8;
}  // namespace

TEST(ChordAction, Table) {
    struct Case {
        TapKey key;
        unsigned modifiers;
        ChordAction expected;
    };
    // Shift, Control, Alt and Super must match exactly: digit3 with S | W captures the display,
    // but adding C or A, or dropping S or W, gives none.
    const Case cases[] = {
        {TapKey::digit3, S | W, ChordAction::captureDisplay},
        {TapKey::digit4, S | W, ChordAction::armSelection},
        {TapKey::digit5, S | W, ChordAction::armWindow},
        // Caps Lock, Num Lock and other state bits do not matter.
        {TapKey::digit3, S | W | Caps, ChordAction::captureDisplay},
        {TapKey::digit3, S | W | Num | Mod3 | Mod5 | Button1, ChordAction::captureDisplay},
        // Control or Alt held, or a modifier missing: no chord.
        {TapKey::digit3, S | W | C, ChordAction::none},
        {TapKey::digit3, S | W | A, ChordAction::none},
        {TapKey::digit3, W, ChordAction::none},
        {TapKey::digit3, S, ChordAction::none},
        {TapKey::digit3, 0, ChordAction::none},
        {TapKey::other, S | W, ChordAction::none},
        // The desktop's own screenshot keys.
        {TapKey::print, 0, ChordAction::captureDisplay},
        {TapKey::print, Caps | Num, ChordAction::captureDisplay},
        {TapKey::print, S, ChordAction::armSelection},
        {TapKey::print, A, ChordAction::armWindow},
        {TapKey::print, C, ChordAction::none},
        {TapKey::print, S | A, ChordAction::none},
        {TapKey::print, S | W, ChordAction::none},
        // Escape disarms whatever else is held.
        {TapKey::escape, 0, ChordAction::disarm},
        {TapKey::escape, S | W | C | A, ChordAction::disarm},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the message gives the key and mask
    // because rows carry no name.
    for (const auto& c : cases)
        EXPECT_EQ(chordActionFor(c.key, c.modifiers), c.expected)
            << "key " << static_cast<int>(c.key) << " modifiers " << c.modifiers;
}

namespace {
// The time comes before the point here but last in RawInputEvent, so key events can leave the
// point out.
RawInputEvent raw(int type, unsigned detail, unsigned state = 0, std::uint32_t time = 0, int x = 0, int y = 0) {
    return RawInputEvent{type, detail, state, x, y, time};
}
}  // namespace

TEST(EventTapDecoder, KeysButtonsAndPoints) {
    // The map goes from keycode to key, and the 2 is the number of pixels to a point.
    EventTapDecoder decoder({{12, TapKey::digit3}, {9, TapKey::escape}, {107, TapKey::print}}, 2);
    auto three = decoder.decode(raw(RawInputEvent::keyPress, 12, S | W, 100));
    ASSERT_TRUE(three);
    EXPECT_EQ(three->kind, TapEvent::Kind::keyDown);
    EXPECT_EQ(three->key, TapKey::digit3);
    EXPECT_EQ(three->modifiers, S | W);
    EXPECT_FALSE(three->isAutorepeat);

    // Keycode 38 is not in the map, yet the press is still reported, as TapKey::other.
    auto other = decoder.decode(raw(RawInputEvent::keyPress, 38, 0, 101));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->key, TapKey::other);

    EXPECT_FALSE(decoder.decode(raw(RawInputEvent::keyRelease, 12, S | W, 102))) << "releases are not reported";

    // Odd pixels show that halves survive the division: 301 / 2 is 150.5 and 151 / 2 is 75.5.
    auto down = decoder.decode(raw(RawInputEvent::buttonPress, 1, 0, 103, 301, 151));
    ASSERT_TRUE(down);
    EXPECT_EQ(down->kind, TapEvent::Kind::leftMouseDown);
    EXPECT_EQ(down->location, (Point{150.5, 75.5})) << "pixels become points";
    // X reports the state from just before an event, so a release of the first button still
    // carries Button1.
    auto up = decoder.decode(raw(RawInputEvent::buttonRelease, 1, Button1, 104, 10, 20));
    ASSERT_TRUE(up);
    EXPECT_EQ(up->kind, TapEvent::Kind::leftMouseUp);

    EXPECT_FALSE(decoder.decode(raw(RawInputEvent::buttonPress, 3, 0, 105))) << "right button";
    EXPECT_FALSE(decoder.decode(raw(RawInputEvent::buttonPress, 4, 0, 106))) << "wheel";
    EXPECT_FALSE(decoder.decode(raw(6, 0, 0, 107))) << "motion";
}

TEST(EventTapDecoder, RepeatsAreRecognised) {
    // Only keycode 12 is mapped. Keycode 13 decodes as other, and its repeats must be recognised
    // all the same.
    EventTapDecoder decoder({{12, TapKey::digit3}}, 1);
    struct Step {
        int type;
        unsigned keycode;
        std::uint32_t time;
        // Whether decode returns an event at all; where this is false, repeat is not looked at.
        bool reported;
        bool repeat;
    };
    // A held key: presses without releases; the server's release/press pairs share a timestamp.
    const Step steps[] = {
        {RawInputEvent::keyPress, 12, 1000, true, false},    {RawInputEvent::keyPress, 12, 1500, true, true},
        {RawInputEvent::keyPress, 12, 1533, true, true},     {RawInputEvent::keyRelease, 12, 1566, false, false},
        {RawInputEvent::keyPress, 12, 1566, true, true},     {RawInputEvent::keyRelease, 12, 1600, false, false},
        {RawInputEvent::keyPress, 12, 2400, true, false},  // pressed again
        {RawInputEvent::keyPress, 13, 2401, true, false},  // another key held meanwhile
        {RawInputEvent::keyRelease, 12, 2500, false, false}, {RawInputEvent::keyPress, 13, 2600, true, true},
    };
    int i = 0;
    for (const auto& s : steps) {
        // One decoder sees all the steps, so their order matters. The release at 1566 is followed
        // by a press at 1566 and counts as a repeat, while the release at 1600 and the press at
        // 2400 make a new press. Releasing 12 at 2500 leaves 13 held, so its press at 2600 is a
        // repeat.
        auto e = decoder.decode(raw(s.type, s.keycode, 0, s.time));
        // ASSERT ends the test here, since later steps build on what the decoder remembers from
        // earlier ones.
        ASSERT_EQ(e.has_value(), s.reported) << "step " << i;
        if (e) {
            EXPECT_EQ(e->isAutorepeat, s.repeat) << "step " << i;
        }
        ++i;
    }
}

}  // namespace velra
