#include "platform/X11EventTap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XKBstr.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>
#include <glib-unix.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/X11ErrorTrap.h"
#include "platform/X11ScreenCapture.h"

// Last: the display's private flags (the broken-connection mark), and macros that clash with the
// standard library.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace velra::x11 {

// The codes the tracker logs when the system stops a tap, as its other platform reports them.
inline constexpr std::uint32_t kTapDisabledByTimeout = 0xFFFFFFFE;

namespace {

// Xlib's default I/O error handling ends the process, and the toolkit's does as well. While the
// tap talks to the server these return instead: the connection is then marked broken, every later
// call on it does nothing, and the tap reports itself stopped.
int survivingIOError(Display*) { return 0; }
void survivingIOErrorExit(Display*, void*) {}

class IOErrorGuard {
public:
    IOErrorGuard() : previous_(XSetIOErrorHandler(&survivingIOError)) {}
    ~IOErrorGuard() { XSetIOErrorHandler(previous_); }
    IOErrorGuard(const IOErrorGuard&) = delete;
    IOErrorGuard& operator=(const IOErrorGuard&) = delete;

private:
    XIOErrorHandler previous_;
};

Display* openConnection(const char* name) {
    Display* display = XOpenDisplay(name);
    if (display) XSetIOErrorExitHandler(display, &survivingIOErrorExit, nullptr);
    return display;
}

// Whether the server has gone from this connection (it hung up, or Xlib already found it broken).
// Looks at the socket only, so it never waits and never calls into a dead connection.
bool connectionLost(Display* display) {
    if (display->flags & XlibDisplayIOError) return true;
    pollfd p{ConnectionNumber(display), POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) != 0;
}

// Closes a connection; one the server has gone from is freed without another word to it.
void closeConnection(Display*& display) {
    if (!display) return;
    if (connectionLost(display)) display->flags = display->flags | XlibDisplayIOError;
    XCloseDisplay(display);
    display = nullptr;
}

}  // namespace

struct X11EventTapAccess {
    static void onRecord(XPointer closure, XRecordInterceptData* data) {
        auto* tap = reinterpret_cast<X11EventTap*>(closure);
        tap->record(data->category, data->data, data->data_len);
        XRecordFreeData(data);
    }
    static gboolean onData(gint, GIOCondition condition, gpointer self) {
        auto* tap = static_cast<X11EventTap*>(self);
        return tap->processData((condition & (G_IO_HUP | G_IO_ERR)) != 0) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }
};

std::unique_ptr<X11EventTap> X11EventTap::create(Callback callback, double pointScale) {
    std::unique_ptr<X11EventTap> tap(new X11EventTap(std::move(callback), pointScale));
    if (!tap->start()) return nullptr;
    return tap;
}

X11EventTap::X11EventTap(Callback callback, double pointScale)
    : callback_(std::move(callback)), scale_(pointScale < 1 ? 1 : pointScale) {}

X11EventTap::~X11EventTap() {
    *alive_ = false;
    stop();
}

std::unordered_map<unsigned, TapKey> X11EventTap::chordKeys(Display* display) {
    std::unordered_map<unsigned, TapKey> keys;
    int minKeycode = 0, maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    XkbDescPtr xkb = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (xkb && XkbGetNames(display, XkbKeyNamesMask, xkb) != Success) {
        XkbFreeKeyboard(xkb, 0, True);
        xkb = nullptr;
    }
    for (int kc = minKeycode; kc <= maxKeycode; ++kc) {
        TapKey key = TapKey::other;
        if (xkb && xkb->names && xkb->names->keys && kc <= xkb->max_key_code) {
            const std::string_view name(xkb->names->keys[kc].name,
                                        strnlen(xkb->names->keys[kc].name, XkbKeyNameLength));
            if (name == "AE03")
                key = TapKey::digit3;
            else if (name == "AE04")
                key = TapKey::digit4;
            else if (name == "AE05")
                key = TapKey::digit5;
            else if (name == "ESC")
                key = TapKey::escape;
            else if (name == "PRSC")
                key = TapKey::print;
        }
        if (key == TapKey::other) {
            switch (XkbKeycodeToKeysym(display, static_cast<KeyCode>(kc), 0, 0)) {
                case XK_3: key = TapKey::digit3; break;
                case XK_4: key = TapKey::digit4; break;
                case XK_5: key = TapKey::digit5; break;
                case XK_Escape: key = TapKey::escape; break;
                case XK_Print: key = TapKey::print; break;
                default: break;
            }
        }
        if (key != TapKey::other) keys[static_cast<unsigned>(kc)] = key;
    }
    if (xkb) XkbFreeKeyboard(xkb, 0, True);
    return keys;
}

bool X11EventTap::start() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return false;
    IOErrorGuard guard;
    control_ = openConnection(name);
    data_ = openConnection(name);
    int major = 0, minor = 0;
    if (!control_ || !data_ || !XRecordQueryVersion(control_, &major, &minor)) {
        stop();
        return false;
    }
    XRecordRange* range = XRecordAllocRange();
    if (!range) {
        stop();
        return false;
    }
    range->device_events.first = KeyPress;
    range->device_events.last = ButtonRelease;
    XRecordClientSpec clients = XRecordAllClients;
    {
        ErrorTrap trap(control_);
        context_ = XRecordCreateContext(control_, 0, &clients, 1, &range, 1);
        if (trap.failed()) context_ = 0;
    }
    XFree(range);
    if (!context_) {
        stop();
        return false;
    }
    decoder_ = std::make_unique<EventTapDecoder>(chordKeys(control_), scale_);
    if (!XRecordEnableContextAsync(data_, context_, &X11EventTapAccess::onRecord, reinterpret_cast<XPointer>(this))) {
        stop();
        return false;
    }
    XFlush(data_);
    if (connectionLost(control_) || connectionLost(data_)) {
        stop();
        return false;
    }
    source_ = g_unix_fd_add(ConnectionNumber(data_), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                            &X11EventTapAccess::onData, this);
    return true;
}

void X11EventTap::stop() {
    if (source_) g_source_remove(source_);
    source_ = 0;
    stopping_ = true;
    IOErrorGuard guard;
    if (control_ && context_ && !connectionLost(control_)) {
        // Someone else may have freed the context already; that is no error of ours.
        ErrorTrap trap(control_);
        XRecordDisableContext(control_, context_);
        XRecordFreeContext(control_, context_);
    }
    context_ = 0;
    // The context has ended (or its owner connection went, which ends it), so the data
    // connection's last reply has been sent and closing it, which waits for the server, cannot hang.
    closeConnection(data_);
    closeConnection(control_);
    queued_.clear();
    stopping_ = false;
}

bool X11EventTap::enable() {
    if (isEnabled()) return true;
    stop();
    return start();
}

void X11EventTap::record(int category, const unsigned char* data, unsigned long length) {
    if (stopping_) return;
    if (category == XRecordEndOfData) {
        TapEvent e;
        e.kind = TapEvent::Kind::disabledBySystem;
        e.systemType = kTapDisabledByTimeout;
        queued_.push_back(e);
        return;
    }
    if (category != XRecordFromServer || !data || length * 4 < sizeof(xEvent)) return;
    const auto* event = reinterpret_cast<const xEvent*>(data);
    RawInputEvent raw;
    raw.type = event->u.u.type & 0x7F;
    raw.detail = event->u.u.detail;
    raw.state = event->u.keyButtonPointer.state;
    raw.rootX = event->u.keyButtonPointer.rootX;
    raw.rootY = event->u.keyButtonPointer.rootY;
    raw.time = event->u.keyButtonPointer.time;
    auto decoded = decoder_->decode(raw);
    if (!decoded) return;
    if (decoded->kind == TapEvent::Kind::keyDown && !decoded->isAutorepeat) {
        const ChordAction action = chordActionFor(decoded->key, decoded->modifiers);
        if (action == ChordAction::armSelection || action == ChordAction::armWindow)
            decoded->boundByDesktop = boundByAnotherClient(raw.detail, raw.state);
    }
    queued_.push_back(*decoded);
}

bool X11EventTap::boundByAnotherClient(unsigned keycode, unsigned state) {
    // A passive grab of ours on the same chord fails with BadAccess when another client (the
    // desktop's shortcut handler) holds one.
    if (!control_ || connectionLost(control_)) return false;
    const unsigned modifiers = state & 0xFF;
    const ::Window root = DefaultRootWindow(control_);
    ErrorTrap trap(control_);
    XGrabKey(control_, static_cast<int>(keycode), modifiers, root, False, GrabModeAsync, GrabModeAsync);
    if (trap.failed()) return true;
    XUngrabKey(control_, static_cast<int>(keycode), modifiers, root);
    return false;
}

void X11EventTap::processPendingEvents() {
    // Read until nothing more has arrived: handling a chord takes a capture, and events sent
    // meanwhile are handled as well.
    for (int round = 0; round < 64 && data_ && source_; ++round) {
        pollfd p{ConnectionNumber(data_), POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
        const unsigned source = source_;
        if (!processData(false)) {
            // Outside the loop's dispatch nobody removes the finished source for us.
            if (g_main_context_find_source_by_id(nullptr, source)) g_source_remove(source);
            return;
        }
    }
}

bool X11EventTap::processData(bool hangUp) {
    if (!data_) return false;
    auto alive = alive_;
    // The receiver may end this tap from inside the call: the callback must outlive it.
    const Callback callback = callback_;
    const unsigned source = source_;
    std::vector<TapEvent> events;
    {
        IOErrorGuard guard;
        if (!hangUp && !connectionLost(data_)) {
            XRecordProcessReplies(data_);
            events.swap(queued_);
        }
        if (hangUp || connectionLost(data_)) {
            // The data connection is gone (the server went, or someone ended it): both connections
            // are closed without another word to a dead one, and the tap reports itself stopped;
            // enable() starts over on new ones. This source ends with our return value.
            source_ = 0;
            stop();
            events.clear();
            TapEvent e;
            e.kind = TapEvent::Kind::disabledBySystem;
            e.systemType = kTapDisabledByTimeout;
            events.push_back(e);
        }
    }
    for (const auto& e : events) {
        if (e.kind == TapEvent::Kind::disabledBySystem && source_ == source && source_ != 0) {
            // The context ended without us: drop the connections so enable() can start over.
            stop();
        }
        callback(e);
        if (!*alive) return false;
    }
    // The callback may have restarted the tap with a source of its own.
    return source_ == source && source_ != 0;
}

}  // namespace velra::x11
