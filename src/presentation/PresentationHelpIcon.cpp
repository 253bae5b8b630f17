/*
 * Draws a small tinted icon from a bundled image, or a vector symbol when no image can be used. A
 * resource lookup by name picks the file; the draw function then decodes it on each repaint and
 * uses its alpha as a stencil for the tint. If the lookup finds nothing or the decoding throws,
 * control falls through to the symbol drawing, a free function that other widgets can call as
 * well.
 */
#include "presentation/PresentationHelpIcon.h"

#include <gdkmm/general.h>
#include <gdkmm/pixbuf.h>
#include <giomm/resource.h>

#include <algorithm>
#include <cmath>

namespace velra {

namespace {
constexpr const char* kAssetRoot = "/com/lomex/velra/icons/";

// Tries .svg before .png, so an asset present in both forms is taken as the vector. The lookup
// asks whether the resource exists, not whether it decodes; an empty result means neither file is
// there.
std::string assetPath(const std::string& assetName) {
    for (const char* ext : {".svg", ".png"}) {
        const std::string path = std::string(kAssetRoot) + assetName + ext;
        if (g_resources_get_info(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr))
            return path;
    }
    return {};
}

// Leaves a closed path and neither strokes nor fills it. The radius is capped at half the shorter
// side, as larger corners would overlap: a 15 x 11 box asked for a radius of 8 gets 5.5.
void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r) {
    r = std::min({r, w / 2, h / 2});
    cr->begin_new_sub_path();
    cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
    cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
    cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
    cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cr->close_path();
}
}  // namespace

bool drawPresentationSymbol(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& name, double x, double y,
                            double size, PresentationColour colour, double weight) {
    cr->save();
    cr->translate(x, y);
    cr->scale(size / 24.0, size / 24.0);
    cr->set_source_rgba(colour.r, colour.g, colour.b, colour.a);
    cr->set_line_cap(Cairo::Context::LineCap::ROUND);
    cr->set_line_join(Cairo::Context::LineJoin::ROUND);
    cr->set_line_width(1.8 * weight);
    bool known = true;
    if (name == "viewfinder.circle") {
        cr->arc(12, 12, 10.5, 0, 2 * M_PI);
        cr->stroke();
        // Four corner brackets inside the circle.
        const double a = 6.5, b = 17.5, l = 3;
        cr->move_to(a, a + l); cr->line_to(a, a); cr->line_to(a + l, a);
        cr->move_to(b - l, a); cr->line_to(b, a); cr->line_to(b, a + l);
        cr->move_to(b, b - l); cr->line_to(b, b); cr->line_to(b - l, b);
        cr->move_to(a + l, b); cr->line_to(a, b); cr->line_to(a, b - l);
        cr->stroke();
    } else if (name == "rectangle.on.rectangle.angled") {
        // The path outlives the inner restore, as cairo keeps it apart from the saved state. So
        // the back card alone is turned, and the front one is laid out upright.
        cr->save();
        cr->translate(13.5, 10);
        cr->rotate(-12 * M_PI / 180);
        roundedRect(cr, -7.5, -5.5, 15, 11, 2);
        cr->restore();
        cr->stroke();
        roundedRect(cr, 2.5, 9, 15, 11, 2);
        // Keeps the path, so the same outline can be filled at a quarter of the alpha.
        cr->stroke_preserve();
        cr->set_source_rgba(colour.r, colour.g, colour.b, colour.a * 0.25);
        cr->fill();
    } else if (name == "arrow.up") {
        cr->move_to(12, 21);
        cr->line_to(12, 3.5);
        cr->move_to(4.5, 11);
        cr->line_to(12, 3.5);
        cr->line_to(19.5, 11);
        cr->stroke();
    } else if (name == "checkmark") {
        cr->set_line_width(3.2 * weight);
        cr->move_to(4.5, 12.5);
        cr->line_to(9.5, 18);
        cr->line_to(19.5, 5.5);
        cr->stroke();
    } else {
        known = false;
    }
    cr->restore();
    return known;
}

bool PresentationHelpIcon::hasAsset(const std::string& assetName) { return !assetPath(assetName).empty(); }

PresentationHelpIcon::PresentationHelpIcon(std::string assetName, std::string systemName, double size,
                                           PresentationColour tint)
    : assetName_(std::move(assetName)), systemName_(std::move(systemName)), size_(size), tint_(tint) {
    // The widget asks for whole units: a size of 24.4 becomes 24, and draw() then fits the icon to
    // the smaller of the two.
    const int side = static_cast<int>(std::lround(size));
    set_content_width(side);
    set_content_height(side);
    set_can_target(false);
    set_draw_func(sigc::mem_fun(*this, &PresentationHelpIcon::draw));
}

void PresentationHelpIcon::draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    const double side = std::min<double>({size_, static_cast<double>(width), static_cast<double>(height)});
    const double x = (width - side) / 2, y = (height - side) / 2;
    if (const std::string path = assetPath(assetName_); !path.empty()) {
        try {
            // Decoded at device pixels to stay sharp on scaled displays: 24 units at a factor of 2
            // give 48 pixels. The decoding can throw, and it comes before save(), so the fallback
            // gets the context unchanged.
            const int px = static_cast<int>(std::ceil(side * get_scale_factor()));
            auto pixbuf = Gdk::Pixbuf::create_from_resource(path, px, px, true);
            // Fitted keeping its aspect ratio, then used as a mask for the tint (a template image).
            const double scale = std::min(side / pixbuf->get_width(), side / pixbuf->get_height());
            // A 48 x 24 pixbuf in a 24-unit square has a scale of min(0.5, 1) = 0.5, is drawn 24 x
            // 12 and moves down by 6.
            const double w = pixbuf->get_width() * scale, h = pixbuf->get_height() * scale;
            cr->save();
            cr->translate(x + (side - w) / 2, y + (side - h) / 2);
            cr->scale(scale, scale);
            // The group collects the image off screen; its alpha decides where the tint lands, and
            // its own colours are dropped.
            cr->push_group();
            Gdk::Cairo::set_source_pixbuf(cr, pixbuf, 0, 0);
            cr->paint();
            auto mask = cr->pop_group();
            cr->set_source_rgba(tint_.r, tint_.g, tint_.b, tint_.a);
            cr->mask(mask);
            cr->restore();
            return;
        } catch (const Glib::Error&) {
            // An asset that does not decode counts as missing.
        }
    }
    drawPresentationSymbol(cr, systemName_, x, y, side, tint_);
}

}  // namespace velra
