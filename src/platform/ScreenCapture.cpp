/*
 * Does the geometry of screen captures: finds displays and windows under a point, turns a dragged
 * selection into a pixel crop and draws the pointer into a finished shot. The functions in the
 * capture namespace work on the values handed to them and ask the desktop nothing; the backend's
 * defaults build on its displays(). Places are in points from the top left, and scaling to pixels
 * comes from the image's size against the bounds it shows.
 */
#include "platform/ScreenCapture.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace velra {

std::optional<Rect> ScreenCaptureBackend::displayBounds(std::uint32_t id) {
    for (const auto& d : displays())
        if (d.id == id) return d.bounds;
    return std::nullopt;
}

// Displays that overlap, such as mirrored ones, may all hold the point; they come in the order of
// displays(), and a limit of 0 gives none.
std::vector<std::uint32_t> ScreenCaptureBackend::displaysWithPoint(Point p, std::size_t limit) {
    std::vector<std::uint32_t> ids;
    for (const auto& d : displays()) {
        if (ids.size() >= limit) break;
        if (d.bounds.contains(p)) ids.push_back(d.id);
    }
    return ids;
}

void ScreenCaptureBackend::fallbackDisplayImageLater(std::uint32_t id, DisplayImageDone done) {
    std::string error;
    ImageRef image = fallbackDisplayImage(id, &error);
    // Runs before this method returns. The failure kind is passed even with an image, so the image
    // tells whether it worked.
    done(std::move(image), CaptureFailure::failed, std::move(error));
}

namespace capture {

namespace {

std::string lowercased(std::string s) {
    // The unsigned char matters: std::tolower is undefined for the negative values a plain char
    // can have.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool isScreenshotTool(const std::string& owner) {
    const std::string name = lowercased(owner);
    return name.find("screencapture") != std::string::npos || name.find("screenshot") != std::string::npos;
}

}  // namespace

std::optional<WindowUnderPoint> windowUnderPoint(const std::vector<WindowListEntry>& list, Point p) {
    for (const auto& w : list) {
        // The first match wins, so the list's order decides between overlapping windows. An entry
        // without number, bounds or layer is passed over, while a missing alpha counts as visible.
        if (!w.number || !w.bounds || !w.layer) continue;
        const Rect& b = *w.bounds;
        if (b.width < 2 || b.height < 2 || !b.contains(p)) continue;
        if (*w.layer != 0) continue;
        if (w.alpha && *w.alpha <= 0) continue;
        // Passed over rather than ending the search, so the window beneath the tool's overlay is
        // found.
        if (isScreenshotTool(w.ownerName)) continue;
        return WindowUnderPoint{*w.number, b};
    }
    return std::nullopt;
}

bool isPointOnScreenshotToolbar(const std::vector<WindowListEntry>& list, Point p) {
    for (const auto& w : list) {
        if (!w.bounds) continue;
        const Rect& b = *w.bounds;
        // The size tells a toolbar from the same tool's overlay: 600 by 80 fits, 1920 by 1080 does
        // not.
        if (!b.contains(p) || b.width > 1200 || b.height < 40 || b.height > 220) continue;
        if (isScreenshotTool(w.ownerName)) return true;
    }
    return false;
}

std::optional<SelectionCrop> selectionCrop(Point s, Point e, const Rect& bounds, int imageWidth, int imageHeight) {
    const Rect dragged{std::min(e.x, s.x), std::min(e.y, s.y), std::abs(e.x - s.x), std::abs(e.y - s.y)};
    const Rect l = dragged.intersection(bounds);
    // A click without a drag, or a drag outside the bounds, ends here.
    if (l.width < 1 || l.height < 1 || bounds.width <= 0 || bounds.height <= 0) return std::nullopt;
    const double sx = imageWidth / bounds.width;
    const double sy = imageHeight / bounds.height;
    // With bounds of 1000 by 500 at the origin and an image of 2000 by 1000, a drag from (300,
    // 200) to (100.25, 50) starts at x = floor(200.5) = 200 and ends at 200 + ceil(399.5) = 600; y
    // runs from 100 to 400.
    int x = static_cast<int>(std::floor(sx * (l.minX() - bounds.minX())));
    int y = static_cast<int>(std::floor(sy * (l.minY() - bounds.minY())));
    int right = x + static_cast<int>(std::ceil(sx * l.width));
    int bottom = y + static_cast<int>(std::ceil(sy * l.height));
    x = std::max(x, 0);
    y = std::max(y, 0);
    right = std::min(right, imageWidth);
    bottom = std::min(bottom, imageHeight);
    if (right - x < 1 || bottom - y < 1) return std::nullopt;
    return SelectionCrop{{x, y, right - x, bottom - y}, l};
}

Rect pointerRectInImage(int imageWidth, int imageHeight, const Rect& q, Point p, Size cursor, Point hot) {
    // At twice the scale, a pointer at (100, 50) with hot spot (4, 4) and size 24 by 24 lands at
    // (192, 92), 48 by 48. Sizes up to 1 count as 1, which avoids dividing by zero.
    const double sx = imageWidth / (q.width > 1 ? q.width : 1.0);
    const double sy = imageHeight / (q.height > 1 ? q.height : 1.0);
    // Measured from the top edge: the same place as the bottom-up Hp - sy((P.y - Q.minY) + ch - hy).
    return {sx * (p.x - q.minX() - hot.x), sy * (p.y - q.minY() - hot.y), sx * cursor.width, sy * cursor.height};
}

ImageRef drawPointer(const ImageRef& image, const Rect& shows, Point pointer, const CursorImage& cursor) {
    if (!image || !cursor.image || !shows.contains(pointer)) return image;
    if (cursor.size.isEmpty()) return image;
    const int w = image->pixelWidth(), h = image->pixelHeight();
    // Drawn on a copy, so the given image stays as it was for its other holders.
    std::vector<std::uint32_t> pixels(image->pixels(), image->pixels() + static_cast<std::size_t>(w) * h);
    cairo_surface_t* target = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                  CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_surface_t* bitmap = cairo_image_surface_create_for_data(const_cast<unsigned char*>(cursor.image->bytes()),
                                                                  CAIRO_FORMAT_ARGB32, cursor.image->pixelWidth(),
                                                                  cursor.image->pixelHeight(), cursor.image->stride());
    // Cairo returns an error surface instead of null, so both can be destroyed whichever failed.
    if (cairo_surface_status(target) != CAIRO_STATUS_SUCCESS || cairo_surface_status(bitmap) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(target);
        cairo_surface_destroy(bitmap);
        return image;
    }
    const Rect r = pointerRectInImage(w, h, shows, pointer, cursor.size, cursor.hotSpot);
    cairo_t* cr = cairo_create(target);
    // Moved before scaling; the other way round the offset would be scaled too.
    cairo_translate(cr, r.x, r.y);
    cairo_scale(cr, r.width / cursor.image->pixelWidth(), r.height / cursor.image->pixelHeight());
    cairo_set_source_surface(cr, bitmap, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
    // Transparent outside the bitmap, so painting the whole surface changes just the pointer's
    // area.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_NONE);
    cairo_paint(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    // Pending drawing must reach the pixels, and the surface must let go of them, before they are
    // moved into the new image.
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    cairo_surface_destroy(bitmap);
    if (!ok) return image;
    return Image::fromPixels(w, h, std::move(pixels), image->scale());
}

}  // namespace capture

}  // namespace velra
