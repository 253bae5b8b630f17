#pragma once
// The loading mark: two copies of the product mark turning once every 5 s, the faint one whole and
// the bright one revealed from the left as far as the loading progress reaches.

#include <gtkmm/drawingarea.h>

#include <cairomm/context.h>

#include "presentation/PresentationTween.h"

namespace velra {

class PresentationLoadingMark : public Gtk::DrawingArea {
public:
    explicit PresentationLoadingMark(double markSize = 72);
    ~PresentationLoadingMark() override;

    // Moves to the progress along the animation of the change being published.
    void setProgress(double progress, std::optional<Animation> animation);
    double displayedProgress() const { return progress_.value(); }

    // Degrees clockwise for a time in seconds since 2001-01-01: a full turn every 5 s.
    static double angleAt(double referenceSeconds);
    // Width of the bright part: markSize x progress, with progress clamped to 0...1.
    static double revealedWidth(double markSize, double progress);

    // Draws both marks in a markSize square at (x, y).
    static void drawMark(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double markSize,
                         double angleDegrees, double progress);

private:
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);

    double markSize_;
    PresentationTween progress_;
    guint tickId_ = 0;
};

}  // namespace velra
