#include "platform/WaylandForeignExport.h"

#include <gdk/wayland/gdkwayland.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include <wayland-client.h>

#include "platform/WaylandGlobals.h"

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

// The compositor's exporters, looked up once per connection.
const ForeignExporters& foreignExportersOf(wl_display* display) {
    static wl_display* lookedUpOn = nullptr;
    static ForeignExporters exporters;
    if (lookedUpOn == display) return exporters;
    lookedUpOn = display;
    exporters = {};
    WaylandGlobals globals(display);
    exporters.older = globals.find("zxdg_exporter_v1") != 0;
    if (const std::uint32_t newer = globals.find(kForeignExporterInterface.name); !exporters.older && newer)
        // The exports made from it hand their events to the toolkit's queue.
        exporters.newer = globals.bind(newer, kForeignExporterInterface, 1);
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
