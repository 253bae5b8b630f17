#pragma once
// A button that takes the pointer only inside its content shape, so a click in the corners of a
// capsule button goes to whatever lies behind it. Its child never takes the pointer itself: the
// label is something drawn, the button is what is clicked.
//
//   auto* button = Gtk::make_managed<ContentShapeButton>(VelraShape::capsule());

#include <gtkmm/button.h>

#include <optional>
#include <string>

#include "ui/VelraShape.h"

namespace velra {

class ContentShapeButton : public Gtk::Button {
public:
    // Without a shape the button takes the pointer over its whole rectangle.
    explicit ContentShapeButton(std::optional<VelraShape> contentShape = std::nullopt);

    const std::optional<VelraShape>& contentShape() const { return contentShape_; }
    // Whether the button takes the pointer at (x, y), in its own coordinates.
    bool takesPointerAt(double x, double y) const;

    // The child is placed with the pointer turned off for its whole subtree.
    void setLabel(Gtk::Widget& label);

    // While a bin around it slides or scales it, the button also takes presses where it was drawn a
    // moment ago, or in the frame before the last one drawn, however long ago. Only for a control
    // alone in its part of the window (a back pill in the top bar): elsewhere that swept area would
    // take presses meant for the controls beside it.
    void setTakesPressesWhereShown(bool takes);

    // What a screen reader calls the button (see followShownTextAsName): the name given here
    // counts for a button that shows only a picture.
    void setAccessibleName(std::string name);
    std::string accessibleName() const;

    // The keyboard focus ring goes inside the button, along `shape`, for a button that fills a
    // clipped container edge to edge (a list row), where a ring outside it would be cut away.
    void setFocusRingInside(VelraShape shape);

protected:
    bool contains_vfunc(double x, double y) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    std::optional<VelraShape> contentShape_;
    std::optional<VelraShape> innerFocusRing_;
    bool takesPressesWhereShown_ = false;
};

}  // namespace velra
