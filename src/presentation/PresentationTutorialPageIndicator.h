#pragma once
// Three dots under the tutorial card; the active one is bright and slightly larger.

#include <gtkmm/drawingarea.h>

#include <array>
#include <memory>

#include "presentation/PresentationTween.h"
#include "ui/RendererCache.h"

namespace velra {

class PresentationTutorialPageIndicator : public CairoDrawingArea {
public:
    explicit PresentationTutorialPageIndicator(int activeIndex);

    // Moves the highlight along an ease-in-out of 0.22 s.
    void setActiveIndex(int index);
    int activeIndex() const { return activeIndex_; }

    struct Dot {
        double opacity;
        double scale;
    };
    // How dot `index` looks at `activeness` (0 inactive ... 1 active).
    static Dot dotAppearance(double activeness) {
        return {0.18 + (0.90 - 0.18) * activeness, 1.0 + 0.12 * activeness};
    }

private:
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);

    int activeIndex_;
    std::array<std::unique_ptr<PresentationTween>, 3> dots_;
};

}  // namespace velra
