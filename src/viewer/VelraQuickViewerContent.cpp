/*
 * Builds the viewer's body as a managed widget, which its parent container will own.
 */
#include "viewer/VelraQuickViewerContent.h"

#include "viewer/VelraQuickViewerBody.h"

namespace velra {

Gtk::Widget* makeVelraQuickViewerContent(VelraQuickViewerView& view) {
    return Gtk::make_managed<VelraQuickViewerBody>(view);
}

}  // namespace velra
