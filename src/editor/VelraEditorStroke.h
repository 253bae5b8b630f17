#pragma once
// One freehand stroke. Points are normalised to the page (0...1, origin top-left, y downwards).
//
// A stroke is built as a value while it is drawn and becomes immutable when committed: the
// history's lists, the progress store and the renderer share committed strokes by pointer, so
// saving the editor copies pointers, never points.

#include <memory>
#include <vector>

#include "core/Geometry.h"
#include "core/Uuid.h"
#include "editor/VelraEditorColour.h"
#include "editor/VelraEditorStrokeKind.h"

namespace velra {

struct VelraEditorStroke {
    Uuid id;
    Uuid itemID;  // the page it belongs to
    VelraEditorStrokeKind kind = VelraEditorStrokeKind::marker;
    std::vector<Point> normalisedPoints;
    // Width in points of the page at the fitted size it was drawn at.
    double lineWidth = 0;
    VelraEditorColour colour;
    // The page's fitted width when the stroke began. Fitted sizes follow the canvas of each editor
    // entry, so the width is scaled by the page's current width over this one: a stroke keeps its
    // thickness against the screenshot whatever the window (0: unknown, drawn at `lineWidth`).
    double fittedPageWidth = 0;

    // `lineWidth` for the page drawn `pageWidth` points wide.
    double lineWidthOnPage(double pageWidth) const {
        return fittedPageWidth > 0 && pageWidth > 0 ? lineWidth * pageWidth / fittedPageWidth : lineWidth;
    }
};

using VelraEditorStrokeRef = std::shared_ptr<const VelraEditorStroke>;
using VelraEditorStrokeList = std::vector<VelraEditorStrokeRef>;

}  // namespace velra
