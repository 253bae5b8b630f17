#pragma once
// The editor toolbar's Redo and Undo buttons with a divider between them, enabled while the
// editor's redo or undo stack has an entry. It observes the editor's model, which must outlive it.

#include <gtkmm/box.h>

#include "ui/StateBindings.h"

namespace velra {

class VelraEditorModel;

class VelraHistoryButtons : public Gtk::Box {
public:
    explicit VelraHistoryButtons(VelraEditorModel& editor);

private:
    StateBindings bindings_;
};

}  // namespace velra
