#pragma once
// The eyedropper on Wayland: a client may not read the screen there, so the desktop's own colour
// picker answers through the Screenshot portal (PickColor). A desktop without one, or a cancelled
// pick, completes with none.

#include <memory>

#include "platform/VelraScreenColourSampler.h"

namespace velra::portal {
class Request;
}

namespace velra::wayland {

class ScreenColourSampler final : public VelraScreenColourSampler {
public:
    ScreenColourSampler();
    ~ScreenColourSampler() override;
    void show(SelectionHandler handler) override;

private:
    std::unique_ptr<portal::Request> request_;
};

}  // namespace velra::wayland
