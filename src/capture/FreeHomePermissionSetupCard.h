#pragma once
// The home's permission card, 420 × 158 on black below the top block while the set-up is not
// complete: the white button (the turning mark, "Finish setting up Velra" or "Restart Velra", the
// two-segment ring) that opens the set-up, and two lines of explanation. The button and the lines
// come in one after another as the permission section is revealed.

#include <gtkmm/label.h>

#include "capture/CaptureModel.h"
#include "ui/BackgroundBin.h"
#include "ui/EffectBin.h"
#include "ui/StateBindings.h"
#include "ui/StyledButton.h"

namespace velra {

class PermissionSetupProgressRing;

class FreeHomePermissionSetupCard : public BackgroundBin {
public:
    static constexpr double width = 420;
    static constexpr double height = 158;

    explicit FreeHomePermissionSetupCard(CaptureModel& model);

    Gtk::Label& title() { return *title_; }
    Gtk::Label& primaryLine() { return *primaryLine_; }
    Gtk::Label& secondaryLine() { return *secondaryLine_; }
    PermissionSetupProgressRing& ring() { return *ring_; }
    ContentShapeButton& button() { return *button_.button; }
    // The mark's turn now, in radians.
    double markAngle() const;

private:
    CaptureModel& model_;
    Gtk::Label* title_ = nullptr;
    Gtk::Label* primaryLine_ = nullptr;
    Gtk::Label* secondaryLine_ = nullptr;
    PermissionSetupProgressRing* ring_ = nullptr;
    Gtk::Widget* mark_ = nullptr;
    StyledButton button_;
    StateBindings bindings_;
};

}  // namespace velra
