#pragma once
// A live Figma prototype in the presentation window: the interactive live preview rendered at the
// design size and scaled uniformly to the window's width from the top-left corner, on black.
// Reports ready once for its lifetime, and once more after the one reload that follows the end
// of the page's web process.

#include <gtkmm/widget.h>

#include <memory>

#include "core/Geometry.h"
#include "core/Url.h"
#include "presentation/PresentationSurface.h"
#include "web/FigmaPrototypeLivePreview.h"

namespace velra {

// The scale of the design in the window: window width over design width (a design width of 1 or
// less counts as 1).
double figmaSurfaceScale(Size windowSize, Size designSize);

class FigmaPresentationSurface final : public PresentationSurface {
public:
    FigmaPresentationSurface(Url url, Size designSize, Size windowSize, std::function<void()> ready = {});
    ~FigmaPresentationSurface() override;

    Gtk::Widget& widget() override;
    FigmaPrototypeLivePreview& livePreview() { return *preview_; }
    bool didReportReady() const { return didReportReady_; }

private:
    class Stage;
    bool didReportReady_ = false;
    std::unique_ptr<FigmaPrototypeLivePreview> preview_;
    std::unique_ptr<Stage> stage_;
};

}  // namespace velra
