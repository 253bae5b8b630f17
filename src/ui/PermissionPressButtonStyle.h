#pragma once
// The press of the permission and confirmation buttons: the label shrinks to 0.985 about its centre,
// easing in and out over 0.1 s when pressed and 0.16 s when released. The continuous capsule is the
// clickable shape; the arrow shows over it.

#include "ui/ScalePressStyle.h"

namespace velra {

struct PermissionPressButtonStyle {
    static ScalePressStyle scalePress() {
        return {0.985, UnitPoint::center(), Animation::easeInOut(0.1), Animation::easeInOut(0.16)};
    }
    StyledButton makeButton(Gtk::Widget& label, std::function<void()> action) const {
        return scalePress().makeButton(label, std::move(action));
    }
};

}  // namespace velra
