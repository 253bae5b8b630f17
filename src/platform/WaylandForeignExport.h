// A window's handle for another program's dialog on compositors that offer only the newer
// xdg-foreign protocol (KWin 5.27): GTK 4.8 exports handles over the older one alone.
#pragma once

#include <gdk/gdk.h>

#include <functional>
#include <memory>
#include <string>

namespace velra::wayland {

// Which way a toplevel's handle can be had on `display`: through the toolkit (the older protocol,
// or not Wayland at all), through ForeignExport, or not at all.
enum class ForeignExportRoad { toolkit, own, none };
ForeignExportRoad foreignExportRoad(GdkDisplay* display);

// One export of a toplevel surface over zxdg_exporter_v2. The handle comes from the compositor a
// moment later, on the main loop; it stays good while this object lives (the compositor forgets
// it once the export is destroyed).
class ForeignExport {
public:
    using Handle = std::function<void(std::string handle)>;
    // Null where the compositor offers no such exporter or `surface` is not a Wayland toplevel.
    // `handle` runs at most once, never after the export is dropped.
    static std::unique_ptr<ForeignExport> start(GdkSurface* surface, Handle handle);
    ~ForeignExport();
    ForeignExport(const ForeignExport&) = delete;
    ForeignExport& operator=(const ForeignExport&) = delete;

    struct State;

private:
    explicit ForeignExport(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace velra::wayland
