/*
 * Turns Cursor values into GTK cursors and draws the ones that no theme supplies. gdkCursorFor
 * picks a cache by kind; on a miss for a drawn kind, a cairo surface is painted, textureFrom hands
 * its pixels to GDK, and the hot spot is set to the image's centre. Drawn images carry the arrow
 * as their fallback, while a symbol without an image becomes the crosshair. The caches are static
 * maps without a lock, so calls belong on the GTK thread.
 */
#include "ui/CursorImages.h"

#include "ui/AssetCatalog.h"

#include <gdkmm/memorytexture.h>
#include <glibmm/bytes.h>

#include <cmath>
#include <map>
#include <tuple>

namespace velra {

namespace {

Glib::RefPtr<Gdk::Texture> textureFrom(const Cairo::RefPtr<Cairo::ImageSurface>& surface) {
    // Pending drawing must reach the surface's memory before get_data is read. The size counts the
    // stride, which may exceed width * 4.
    surface->flush();
    const int width = surface->get_width(), height = surface->get_height(), stride = surface->get_stride();
    auto bytes = Glib::Bytes::create(surface->get_data(), static_cast<gsize>(stride) * height);
    // cairo's ARGB32 is premultiplied BGRA in memory on little-endian machines.
    return Gdk::MemoryTexture::create(width, height, Gdk::MemoryTexture::Format::B8G8R8A8_PREMULTIPLIED, bytes,
                                      static_cast<gsize>(stride));
}

// One arrow head: a closed triangle, filled black and outlined white.
void drawHead(const Cairo::RefPtr<Cairo::Context>& cr, double tipX, double tipY, double aX, double aY, double bX,
              double bY, bool available) {
    cr->move_to(tipX, tipY);
    cr->line_to(aX, aY);
    cr->line_to(bX, bY);
    cr->close_path();
    cr->set_source_rgba(0, 0, 0, available ? 1.0 : 0.22);
    // Keeping the path lets the outline follow the same triangle; it is stroked second so that it
    // lies over the fill.
    cr->fill_preserve();
    cr->set_source_rgba(1, 1, 1, available ? 1.0 : 0.28);
    cr->set_line_width(1);
    cr->stroke();
}

// An arrow from `from` to `to` with a head at `to` (symbol drawing, 16 x 16 box).
void drawArrow(const Cairo::RefPtr<Cairo::Context>& cr, double fromX, double fromY, double toX, double toY) {
    // The two points must differ, since the direction is divided by their distance. Line width,
    // cap and colour come from the caller's context.
    const double len = std::hypot(toX - fromX, toY - fromY);
    const double ux = (toX - fromX) / len, uy = (toY - fromY) / len;
    const double px = -uy, py = ux;
    const double head = 4.2;
    cr->move_to(fromX, fromY);
    // The shaft stops 2.52 short of the tip (4.2 * 0.6), inside the head, so its round cap cannot
    // blunt the point.
    cr->line_to(toX - ux * head * 0.6, toY - uy * head * 0.6);
    cr->stroke();
    cr->move_to(toX, toY);
    cr->line_to(toX - ux * head + px * head * 0.75, toY - uy * head + py * head * 0.75);
    cr->line_to(toX - ux * head - px * head * 0.75, toY - uy * head - py * head * 0.75);
    cr->close_path();
    cr->fill();
}

}  // namespace

Cairo::RefPtr<Cairo::ImageSurface> drawResizeCursorImage(int dx, int dy, bool canShrink, bool canGrow) {
    auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, 28, 28);
    auto cr = Cairo::Context::create(surface);
    // (dx, dy) has y up; the image has y down.
    const double len = std::hypot(dx, dy);
    // A zero direction points right instead of dividing by zero. For (1, 1) this gives about
    // (0.71, -0.71), so the grow head's tip lands near (21.8, 6.2), up and to the right.
    const double ux = len > 0 ? dx / len : 1, uy = len > 0 ? -dy / len : 0;
    const double px = -uy, py = ux;
    const double c = 14;
    drawHead(cr, c + 11 * ux, c + 11 * uy, c + 4 * ux + 4 * px, c + 4 * uy + 4 * py, c + 4 * ux - 4 * px,
             c + 4 * uy - 4 * py, canGrow);
    drawHead(cr, c - 11 * ux, c - 11 * uy, c - 4 * ux - 4 * px, c - 4 * uy - 4 * py, c - 4 * ux + 4 * px,
             c - 4 * uy + 4 * py, canShrink);
    return surface;
}

Cairo::RefPtr<Cairo::ImageSurface> drawSymbolCursorImage(const std::string& symbolName) {
    if (!hasCursorSymbol(symbolName)) return {};
    auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, 18, 18);
    auto cr = Cairo::Context::create(surface);
    // The label colour of the dark appearance.
    cr->set_source_rgba(1, 1, 1, 0.85);
    if (!isBuiltInCursorSymbol(symbolName)) {
        // A catalog symbol is single-colour artwork: use its coverage as a mask of the label colour.
        auto texture = AssetCatalog::shared().symbol(symbolName, 16);
        // The null image ends as the crosshair in gdkCursorFor, just as an unknown name does.
        if (!texture) return {};
        auto art = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, texture->get_width(), texture->get_height());
        texture->download(art->get_data(), static_cast<gsize>(art->get_stride()));
        // cairo must be told that its memory was written from outside before the surface serves as
        // a mask.
        art->mark_dirty();
        // Moving before scaling keeps the margin at one whole pixel: a 32-pixel texture is halved
        // and covers 1 to 17 of the 18.
        cr->translate(1, 1);
        cr->scale(16.0 / texture->get_width(), 16.0 / texture->get_height());
        cr->mask(art, 0, 0);
        return surface;
    }
    cr->set_line_width(1.6);
    cr->set_line_cap(Cairo::Context::LineCap::ROUND);
    const bool upLeft = symbolName == upLeftDownRightResizeCursor().name();
    // Two arrows from near the centre out to opposite corners of the 16 x 16 box at (1, 1).
    if (upLeft) {
        drawArrow(cr, 7.8, 7.8, 2.5, 2.5);
        drawArrow(cr, 10.2, 10.2, 15.5, 15.5);
    } else {
        drawArrow(cr, 7.8, 10.2, 2.5, 15.5);
        drawArrow(cr, 10.2, 7.8, 15.5, 2.5);
    }
    return surface;
}

Glib::RefPtr<Gdk::Cursor> gdkCursorFor(const Cursor& cursor) {
    static std::map<std::string, Glib::RefPtr<Gdk::Cursor>> named;
    static std::map<std::tuple<int, int, bool, bool>, Glib::RefPtr<Gdk::Cursor>> drawn;
    static std::map<std::string, Glib::RefPtr<Gdk::Cursor>> symbols;

    switch (cursor.kind()) {
        case Cursor::Kind::named: {
            auto& slot = named[cursor.name()];
            if (!slot) slot = Gdk::Cursor::create(cursor.name(), Gdk::Cursor::create("default"));
            return slot;
        }
        case Cursor::Kind::drawnResize: {
            auto& slot = drawn[{cursor.dx(), cursor.dy(), cursor.canShrink(), cursor.canGrow()}];
            if (!slot)
                slot = Gdk::Cursor::create(
                    textureFrom(drawResizeCursorImage(cursor.dx(), cursor.dy(), cursor.canShrink(), cursor.canGrow())),
                    14, 14, gdkCursorFor(Cursor::arrow()));
            return slot;
        }
        case Cursor::Kind::symbol: {
            auto& slot = symbols[cursor.name()];
            if (!slot) {
                auto image = drawSymbolCursorImage(cursor.name());
                // A missing image stores the crosshair under the symbol's name, so drawing is not
                // tried again for that name.
                slot = image ? Gdk::Cursor::create(textureFrom(image), 9, 9, gdkCursorFor(Cursor::arrow()))
                             : gdkCursorFor(Cursor::crosshair());
            }
            return slot;
        }
    }
    // Reached only if the kind holds none of the listed values.
    return gdkCursorFor(Cursor::arrow());
}

}  // namespace velra
