#pragma once
// What the viewer window shows for its view: the viewer's body widget.

#include <gtkmm/widget.h>

namespace velra {

class VelraQuickViewerView;

// A managed widget drawing `view`; it must not outlive the view. Its unmap is the view's
// disappearance (the window hides it before the view goes).
Gtk::Widget* makeVelraQuickViewerContent(VelraQuickViewerView& view);

}  // namespace velra
