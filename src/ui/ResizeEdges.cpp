/*
 * Turns a pointer position into an edge or corner of the window, then into the cursor that shows
 * which way the window can still be dragged from there, judged by its current size against its
 * limits.
 */
#include "ui/ResizeEdges.h"

namespace velra {

std::optional<ResizeEdge> resizeEdgeAt(Size frameSize, Point p) {
    const double w = frameSize.width, h = frameSize.height;
    const double m = kResizeOutsideMargin, band = kResizeBandWidth;
    if (p.x < -m || p.x > w + m || p.y < -m || p.y > h + m) return std::nullopt;
    // Left is tested before right and top before bottom, so a window narrower than two bands never
    // reports opposite edges at once. At a width of 800, x from -4 to 6 is left and x from 794 to
    // 804 is right.
    const bool left = p.x <= band, right = !left && p.x >= w - band;
    const bool top = p.y <= band, bottom = !top && p.y >= h - band;
    if ((left || right) && (top || bottom)) {
        if (top) return left ? ResizeEdge::topLeft : ResizeEdge::topRight;
        return left ? ResizeEdge::bottomLeft : ResizeEdge::bottomRight;
    }
    if (left) return ResizeEdge::left;
    if (right) return ResizeEdge::right;
    if (top) return ResizeEdge::top;
    if (bottom) return ResizeEdge::bottom;
    return std::nullopt;
}

std::optional<Cursor> resizeCursorFor(Size frameSize, const ResizeLimits& limits, Point point) {
    if (!limits.resizable) return std::nullopt;
    const auto edge = resizeEdgeAt(frameSize, point);
    if (!edge) return std::nullopt;
    const double w = frameSize.width, h = frameSize.height;
    // One point of slack keeps a fractional size from counting as room: at a minimum of 400, a
    // width of 400.5 cannot shrink.
    const bool widthCanShrink = limits.minSize.width + 1 < w, widthCanGrow = w < limits.maxSize.width - 1;
    const bool heightCanShrink = limits.minSize.height + 1 < h, heightCanGrow = h < limits.maxSize.height - 1;

    bool shrink = false, grow = false;
    switch (*edge) {
        case ResizeEdge::left:
        case ResizeEdge::right:
            shrink = widthCanShrink;
            grow = widthCanGrow;
            break;
        case ResizeEdge::top:
        case ResizeEdge::bottom:
            shrink = heightCanShrink;
            grow = heightCanGrow;
            break;
        // A corner moves both dimensions, so room in either one is enough.
        default:
            shrink = widthCanShrink || heightCanShrink;
            grow = widthCanGrow || heightCanGrow;
            break;
    }
    if (!shrink && !grow) return Cursor::arrow();

    switch (*edge) {
        case ResizeEdge::left:
            if (shrink && grow) return Cursor::resizeLeftRight();
            // Growing drags the edge outward and shrinking drags it inward, so a left edge that
            // can only shrink points right.
            return grow ? Cursor::resizeLeft() : Cursor::resizeRight();
        case ResizeEdge::right:
            if (shrink && grow) return Cursor::resizeLeftRight();
            return grow ? Cursor::resizeRight() : Cursor::resizeLeft();
        case ResizeEdge::top:
            if (shrink && grow) return Cursor::resizeUpDown();
            return grow ? Cursor::resizeUp() : Cursor::resizeDown();
        case ResizeEdge::bottom:
            if (shrink && grow) return Cursor::resizeUpDown();
            return grow ? Cursor::resizeDown() : Cursor::resizeUp();
        default: break;
    }
    const bool leftCorner = *edge == ResizeEdge::topLeft || *edge == ResizeEdge::bottomLeft;
    const bool topCorner = *edge == ResizeEdge::topLeft || *edge == ResizeEdge::topRight;
    // The two flags are equal at top left and bottom right, which share a diagonal. The signs
    // passed below point outward with up positive, so top left gives -1 and 1.
    if (shrink && grow) return leftCorner == topCorner ? upLeftDownRightResizeCursor() : downLeftUpRightResizeCursor();
    return drawnResizeCursor(shrink, grow, leftCorner ? -1 : 1, topCorner ? 1 : -1);
}

}  // namespace velra
