/*
 * Lays an invisible widget over a source input that turns clicks into permission reminders. The
 * blocker has one child, a cursor region wrapped around the click catcher, and gives it its whole
 * area. A watch on the row flag and the permission state asks the model whether to be visible;
 * hidden, the blocker takes no input and clicks reach the row.
 */
#include "capture/FreeHomePermissionSetupInputBlocker.h"

#include <gtk/gtk.h>
#include <gtkmm/gestureclick.h>

#include "ui/MacCursorRegionView.h"
#include "ui/VelraShape.h"

namespace velra {

namespace {

// Clear, taking the pointer inside its rounded rectangle only.
class ClickCatcher : public Gtk::Widget {
public:
    ClickCatcher() : Glib::ObjectBase("FreeHomePermissionClickCatcher") {}

protected:
    // Points in the cut-off corners are refused and go to whatever lies beneath: in a row 60 high,
    // (2, 2) is within the bounds but outside the curve.
    bool contains_vfunc(double x, double y) const override {
        const Rect bounds{0, 0, double(get_width()), double(get_height())};
        return bounds.contains({x, y}) && VelraShape::roundedRectangle(30).contains(bounds, {x, y});
    }
};

}  // namespace

FreeHomePermissionSetupInputBlocker::FreeHomePermissionSetupInputBlocker(CaptureModel& model,
                                                                         Observable<bool>& isRowShown)
    : Glib::ObjectBase("FreeHomePermissionSetupInputBlocker") {
    auto* catcher = Gtk::make_managed<ClickCatcher>();
    gtk_accessible_update_property(GTK_ACCESSIBLE(catcher->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   CaptureModel::permissionBlockerAccessibilityLabel, -1);
    auto click = Gtk::GestureClick::create();
    click->signal_released().connect([&model](int, double, double) { model.showPermissionReminder(); });
    catcher->add_controller(click);
    region_ = &macCursorModifier(*catcher, Cursor::arrow());
    region_->set_parent(*this);

    auto& tracker = model.systemScreenshotTracker;
    // Both `model` and `isRowShown` are captured by reference and must outlive this widget.
    bindings_.watch(
        [this, &model, &isRowShown] { set_visible(model.showsPermissionSetupInputBlocker(isRowShown.get())); },
        isRowShown, model.permissionSetupCompleted, tracker.screenRecordingGranted, tracker.inputMonitoringGranted);
    // A child attached with `set_parent` must be unparented by hand before its parent is
    // finalized. Clearing `region_` makes a later allocation skip it.
    signal_destroy().connect([this] {
        bindings_.disconnect();
        if (region_) region_->unparent();
        region_ = nullptr;
    });
}

// Asks for no space, so the blocker never enlarges the row it covers; its size comes from the
// allocation.
void FreeHomePermissionSetupInputBlocker::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural,
                                                        int& minimumBaseline, int& naturalBaseline) const {
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

void FreeHomePermissionSetupInputBlocker::size_allocate_vfunc(int width, int height, int baseline) {
    if (region_) region_->size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
}

}  // namespace velra
