#pragma once
// The colour picker's eyedropper: samples one colour anywhere on the screen. The picker's model
// holds the running sampler (`editorColourSampler`) until it completes; src/platform provides the
// desktop's sampler, tests their own.

#include <functional>
#include <memory>
#include <optional>

#include "core/ColourSpace.h"

namespace velra {

// A colour read from the screen: sRGB components and alpha, 0...1.
struct VelraSampledColour {
    RGB srgb;
    double alpha = 1;
};

class VelraScreenColourSampler {
public:
    // The sampled colour, or none when the user cancelled or the screen could not be sampled.
    using SelectionHandler = std::function<void(std::optional<VelraSampledColour>)>;

    virtual ~VelraScreenColourSampler() = default;
    // Shows the loupe until the user clicks a point of the screen or cancels. The handler runs once,
    // later, from the main loop (never inside this call), and may release the sampler.
    virtual void show(SelectionHandler handler) = 0;
};

// The desktop's sampler (X11).
std::shared_ptr<VelraScreenColourSampler> makeScreenColourSampler();

}  // namespace velra
