/*
 * Takes a one-time snapshot of the compositor's globals in the constructor, which blocks for the
 * round trip; lookups then search that list, and a name found there can be bound.
 */
#include "platform/WaylandGlobals.h"

#include <wayland-client.h>

namespace velra::wayland {

WaylandGlobals::WaylandGlobals(wl_display* display) {
    queue_ = wl_display_create_queue(display);
    wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    // The registry inherits this queue at creation, so its events never land on the default queue.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper_), queue_);
    registry_ = wl_display_get_registry(wrapper_);
    static const wl_registry_listener listener = {
        [](void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t) {
            static_cast<std::vector<Global>*>(data)->push_back({name, interface});
        },
        [](void*, wl_registry*, std::uint32_t) {},
    };
    wl_registry_add_listener(registry_, &listener, &globals_);
    wl_display_roundtrip_queue(display, queue_);
}

WaylandGlobals::~WaylandGlobals() {
    wl_registry_destroy(registry_);
    wl_proxy_wrapper_destroy(wrapper_);
    // Last, since the registry and wrapper are attached to it.
    wl_event_queue_destroy(queue_);
}

std::uint32_t WaylandGlobals::find(const char* interface) const {
    for (const auto& global : globals_)
        if (global.interface == interface) return global.name;
    return 0;
}

wl_proxy* WaylandGlobals::bind(std::uint32_t name, const wl_interface& interface, std::uint32_t version) {
    auto* proxy = static_cast<wl_proxy*>(wl_registry_bind(registry_, name, &interface, version));
    // The new proxy inherited the registry's private queue; null moves it to the display's default
    // queue, so it can outlive this object.
    wl_proxy_set_queue(proxy, nullptr);
    return proxy;
}

}  // namespace velra::wayland
