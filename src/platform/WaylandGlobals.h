#pragma once
// The compositor's globals as the toolkit's connection sees them, listed with one round trip
// through a queue of our own, so that none of the toolkit's events are dispatched here.

#include <cstdint>
#include <string>
#include <vector>

struct wl_display;
struct wl_event_queue;
struct wl_interface;
struct wl_proxy;
struct wl_registry;

namespace velra::wayland {

class WaylandGlobals {
public:
    explicit WaylandGlobals(wl_display* display);
    ~WaylandGlobals();
    WaylandGlobals(const WaylandGlobals&) = delete;
    WaylandGlobals& operator=(const WaylandGlobals&) = delete;

    // The global's name, 0 where the compositor does not offer the interface.
    std::uint32_t find(const char* interface) const;
    // Bound onto the toolkit's queue, which the main loop dispatches.
    wl_proxy* bind(std::uint32_t name, const wl_interface& interface, std::uint32_t version);

private:
    struct Global {
        std::uint32_t name;
        std::string interface;
    };
    std::vector<Global> globals_;
    wl_event_queue* queue_ = nullptr;
    wl_display* wrapper_ = nullptr;
    wl_registry* registry_ = nullptr;
};

}  // namespace velra::wayland
