#pragma once
// An icon of the tutorial: the application's image asset of that name drawn as a template in the
// given colour, or, when the asset is missing, the named symbol drawn in its place.

#include <gtkmm/drawingarea.h>

#include <cairomm/context.h>

#include <string>

#include "ui/RendererCache.h"

namespace velra {

struct PresentationColour {
    double r = 1, g = 1, b = 1, a = 1;
};

class PresentationHelpIcon : public CairoDrawingArea {
public:
    PresentationHelpIcon(std::string assetName, std::string systemName, double size, PresentationColour tint);

    // Whether the application's resources hold an image of that asset name.
    static bool hasAsset(const std::string& assetName);

private:
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);

    std::string assetName_, systemName_;
    double size_;
    PresentationColour tint_;
};

// The symbols the presentation views fall back to ("viewfinder.circle",
// "rectangle.on.rectangle.angled", "arrow.up", "checkmark"), drawn into a size x size square at
// (x, y). Unknown names draw nothing and return false.
bool drawPresentationSymbol(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& name, double x, double y,
                            double size, PresentationColour colour, double weight = 1);

}  // namespace velra
