#pragma once
// The small indeterminate spinner, in the light appearance (dark spokes) even in the dark windows.
// It spins from creation and draws nothing when stopped.

#include <gtkmm/spinner.h>

namespace velra {

class DarkNativeSpinner : public Gtk::Spinner {
public:
    DarkNativeSpinner();
    static constexpr int kSize = 16;  // small control size
};

}  // namespace velra
