#pragma once
// A circle that continues the gradient of the panel it sits on: its top and bottom take the panel
// gradient's colours at the circle's own top and bottom, lifted very slightly, with a faint white
// wash over it.
//
// The panel is the nearest ancestor marked with markGradientPanel() (the "velra-gradient-panel"
// coordinate space); without one the circle measures from its own top. The circle reads its place
// when it is drawn: a caller that moves it without a new allocation (scrolling) calls queue_draw().

#include <gtkmm/widget.h>

#include <optional>
#include <utility>

namespace velra {

// The panel gradient's colour at height y of a panel `canvasHeight` points high.
Gdk::RGBA panelGradientColour(double y, double canvasHeight);

// Declares `panel` as the "velra-gradient-panel" coordinate space.
void markGradientPanel(Gtk::Widget& panel);

class VelraGradientMaskedCircle : public Gtk::Widget {
public:
    explicit VelraGradientMaskedCircle(double canvasHeight);
    void setCanvasHeight(double canvasHeight);
    double canvasHeight() const { return canvasHeight_; }

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    double canvasHeight_;
    // Where and at which height it was last drawn.
    std::optional<std::pair<double, double>> drawnEdges_;
    double drawnHeight_ = 0;
};

}  // namespace velra
