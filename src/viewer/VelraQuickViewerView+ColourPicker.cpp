// The colour picker's members of the viewer's model: where the panel floats, what its drags set,
// and the eyedropper's round trip.
#include "viewer/VelraColourPickerGeometry.h"
#include "viewer/VelraQuickViewerView.h"

namespace velra {

// The position is clamped again on every read, so one stored for a larger container still fits a
// smaller one.
Point VelraQuickViewerView::colourPickerCentre(Size container) const {
    const Point base = editorColourPickerPosition.get().value_or(colourPicker::defaultCentre(container));
    return colourPicker::clampedCentre(base, container);
}

// The field's two axes are independent: x sets saturation and y brightness, leaving the hue alone.
void VelraQuickViewerView::setColourFromField(Point location) {
    editor_.editorColourSaturation = colourPicker::saturationAt(location.x);
    editor_.editorColourBrightness = colourPicker::brightnessAt(location.y);
}

void VelraQuickViewerView::setHueFromSlider(double x) { editor_.editorColourHue = colourPicker::hueAt(x); }

void VelraQuickViewerView::setOpacityFromSlider(double x) { editor_.editorColourOpacity = colourPicker::opacityAt(x); }

// `translation` counts from the start of the drag, so the origin is kept from the first call. From
// x 100, translations of 10 and then 25 give 110 and 125, not 135.
void VelraQuickViewerView::moveColourPicker(Size translation, Size container) {
    if (!editorColourPickerDragOrigin) editorColourPickerDragOrigin = colourPickerCentre(container);
    const Point origin = *editorColourPickerDragOrigin;
    editorColourPickerPosition =
        colourPicker::clampedCentre({origin.x + translation.width, origin.y + translation.height}, container);
}

// Without this the next drag would start from the old origin.
void VelraQuickViewerView::endColourPickerMove() { editorColourPickerDragOrigin.reset(); }

void VelraQuickViewerView::startScreenColourSampling() {
    auto sampler = seams.makeScreenColourSampler ? seams.makeScreenColourSampler() : makeScreenColourSampler();
    // Stored before show, so that the callback's reset finds it whenever the answer comes.
    editorColourSampler = sampler;
    if (!sampler) return;
    sampler->show([this](std::optional<VelraSampledColour> colour) { applySampledColour(colour); });
}

// No colour leaves the current one untouched, but the sampler is released either way.
void VelraQuickViewerView::applySampledColour(const std::optional<VelraSampledColour>& colour) {
    if (colour) {
        const HSB hsb = hsbFromRGB(colour->srgb);
        editor_.editorColourHue = hsb.hue;
        editor_.editorColourSaturation = hsb.saturation;
        editor_.editorColourBrightness = hsb.brightness;
        editor_.editorColourOpacity = std::clamp(colour->alpha, 0.0, 1.0);
    }
    editorColourSampler.reset();
}

}  // namespace velra
