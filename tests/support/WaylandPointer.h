/*
 * Connects to the compositor as a Wayland client of its own and turns moves, clicks, drags and
 * wheel notches into virtual-pointer requests. The constructor collects a seat and the pointer
 * manager from the registry, then creates the pointer on that seat. The input methods send on that
 * one proxy and close each group of events with a frame. They use the proxy unchecked, so a caller
 * asks ok() first. They sleep between steps but never wait for the application to react.
 */
#pragma once
// A pointer of the test's own on a wlroots compositor (sway): a client of the compositor that
// makes a virtual pointer (wlr-virtual-pointer-unstable-v1) and moves, clicks and scrolls it as a
// mouse would, so the application under test receives real pointer events. The protocol's two
// interfaces are declared here by hand (they are not in wayland-protocols).

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace velra::testing {

namespace wlr_virtual_pointer {

// libwayland looks up one type slot per argument, null for plain numbers. Five slots cover the
// longest signature that uses them, motion_absolute's "uuuuu".
inline const wl_interface* nullTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
// A row's position is the request's opcode on the wire, so order and signatures must match the
// protocol: u is unsigned, i signed, f fixed point.
inline const wl_message pointerRequests[] = {
    {"motion", "uff", nullTypes},         {"motion_absolute", "uuuuu", nullTypes}, {"button", "uuu", nullTypes},
    {"axis", "uuf", nullTypes},           {"frame", "", nullTypes},                {"axis_source", "u", nullTypes},
    {"axis_stop", "uu", nullTypes},       {"axis_discrete", "uufi", nullTypes},    {"destroy", "", nullTypes},
};
inline const wl_interface pointerInterface = {"zwlr_virtual_pointer_v1", 2, 9, pointerRequests, 0, nullptr};
// Two requests share this array: slots 0 and 1 are the seat and new pointer of the first, slots 2
// to 4 the seat, output and new pointer of the one that starts at + 2.
inline const wl_interface* managerTypes[] = {&wl_seat_interface, &pointerInterface, &wl_seat_interface,
                                             &wl_output_interface, &pointerInterface};
inline const wl_message managerRequests[] = {
    {"create_virtual_pointer", "?on", managerTypes + 0},
    {"destroy", "", nullTypes},
    {"create_virtual_pointer_with_output", "2?o?on", managerTypes + 2},
};
inline const wl_interface managerInterface = {"zwlr_virtual_pointer_manager_v1", 2, 3, managerRequests, 0, nullptr};

// Indexes into pointerRequests: button is 2 because motion and motion_absolute precede it.
enum Request : std::uint32_t { motionAbsolute = 1, button = 2, axis = 3, frame = 4, axisSource = 5, axisDiscrete = 7, destroy = 8 };

}  // namespace wlr_virtual_pointer

class WaylandPointer {
public:
    // Connects to $WAYLAND_DISPLAY (or `display`); the layout is the output's size in pixels.
    explicit WaylandPointer(const char* display = nullptr, int layoutWidth = 1920, int layoutHeight = 1080)
        : width_(layoutWidth), height_(layoutHeight) {
        display_ = wl_display_connect(display);
        if (!display_) return;
        registry_ = wl_display_get_registry(display_);
        // Static because libwayland keeps the listener's address instead of copying it.
        static const wl_registry_listener listener = {onGlobal, [](void*, wl_registry*, std::uint32_t) {}};
        wl_registry_add_listener(registry_, &listener, this);
        // onGlobal runs inside this roundtrip, so the seat and manager are known, or known to be
        // absent, when it returns.
        wl_display_roundtrip(display_);
        if (!manager_ || !seat_) return;
        // Opcode 0 is create_virtual_pointer; the null stands in for the new object's id, which
        // libwayland fills in.
        pointer_ = reinterpret_cast<wl_proxy*>(wl_proxy_marshal_constructor(
            reinterpret_cast<wl_proxy*>(manager_), 0, &wlr_virtual_pointer::pointerInterface, seat_, nullptr));
        // Once this returns the compositor has handled the creation, so the first move has a
        // device to act on.
        wl_display_roundtrip(display_);
    }
    ~WaylandPointer() {
        if (pointer_) {
            wl_proxy_marshal(pointer_, wlr_virtual_pointer::destroy);
            wl_proxy_destroy(pointer_);
        }
        if (manager_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager_));
        if (seat_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(seat_));
        if (registry_) wl_registry_destroy(registry_);
        if (display_) {
            // Delivers the destroy request before the connection closes.
            wl_display_roundtrip(display_);
            wl_display_disconnect(display_);
        }
    }
    // A copy would destroy the same proxies and disconnect the same display a second time.
    WaylandPointer(const WaylandPointer&) = delete;
    WaylandPointer& operator=(const WaylandPointer&) = delete;

    bool ok() const { return pointer_ != nullptr; }

    void moveTo(int x, int y) {
        // The position travels with the layout's size as its extent: x = 960 of 1920 is the
        // middle. Both are sent unsigned, so coordinates must not be negative. The casts matter,
        // as the variadic call reads its arguments by signature.
        wl_proxy_marshal(pointer_, wlr_virtual_pointer::motionAbsolute, now(), std::uint32_t(x), std::uint32_t(y),
                         std::uint32_t(width_), std::uint32_t(height_));
        frame();
    }
    void button(bool down, std::uint32_t code = BTN_LEFT) {
        wl_proxy_marshal(pointer_, wlr_virtual_pointer::button, now(), code, std::uint32_t(down ? 1 : 0));
        frame();
    }
    void click(std::uint32_t code = BTN_LEFT) {
        button(true, code);
        pause(0.05);
        button(false, code);
    }
    // `steps` notches of the wheel, down for positive steps.
    void scroll(int steps) {
        for (int i = 0; i < std::abs(steps); ++i) {
            const int sign = steps > 0 ? 1 : -1;
            wl_proxy_marshal(pointer_, wlr_virtual_pointer::axisSource, std::uint32_t(WL_POINTER_AXIS_SOURCE_WHEEL));
            // One notch carries a distance of 15 and a discrete step of 1, both signed: scroll(-2)
            // sends -15 and -1 twice, each in its own frame.
            wl_proxy_marshal(pointer_, wlr_virtual_pointer::axisDiscrete, now(),
                             std::uint32_t(WL_POINTER_AXIS_VERTICAL_SCROLL), wl_fixed_from_int(15 * sign), sign);
            frame();
            pause(0.03);
        }
    }
    // A press at `from`, a move in a few steps and a release at `to`.
    void drag(int fromX, int fromY, int toX, int toY) {
        moveTo(fromX, fromY);
        pause(0.1);
        button(true);
        pause(0.1);
        for (int i = 1; i <= 5; ++i) {
            // Multiplying before dividing makes the last step land exactly on the target: from 100
            // to 203 gives 120, 141, 161, 182, 203.
            moveTo(fromX + (toX - fromX) * i / 5, fromY + (toY - fromY) * i / 5);
            pause(0.05);
        }
        pause(0.1);
        button(false);
    }

    static void pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

private:
    static void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version) {
        auto* self = static_cast<WaylandPointer*>(data);
        // The first seat announced is kept; later ones are ignored.
        if (std::strcmp(interface, "wl_seat") == 0 && !self->seat_)
            self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        else if (std::strcmp(interface, wlr_virtual_pointer::managerInterface.name) == 0)
            self->manager_ = wl_registry_bind(registry, name, &wlr_virtual_pointer::managerInterface,
                                              std::min<std::uint32_t>(version, 1));
    }
    void frame() {
        // The compositor treats the events since the last frame as one; the flush then sends them,
        // which would otherwise sit in the client's buffer.
        wl_proxy_marshal(pointer_, wlr_virtual_pointer::frame);
        wl_display_flush(display_);
    }
    static std::uint32_t now() {
        using namespace std::chrono;
        // Cut to the protocol's 32 bits, so it wraps after about 49 days; the starting point is
        // arbitrary.
        return std::uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }

    int width_, height_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    void* manager_ = nullptr;
    wl_proxy* pointer_ = nullptr;
};

}  // namespace velra::testing
