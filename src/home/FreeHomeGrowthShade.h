#pragma once
// The shade over the strip that a growing main window uncovers below the home's top block: clear at
// its top, black at 0.3 half way and at 0.78 at the bottom. At most 22 points high; takes no clicks
// and is hidden from assistive technologies.

#include <gtkmm/widget.h>

namespace velra {

class FreeHomeGrowthShade : public Gtk::Widget {
public:
    static constexpr double maximumHeight = 22;

    FreeHomeGrowthShade();

    // Its height for a pane of `paneHeight` whose top block is `topBlockHeight` high.
    static double height(double paneHeight, double topBlockHeight);

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
};

}  // namespace velra
