#pragma once
// The style that leaves the label as it is: pressed or not, no change of opacity, scale or colour
// (the theme's pressed look is gone too). The button takes clicks over its whole rectangle; the
// arrow shows over it.

#include <functional>

#include "ui/StyledButton.h"

namespace velra {

struct VelraNoFadeButtonStyle {
    StyledButton makeButton(Gtk::Widget& label, std::function<void()> action) const {
        return makeStyledButton(label, std::nullopt, std::move(action), {});
    }
};

}  // namespace velra
