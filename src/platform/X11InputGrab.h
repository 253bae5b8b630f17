#pragma once
// A connection to the X server of our own, read in the GLib main loop, that holds the pointer (with
// the crosshair) and, when asked, the keyboard. The capture overlay and the screen colour sampler
// both catch input this way: on a connection apart from the toolkit's, a grab cannot disturb GTK's
// own event handling, and closing it releases everything even if a caller forgets.

#include <functional>

typedef struct _XDisplay Display;

namespace velra::x11 {

class InputGrab {
public:
    InputGrab() = default;
    ~InputGrab();  // releases the grabs, stops reading and closes the connection
    InputGrab(const InputGrab&) = delete;
    InputGrab& operator=(const InputGrab&) = delete;

    // Connects to $DISPLAY on first use. False without an X display.
    bool open();
    Display* display() const { return display_; }
    // The crosshair cursor, made once per connection.
    unsigned long crosshair();

    // Grabs the pointer for `window` (events reported to it, the crosshair shown). False when
    // another client holds the pointer already.
    bool grabPointer(unsigned long window, long eventMask);
    // The same for the keyboard.
    bool grabKeyboard(unsigned long window);
    void ungrab();
    bool holdsPointer() const { return pointer_; }

    // Calls `readable` whenever the connection has something to read, until `unwatch`.
    void watch(std::function<void()> readable);
    void unwatch();

    // Runs the reader now (the main loop's source calls it).
    void dispatchReadable();

private:
    Display* display_ = nullptr;
    unsigned long cursor_ = 0;
    bool pointer_ = false;
    bool keyboard_ = false;
    unsigned source_ = 0;
    std::function<void()> readable_;
};

}  // namespace velra::x11
