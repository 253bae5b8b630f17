#pragma once
// The third tutorial step: an arrow up at the grab bar, how to move the window, "Okay", and the
// "Do not show instructions again" check box.

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>

#include "ui/RendererCache.h"

namespace velra {

class PresentationSessionController;

class PresentationMoveTutorial : public Gtk::Box {
public:
    static constexpr const char* kMoveText = "Hold and drag here to move\nthe window wherever you\nwant to.";

    explicit PresentationMoveTutorial(PresentationSessionController& controller);
    ~PresentationMoveTutorial() override;

    // The check box's button (tests press it).
    Gtk::Widget& suppressToggle() { return *toggle_; }

private:
    void drawCheckBox(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);

    PresentationSessionController& controller_;
    CairoDrawingArea checkBox_;
    Gtk::Widget* toggle_ = nullptr;
    sigc::connection suppressConnection_;
};

}  // namespace velra
