#pragma once
// The editor toolbar's Redo and Undo buttons with a divider between them, enabled while the
// viewer's redo or undo stack has an entry. It observes the viewer's model, which must outlive it.

#include <gtkmm/box.h>

#include "ui/StateBindings.h"

namespace velra {

class VelraQuickViewerView;

class VelraHistoryButtons : public Gtk::Box {
public:
    explicit VelraHistoryButtons(VelraQuickViewerView& viewer);

private:
    StateBindings bindings_;
};

}  // namespace velra
