/*
 * Assembles a managed button from label, press style and click action, then lays an arrow cursor
 * region over it.
 */
#include "ui/StyledButton.h"

#include "ui/PressStyledButton.h"

namespace velra {

StyledButton makeStyledButton(Gtk::Widget& styledLabel, std::optional<VelraShape> contentShape,
                              std::function<void()> action, std::function<void(bool pressed)> onPressedChanged) {
    auto* button = Gtk::make_managed<ContentShapeButton>(std::move(contentShape));
    button->setLabel(styledLabel);
    adoptPressStyle(*button, std::move(onPressedChanged));
    // An empty std::function would throw std::bad_function_call on a click, so it is never
    // connected.
    if (action) button->signal_clicked().connect(std::move(action));
    return {button, &macCursorModifier(*button, Cursor::arrow())};
}

}  // namespace velra
