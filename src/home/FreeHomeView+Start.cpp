// The Start/Stop button's action.
//
// The start operation itself (sizes, draft session, surfaces, capture tracking)
// is built with its own work; until it lands the button only ends editing and,
// for a Figma prototype without a usable design size, shows where the size
// goes.

#include "home/FreeHomeView.h"

namespace velra {

void FreeHomeView::startButtonAction() {
    focusedInput = std::nullopt;
    if (selectedFigmaPrototype.get() && !isDesignSizeUsable()) showDesignSizeGuidance();
}

}  // namespace velra
