#pragma once
// The click catcher over a source input of the home while the permission gate is closed: a clear
// continuous rounded rectangle of radius 30 over the whole row that takes the row's clicks and
// answers each with the permission reminder, under the arrow cursor. Shown only while its row is
// shown and the gate is closed.

#include <gtkmm/widget.h>

#include "capture/CaptureModel.h"
#include "ui/StateBindings.h"

namespace velra {

class MacCursorRegionView;

class FreeHomePermissionSetupInputBlocker : public Gtk::Widget {
public:
    // `isRowShown`: the row's entrance flag.
    FreeHomePermissionSetupInputBlocker(CaptureModel& model, Observable<bool>& isRowShown);

    // Whether it catches clicks now (it is visible exactly then).
    bool isBlocking() const { return get_visible(); }

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    MacCursorRegionView* region_ = nullptr;
    StateBindings bindings_;
};

}  // namespace velra
