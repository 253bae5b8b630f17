#pragma once
// The eyedropper on X11: on a connection of its own (the capture overlay's grab), the pointer is
// grabbed on the root with the crosshair and the keyboard with it; a small loupe window follows the
// pointer, magnifying the pixels around it; a click reads the pixel under the pointer, Escape
// cancels. A grab another client holds, or no X display, completes with none. Screen pixels count
// as sRGB at alpha 1.

#include <memory>
#include <optional>

#include "platform/VelraScreenColourSampler.h"
#include "platform/X11InputGrab.h"

namespace velra::x11 {

class X11ScreenCaptureBackend;

class ScreenColourSampler final : public VelraScreenColourSampler {
public:
    // The loupe: kLoupeCells × kLoupeCells screen pixels, each drawn kLoupeCell pixels wide, kept
    // kLoupeGap pixels right of and below the pointer (left or above near the screen's edges).
    static constexpr int kLoupeCells = 11;
    static constexpr int kLoupeCell = 10;
    static constexpr int kLoupeGap = 24;

    ScreenColourSampler();
    ~ScreenColourSampler() override;

    void show(SelectionHandler handler) override;

    bool isSampling() const { return grab_.holdsPointer(); }
    unsigned long loupeWindow() const { return loupe_; }

    // Runs the completion posted to the main loop now (tests).
    void completeNow();

private:
    void processEvents();
    void finish(std::optional<VelraSampledColour> colour);
    void placeLoupe(int x, int y);
    void drawLoupe();
    std::optional<VelraSampledColour> colourAt(int x, int y);
    void destroyLoupe();

    InputGrab grab_;
    std::unique_ptr<X11ScreenCaptureBackend> screen_;
    SelectionHandler handler_;
    std::optional<VelraSampledColour> result_;
    unsigned long loupe_ = 0;
    void* gc_ = nullptr;
    int pointerX_ = 0, pointerY_ = 0;
    unsigned idle_ = 0;
};

}  // namespace velra::x11
