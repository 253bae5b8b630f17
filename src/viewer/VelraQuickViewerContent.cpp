#include "viewer/VelraQuickViewerContent.h"

#include <gtkmm/box.h>

namespace velra {

// Until the viewer's body lands the window is empty glass.
Gtk::Widget* makeVelraQuickViewerContent(VelraQuickViewerView&) { return Gtk::make_managed<Gtk::Box>(); }

}  // namespace velra
