#include "platform/WaylandScreenColourSampler.h"

#include "platform/PortalClient.h"

namespace velra::wayland {

ScreenColourSampler::ScreenColourSampler() = default;
ScreenColourSampler::~ScreenColourSampler() = default;

void ScreenColourSampler::show(SelectionHandler handler) {
    // The portal always answers on a later turn, so the handler never runs inside this call.
    request_ = portal::pickColor([handler = std::move(handler)](std::optional<RGB> colour) {
        if (!colour) {
            handler(std::nullopt);
            return;
        }
        handler(VelraSampledColour{*colour, 1});
    });
}

}  // namespace velra::wayland
