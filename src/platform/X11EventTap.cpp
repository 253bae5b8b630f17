#include "platform/X11EventTap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XKBstr.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>
#include <glib-unix.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/X11ErrorTrap.h"
#include "platform/X11ScreenCapture.h"

namespace velra::x11 {

// The codes the tracker logs when the system stops a tap, as its other platform reports them.
inline constexpr std::uint32_t kTapDisabledByTimeout = 0xFFFFFFFE;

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
    control_ = XOpenDisplay(name);
    data_ = XOpenDisplay(name);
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
    source_ = g_unix_fd_add(ConnectionNumber(data_), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                            &X11EventTapAccess::onData, this);
    return true;
}

void X11EventTap::stop() {
    if (source_) g_source_remove(source_);
    source_ = 0;
    stopping_ = true;
    if (control_ && context_) {
        XRecordDisableContext(control_, context_);
        XRecordFreeContext(control_, context_);
        XSync(control_, False);
    }
    context_ = 0;
    // The context has ended, so the data connection's last reply has been sent and closing it
    // (which waits for the server) cannot hang.
    if (data_) XCloseDisplay(data_);
    data_ = nullptr;
    if (control_) XCloseDisplay(control_);
    control_ = nullptr;
    queued_.clear();
    stopping_ = false;
}

void X11EventTap::enable() {
    if (isEnabled()) return;
    stop();
    start();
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
    const unsigned modifiers = state & 0xFF;
    const ::Window root = DefaultRootWindow(control_);
    ErrorTrap trap(control_);
    XGrabKey(control_, static_cast<int>(keycode), modifiers, root, False, GrabModeAsync, GrabModeAsync);
    if (trap.failed()) return true;
    XUngrabKey(control_, static_cast<int>(keycode), modifiers, root);
    return false;
}

bool X11EventTap::processData(bool hangUp) {
    if (!data_) return false;
    auto alive = alive_;
    if (hangUp) {
        // Xlib would end the process on a broken connection: leave it untouched and report the
        // tap as stopped; enable() makes new connections.
        data_ = nullptr;
        source_ = 0;
        TapEvent e;
        e.kind = TapEvent::Kind::disabledBySystem;
        e.systemType = kTapDisabledByTimeout;
        callback_(e);
        return false;
    }
    const unsigned source = source_;
    XRecordProcessReplies(data_);
    std::vector<TapEvent> events;
    events.swap(queued_);
    for (const auto& e : events) {
        if (e.kind == TapEvent::Kind::disabledBySystem) {
            // The context ended without us: drop the connections so enable() can start over.
            stop();
        }
        callback_(e);
        if (!*alive) return false;
    }
    // The callback may have restarted the tap with a source of its own.
    return source_ == source && source_ != 0;
}

}  // namespace velra::x11

namespace velra {

EventTapFactory systemEventTapFactory() {
    return [](EventTap::Callback callback) -> std::unique_ptr<EventTap> {
        return x11::X11EventTap::create(std::move(callback), x11::desktopPointScale());
    };
}

}  // namespace velra
