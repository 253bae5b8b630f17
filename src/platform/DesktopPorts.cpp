// The desktop's implementations of the capture and sampling ports: the desktop portals where Velra
// runs as a native Wayland client, X11 everywhere else. Chosen when first asked for, after the
// toolkit has opened its display.

#include "platform/EventTap.h"
#include "platform/ScreenCapture.h"
#include "platform/VelraScreenColourSampler.h"
#include "platform/WaylandEventTap.h"
#include "platform/WaylandScreenCapture.h"
#include "platform/WaylandScreenColourSampler.h"
#include "platform/WaylandSession.h"
#include "platform/X11EventTap.h"
#include "platform/X11ScreenCapture.h"
#include "platform/X11ScreenColourSampler.h"

namespace velra {

std::shared_ptr<ScreenCaptureBackend> systemScreenCaptureBackend() {
    static std::shared_ptr<ScreenCaptureBackend> backend =
        wayland::runsOnWayland() ? std::shared_ptr<ScreenCaptureBackend>(
                                       std::make_shared<wayland::WaylandScreenCaptureBackend>())
                                 : std::make_shared<x11::X11ScreenCaptureBackend>();
    return backend;
}

EventTapFactory systemEventTapFactory() {
    return [](EventTap::Callback callback) -> std::unique_ptr<EventTap> {
        if (wayland::runsOnWayland()) return wayland::WaylandEventTap::create(std::move(callback));
        return x11::X11EventTap::create(std::move(callback), x11::desktopPointScale());
    };
}

std::shared_ptr<VelraScreenColourSampler> makeScreenColourSampler() {
    if (wayland::runsOnWayland()) return std::make_shared<wayland::ScreenColourSampler>();
    return std::make_shared<x11::ScreenColourSampler>();
}

}  // namespace velra
