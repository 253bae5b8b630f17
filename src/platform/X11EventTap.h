#pragma once
// The listen-only event tap on X11: a RECORD context over every client's core device events
// (keys and buttons), enabled asynchronously on a data connection of its own whose socket the
// GLib main loop watches. Nothing is grabbed or changed: every event reaches its window as usual.
// A tap whose context or connection ends reports itself disabled with both connections closed; a
// server that has gone is never called again, and its loss never ends the process.

#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/EventTap.h"
#include "platform/EventTapDecoder.h"

typedef struct _XDisplay Display;

namespace velra::x11 {

class X11EventTap final : public EventTap {
public:
    // Null when the display cannot be opened or RECORD refuses the context.
    static std::unique_ptr<X11EventTap> create(Callback callback, double pointScale);
    // The RECORD context listening now (0 while stopped), for tests that end it from outside.
    unsigned long recordContext() const { return context_; }
    ~X11EventTap() override;

    bool isEnabled() const override { return source_ != 0; }
    bool enable() override;
    void processPendingEvents() override;

    // Keycodes of the chord keys on this display: by the key's place on the keyboard (XKB names
    // AE03, AE04, AE05, ESC, PRSC), else by its unshifted symbol.
    static std::unordered_map<unsigned, TapKey> chordKeys(Display* display);

    // Handles what arrived on the data connection (the main loop calls it when it is readable).
    // False when this source is done: the connection broke or the tap started over.
    bool processData(bool hangUp);

private:
    X11EventTap(Callback callback, double pointScale);
    bool start();
    void stop();
    void record(int category, const unsigned char* data, unsigned long length);
    bool boundByAnotherClient(unsigned keycode, unsigned state);

    Callback callback_;
    double scale_;
    Display* control_ = nullptr;
    Display* data_ = nullptr;
    unsigned long context_ = 0;
    unsigned source_ = 0;
    bool stopping_ = false;
    std::unique_ptr<EventTapDecoder> decoder_;
    std::vector<TapEvent> queued_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    friend struct X11EventTapAccess;
};

}  // namespace velra::x11
