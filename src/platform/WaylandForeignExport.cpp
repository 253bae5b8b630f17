#include "platform/WaylandForeignExport.h"

#include <gdk/wayland/gdkwayland.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include <wayland-client.h>

namespace velra::wayland {

namespace {

// zxdg_exporter_v2 and zxdg_exported_v2 (xdg-foreign-unstable-v2), version 1, described by hand.
extern const wl_interface kForeignExportedInterface;
const wl_interface* kForeignNoTypes[] = {nullptr};
const wl_interface* kForeignExportTypes[] = {&kForeignExportedInterface, &wl_surface_interface};
const wl_message kForeignExporterRequests[] = {{"destroy", "", kForeignNoTypes},
                                               {"export_toplevel", "no", kForeignExportTypes}};
const wl_interface kForeignExporterInterface = {"zxdg_exporter_v2", 1, 2, kForeignExporterRequests, 0, nullptr};
const wl_message kForeignExportedRequests[] = {{"destroy", "", kForeignNoTypes}};
const wl_message kForeignExportedEvents[] = {{"handle", "s", kForeignNoTypes}};
const wl_interface kForeignExportedInterface = {"zxdg_exported_v2", 1, 1, kForeignExportedRequests, 1,
                                                kForeignExportedEvents};
constexpr std::uint32_t kForeignDestroy = 0, kForeignExportToplevel = 1;

void foreignHandleArrived(void* data, wl_proxy*, const char* name);
// The listener of zxdg_exported_v2: its one event, "handle".
void (*kForeignExportedListener[])(void) = {reinterpret_cast<void (*)(void)>(&foreignHandleArrived)};

struct ForeignExporters {
    bool older = false;         // zxdg_exporter_v1, which the toolkit speaks
    wl_proxy* newer = nullptr;  // our zxdg_exporter_v2, bound only where the older one is missing
};

// The compositor's exporters, looked up once per connection through a queue of our own, so that
// none of the toolkit's events are dispatched here.
const ForeignExporters& foreignExportersOf(wl_display* display) {
    static wl_display* lookedUpOn = nullptr;
    static ForeignExporters exporters;
    if (lookedUpOn == display) return exporters;
    lookedUpOn = display;
    exporters = {};
    struct Found {
        bool older = false;
        std::uint32_t newer = 0;
    } found;
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    static const wl_registry_listener listener = {
        [](void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t) {
            auto* f = static_cast<Found*>(data);
            if (std::strcmp(interface, "zxdg_exporter_v1") == 0) f->older = true;
            if (std::strcmp(interface, kForeignExporterInterface.name) == 0) f->newer = name;
        },
        [](void*, wl_registry*, std::uint32_t) {},
    };
    wl_registry_add_listener(registry, &listener, &found);
    wl_display_roundtrip_queue(display, queue);
    exporters.older = found.older;
    if (!found.older && found.newer) {
        exporters.newer =
            static_cast<wl_proxy*>(wl_registry_bind(registry, found.newer, &kForeignExporterInterface, 1));
        // The exports made from it hand their events to the toolkit's queue, which the main loop
        // dispatches.
        wl_proxy_set_queue(exporters.newer, nullptr);
    }
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapper);
    wl_event_queue_destroy(queue);
    return exporters;
}

wl_display* foreignDisplayOf(GdkDisplay* display) {
    return display && GDK_IS_WAYLAND_DISPLAY(display) ? gdk_wayland_display_get_wl_display(display) : nullptr;
}

}  // namespace

ForeignExportRoad foreignExportRoad(GdkDisplay* display) {
    wl_display* wl = foreignDisplayOf(display);
    if (!wl) return ForeignExportRoad::toolkit;
    const ForeignExporters& e = foreignExportersOf(wl);
    if (e.older) return ForeignExportRoad::toolkit;
    return e.newer ? ForeignExportRoad::own : ForeignExportRoad::none;
}

struct ForeignExport::State {
    wl_proxy* exported = nullptr;
    Handle handle;
};

namespace {

void foreignHandleArrived(void* data, wl_proxy*, const char* name) {
    auto* state = static_cast<ForeignExport::State*>(data);
    if (auto answer = std::exchange(state->handle, nullptr)) answer(name ? name : "");
}

}  // namespace

ForeignExport::ForeignExport(std::unique_ptr<State> state) : state_(std::move(state)) {}

ForeignExport::~ForeignExport() {
    if (!state_->exported) return;
    wl_proxy_marshal(state_->exported, kForeignDestroy);
    wl_proxy_destroy(state_->exported);
}

std::unique_ptr<ForeignExport> ForeignExport::start(GdkSurface* surface, Handle handle) {
    if (!surface || !GDK_IS_WAYLAND_TOPLEVEL(surface)) return nullptr;
    wl_display* display = foreignDisplayOf(gdk_surface_get_display(surface));
    wl_surface* wl = gdk_wayland_surface_get_wl_surface(surface);
    if (!display || !wl) return nullptr;
    wl_proxy* exporter = foreignExportersOf(display).newer;
    if (!exporter) return nullptr;
    auto state = std::make_unique<State>();
    state->handle = std::move(handle);
    state->exported =
        wl_proxy_marshal_constructor(exporter, kForeignExportToplevel, &kForeignExportedInterface, nullptr, wl);
    if (!state->exported) return nullptr;
    // The state does not move while the proxy lives: the destructor destroys the proxy first.
    wl_proxy_add_listener(state->exported, kForeignExportedListener, state.get());
    // Sent now: the main loop may not flush before the handle is awaited.
    wl_display_flush(display);
    return std::unique_ptr<ForeignExport>(new ForeignExport(std::move(state)));
}

}  // namespace velra::wayland
