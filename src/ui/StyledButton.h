#pragma once
// A button made by one of the kit's styles, with the arrow laid over it: place `region` where the
// button goes; `button` is the control (clicks, focus). To disable it, make the region insensitive:
// the button goes with it, and the arrow region stops counting.
//
//   auto styled = ScaleOnlyBounceButtonStyle{0.94, UnitPoint::center(), 0.42, 0.56}.makeButton(*label, back);
//   bar.append(*styled.region);

#include <functional>
#include <optional>

#include "ui/ContentShapeButton.h"
#include "ui/MacCursorRegionView.h"

namespace velra {

struct StyledButton {
    ContentShapeButton* button = nullptr;
    MacCursorRegionView* region = nullptr;
};

// A new managed button showing `styledLabel` (already drawn by its style), answering clicks with
// `action`, taking the pointer inside `contentShape` only, under an arrow cursor region of no
// priority. `onPressedChanged` hears the button's presses.
StyledButton makeStyledButton(Gtk::Widget& styledLabel, std::optional<VelraShape> contentShape,
                              std::function<void()> action, std::function<void(bool pressed)> onPressedChanged);

}  // namespace velra
