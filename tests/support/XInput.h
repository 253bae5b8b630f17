#pragma once
// Synthetic input for display tests, through XTest on a display connection the test already has
// (its own, or GTK's): pointer moves, clicks and drags in root coordinates, key chords and typed
// text. Each call returns once the server has taken its events (XSync): Xvfb works off its input
// queue only while it handles a request.
//
//   XInput input(display);
//   input.moveTo(x, y);
//   input.click();
//   input.keyChord({XK_Control_L, XK_q});
//   input.typeText("Größe 1440×900");

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <thread>
#include <vector>

namespace velra::testing {

class XInput {
public:
    explicit XInput(Display* display) : display_(display) {}
    ~XInput() { releaseScratchKeys(); }
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    Display* display() const { return display_; }

    // A pause after each key event, as fingers leave one: listeners that record the input stream
    // (event taps) see the keys apart.
    void setKeyGap(std::chrono::milliseconds gap) { keyGap_ = gap; }

    void moveTo(int x, int y) {
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XSync(display_, False);
    }
    void button(bool down, unsigned int number = 1) {
        XTestFakeButtonEvent(display_, number, down ? True : False, CurrentTime);
        XSync(display_, False);
    }
    // `times` presses and releases in a row: 2 is a double click.
    void click(int times = 1, unsigned int number = 1) {
        for (int i = 0; i < times; ++i) {
            XTestFakeButtonEvent(display_, number, True, CurrentTime);
            XTestFakeButtonEvent(display_, number, False, CurrentTime);
        }
        XSync(display_, False);
    }
    // Presses at `from`, moves to `to` in `steps` equal steps (calling `afterStep` after each, for
    // the test's main loop), releases there.
    void drag(int fromX, int fromY, int toX, int toY, int steps = 8, const std::function<void()>& afterStep = {}) {
        moveTo(fromX, fromY);
        button(true);
        if (afterStep) afterStep();
        steps = steps < 1 ? 1 : steps;
        for (int i = 1; i <= steps; ++i) {
            moveTo(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
            if (afterStep) afterStep();
        }
        button(false);
    }

    // Presses the keys in order and lets them go in the reverse order: {XK_Shift_L, XK_Super_L, XK_3}.
    void keyChord(std::initializer_list<KeySym> keys) { keyChord(std::vector<KeySym>(keys)); }
    void keyChord(const std::vector<KeySym>& keys) {
        for (KeySym k : keys) key(keycodeOf(k), true);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) key(keycodeOf(*it), false);
    }

    // Types UTF-8 text: each character with Shift when its key needs it; a character that no key
    // gives is bound to a spare key for the life of this object. "\n" is Return, "\t" Tab.
    void typeText(std::string_view utf8) {
        for (std::size_t i = 0; i < utf8.size();) {
            const char32_t c = decode(utf8, i);
            const KeySym sym = c == U'\n' ? XK_Return : c == U'\t' ? XK_Tab : c < 0x100 ? KeySym(c) : KeySym(0x01000000 | c);
            typeKeySym(sym);
        }
    }

private:
    KeyCode keycodeOf(KeySym sym) { return XKeysymToKeycode(display_, sym); }

    void key(KeyCode code, bool down) {
        XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
        XSync(display_, False);
        if (keyGap_.count() > 0) std::this_thread::sleep_for(keyGap_);
    }

    void typeKeySym(KeySym sym) {
        KeyCode code = keycodeOf(sym);
        bool shifted = false;
        if (code != 0 && XkbKeycodeToKeysym(display_, code, 0, 0) != sym) {
            shifted = XkbKeycodeToKeysym(display_, code, 0, 1) == sym;
            if (!shifted) code = 0;  // only on a level we cannot reach simply
        }
        if (code == 0) code = scratchKeyFor(sym);
        if (code == 0) return;
        const KeyCode shift = keycodeOf(XK_Shift_L);
        if (shifted) key(shift, true);
        key(code, true);
        key(code, false);
        if (shifted) key(shift, false);
    }

    // Binds `sym` to a key that has no symbols.
    KeyCode scratchKeyFor(KeySym sym) {
        int minCode = 0, maxCode = 0;
        XDisplayKeycodes(display_, &minCode, &maxCode);
        int perCode = 0;
        KeySym* map = XGetKeyboardMapping(display_, KeyCode(minCode), maxCode - minCode + 1, &perCode);
        KeyCode spare = 0;
        for (int code = maxCode; code >= minCode && !spare; --code) {
            bool empty = true;
            for (int i = 0; i < perCode; ++i) empty = empty && map[(code - minCode) * perCode + i] == NoSymbol;
            bool taken = false;
            for (KeyCode used : scratch_) taken = taken || used == code;
            if (empty && !taken) spare = KeyCode(code);
        }
        XFree(map);
        if (!spare) return 0;
        KeySym both[2] = {sym, sym};
        XChangeKeyboardMapping(display_, spare, 2, both, 1);
        XSync(display_, False);
        scratch_.push_back(spare);
        return spare;
    }

    void releaseScratchKeys() {
        for (KeyCode code : scratch_) {
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(display_, code, 2, none, 1);
        }
        if (!scratch_.empty()) XSync(display_, False);
        scratch_.clear();
    }

    static char32_t decode(std::string_view s, std::size_t& i) {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(k < s.size() ? s[k] : 0); };
        const unsigned char b = byte(i);
        int length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
        char32_t c = length == 1 ? b : b & (0x7F >> length);
        for (int k = 1; k < length; ++k) c = (c << 6) | (byte(i + k) & 0x3F);
        i += length;
        return c;
    }

    Display* display_;
    std::chrono::milliseconds keyGap_{0};
    std::vector<KeyCode> scratch_;
};

}  // namespace velra::testing
