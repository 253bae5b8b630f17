#pragma once
// The option page's wide white button: "Start playing" with its play icon while no presentation
// runs, "Stop playing" with its stop icon while one does, black on a white capsule of 400 × 60. Its
// action is the home's startButtonAction; the label follows the controller as soon as it publishes,
// also when the presentation window ends the presentation itself.

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "home/FreeHomeView.h"
#include "ui/StateBindings.h"
#include "ui/StyledButton.h"

namespace velra {

class FreeHomeStartButton : public Gtk::Box {
public:
    static constexpr int width = 400;
    static constexpr int height = 60;

    explicit FreeHomeStartButton(FreeHomeView& home);

    ContentShapeButton& button() { return *button_.button; }
    std::string title() const { return title_->get_text(); }

private:
    void refresh();

    FreeHomeView& home_;
    StyledButton button_;
    Gtk::Box* iconSlot_ = nullptr;
    Gtk::Label* title_ = nullptr;
    StateBindings bindings_;
};

}  // namespace velra
