/*
 * Describes shapes independent of size and turns them into geometry once a rectangle is given. The
 * cairo path is the central form: hit testing and flattening both build it through addPath, so
 * they agree with what is filled or stroked. Clips for GSK take a separate route, as they can only
 * hold a rectangle with elliptical corners. The polylines that flattening yields feed the two free
 * functions, which measure them and cut out a stretch by fraction of their length.
 */
#include "ui/VelraShape.h"

#include <algorithm>
#include <cmath>

namespace velra {

VelraShape VelraShape::roundedRectangle(double radius, bool continuous) {
    VelraShape s(Kind::RoundedRectangle);
    // Only negative radii are corrected here; the upper limit depends on the rectangle and is
    // applied when the path or clip is made.
    s.radius_ = std::max(radius, 0.0);
    s.continuous_ = continuous;
    return s;
}

VelraShape VelraShape::roundedCorners(double tl, double tr, double br, double bl, bool continuous) {
    VelraShape s(Kind::RoundedRectangle);
    s.perCorner_ = true;
    s.continuous_ = continuous;
    s.corners_[0] = std::max(tl, 0.0);
    s.corners_[1] = std::max(tr, 0.0);
    s.corners_[2] = std::max(br, 0.0);
    s.corners_[3] = std::max(bl, 0.0);
    // With radii per corner, the single radius holds the largest of them.
    s.radius_ = std::max({s.corners_[0], s.corners_[1], s.corners_[2], s.corners_[3]});
    return s;
}

VelraShape VelraShape::path(PathBuilder builder, bool evenOdd) {
    VelraShape s(Kind::Path);
    s.builder_ = std::move(builder);
    s.evenOdd_ = evenOdd;
    return s;
}

namespace {

// Circular corners, clockwise from the top edge's left end.
void addCircularRoundedRect(cairo_t* cr, const Rect& r, double radius) {
    // Half the shorter side is the most a corner can take before the arcs overlap: radius 30 in a
    // 100 x 40 rectangle becomes 20, which makes a capsule.
    radius = std::min({radius, r.width / 2, r.height / 2});
    cairo_new_sub_path(cr);
    cairo_move_to(cr, r.minX() + radius, r.minY());
    cairo_line_to(cr, r.maxX() - radius, r.minY());
    cairo_arc(cr, r.maxX() - radius, r.minY() + radius, radius, -M_PI / 2, 0);
    cairo_line_to(cr, r.maxX(), r.maxY() - radius);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, M_PI / 2);
    cairo_line_to(cr, r.minX() + radius, r.maxY());
    cairo_arc(cr, r.minX() + radius, r.maxY() - radius, radius, M_PI / 2, M_PI);
    cairo_line_to(cr, r.minX(), r.minY() + radius);
    cairo_arc(cr, r.minX() + radius, r.minY() + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Continuous corners: each corner blends into its edges over 1.528 × radius with two cubic arcs and a
// short circular middle, the usual approximation of the platform's smooth corners. Radii too large
// for the rectangle fall back to circular corners (a capsule stays a capsule). Radii per corner:
// top left, top right, bottom right, bottom left.
void addRoundedCorners(cairo_t* cr, const Rect& r, const double radii[4], bool continuous) {
    constexpr double k = 1.52866483;
    const double limit = std::min(r.width, r.height) / 2;
    double R[4];
    bool smooth = continuous;
    for (int i = 0; i < 4; ++i) {
        R[i] = std::min(radii[i], limit);
        // One corner without room for its longer blend turns all four circular. In 100 x 40 the
        // limit is 20: radius 12 needs 18.3 and stays smooth, radius 14 needs 21.4 and does not.
        if (R[i] * k > limit) smooth = false;
    }
    const double lead = smooth ? k : 1;
    // (cx, cy): corner point; (ux, uy): direction of the incoming edge; (vx, vy): of the outgoing edge.
    auto corner = [&](double rad, double cx, double cy, double ux, double uy, double vx, double vy, double arcFrom) {
        // Maps corner-relative distances to the page: a back along the incoming edge, b forward
        // along the outgoing one. At the top right corner (100, 0), p(10, 0) is (90, 0) and p(0,
        // 10) is (100, 10). This lets one set of numbers serve all four corners.
        auto p = [&](double a, double b) { return std::pair<double, double>{cx - ux * a + vx * b, cy - uy * a + vy * b}; };
        auto line = [&](double a, double b) {
            auto q = p(a, b);
            cairo_line_to(cr, q.first, q.second);
        };
        auto curve = [&](double a1, double b1, double a2, double b2, double a3, double b3) {
            auto q1 = p(a1, b1), q2 = p(a2, b2), q3 = p(a3, b3);
            cairo_curve_to(cr, q1.first, q1.second, q2.first, q2.second, q3.first, q3.second);
        };
        if (rad <= 0) {
            line(0, 0);
            return;
        }
        if (!smooth) {
            line(rad, 0);
            // The arc's centre lies rad inward from both edges, and each arc makes a quarter turn
            // clockwise from arcFrom.
            auto c = p(rad, rad);
            cairo_arc(cr, c.first, c.second, rad, arcFrom, arcFrom + M_PI / 2);
            return;
        }
        // The second half mirrors the first with a and b swapped, so the corner is symmetric about
        // its diagonal. Changing a number in one half needs the same change in the other.
        line(k * rad, 0);
        curve(1.08849323 * rad, 0, 0.86840689 * rad, 0, 0.63149399 * rad, 0.07491100 * rad);
        line(0.37282392 * rad, 0.16905899 * rad);
        curve(0.28424495 * rad, 0.20487643 * rad, 0.20487643 * rad, 0.28424495 * rad, 0.16905899 * rad, 0.37282392 * rad);
        line(0.07491100 * rad, 0.63149399 * rad);
        curve(0, 0.86840689 * rad, 0, 1.08849323 * rad, 0, k * rad);
    };
    cairo_new_sub_path(cr);
    // Starts where the top left corner will end, on the top edge, so that closing the path adds no
    // visible edge. The corners must follow clockwise, because each one draws the straight edge
    // leading up to it.
    cairo_move_to(cr, r.minX() + lead * R[0], r.minY());
    corner(R[1], r.maxX(), r.minY(), 1, 0, 0, 1, -M_PI / 2);
    corner(R[2], r.maxX(), r.maxY(), 0, 1, -1, 0, 0);
    corner(R[3], r.minX(), r.maxY(), -1, 0, 0, -1, M_PI / 2);
    corner(R[0], r.minX(), r.minY(), 0, -1, 1, 0, M_PI);
    cairo_close_path(cr);
}

}  // namespace

void VelraShape::addPath(cairo_t* cr, const Rect& r) const {
    switch (kind_) {
    case Kind::Rectangle:
        cairo_new_sub_path(cr);
        cairo_move_to(cr, r.minX(), r.minY());
        cairo_line_to(cr, r.maxX(), r.minY());
        cairo_line_to(cr, r.maxX(), r.maxY());
        cairo_line_to(cr, r.minX(), r.maxY());
        cairo_close_path(cr);
        break;
    case Kind::RoundedRectangle:
        if (perCorner_) {
            addRoundedCorners(cr, r, corners_, continuous_);
        } else {
            const double radii[4] = {radius_, radius_, radius_, radius_};
            addRoundedCorners(cr, r, radii, continuous_);
        }
        break;
    case Kind::Capsule:
        addCircularRoundedRect(cr, r, std::min(r.width, r.height) / 2);
        break;
    case Kind::Circle: {
        const double d = std::min(r.width, r.height);
        const Rect c{r.midX() - d / 2, r.midY() - d / 2, d, d};
        addCircularRoundedRect(cr, c, d / 2);
        break;
    }
    case Kind::Ellipse:
        cairo_save(cr);
        cairo_translate(cr, r.midX(), r.midY());
        // A unit circle is stretched to the rectangle. The small minimum keeps an empty rectangle
        // from giving a zero scale, which would put the cairo context into an error state.
        // Restoring the matrix afterwards keeps the path but lets a later stroke have an even
        // width.
        cairo_scale(cr, std::max(r.width / 2, 1e-6), std::max(r.height / 2, 1e-6));
        cairo_new_sub_path(cr);
        cairo_arc(cr, 0, 0, 1, -M_PI / 2, 3 * M_PI / 2);
        cairo_close_path(cr);
        cairo_restore(cr);
        break;
    case Kind::Path:
        // Without a builder the path stays empty.
        if (builder_) builder_(cr, r);
        break;
    }
}

bool VelraShape::contains(const Rect& rect, Point p) const {
    // A path query needs a context but no pixels: one scratch surface serves every call of a thread.
    thread_local cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    // A new context per call starts with no path left from the one before. The fill test ignores
    // the surface's bounds, so one pixel is enough for any rectangle.
    cairo_t* cr = cairo_create(surface);
    addPath(cr, rect);
    cairo_set_fill_rule(cr, evenOdd_ ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    const bool inside = cairo_in_fill(cr, p.x, p.y);
    cairo_destroy(cr);
    return inside;
}

// An approximation for some shapes: continuous corners come out circular, and a custom path is
// reduced to its plain rectangle.
GskRoundedRect VelraShape::roundedClip(const Rect& r) const {
    Rect box = r;
    double radius = 0;
    switch (kind_) {
    case Kind::RoundedRectangle:
        if (perCorner_) {
            GskRoundedRect out;
            const graphene_rect_t b = GRAPHENE_RECT_INIT(float(r.x), float(r.y), float(r.width), float(r.height));
            graphene_size_t c[4];
            for (int i = 0; i < 4; ++i) {
                // Each radius is limited to half the shorter side, so neighbouring corners cannot
                // overlap.
                const float v = float(std::min({corners_[i], r.width / 2, r.height / 2}));
                c[i] = GRAPHENE_SIZE_INIT(v, v);
            }
            gsk_rounded_rect_init(&out, &b, &c[0], &c[1], &c[2], &c[3]);
            return out;
        }
        radius = radius_;
        break;
    case Kind::Capsule: radius = std::min(r.width, r.height) / 2; break;
    case Kind::Circle: {
        const double d = std::min(r.width, r.height);
        // The largest centred square: 100 x 40 at the origin gives a 40 x 40 box at x = 30, with
        // radius 20.
        box = {r.midX() - d / 2, r.midY() - d / 2, d, d};
        radius = d / 2;
        break;
    }
    case Kind::Ellipse: {
        GskRoundedRect out;
        const graphene_rect_t b = GRAPHENE_RECT_INIT(float(r.x), float(r.y), float(r.width), float(r.height));
        const graphene_size_t c = GRAPHENE_SIZE_INIT(float(r.width / 2), float(r.height / 2));
        gsk_rounded_rect_init(&out, &b, &c, &c, &c, &c);
        return out;
    }
    // Rectangles and custom paths keep radius 0 and the full rectangle.
    default: break;
    }
    radius = std::min({radius, box.width / 2, box.height / 2});
    GskRoundedRect out;
    const graphene_rect_t b = GRAPHENE_RECT_INIT(float(box.x), float(box.y), float(box.width), float(box.height));
    gsk_rounded_rect_init_from_rect(&out, &b, float(radius));
    return out;
}

std::vector<std::vector<Point>> VelraShape::flattened(const Rect& rect, double tolerance) const {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    // The tolerance is the furthest a segment may stray from the true curve, so smaller values
    // give more points. It must be set before the path is copied flat.
    cairo_set_tolerance(cr, tolerance);
    addPath(cr, rect);
    cairo_path_t* path = cairo_copy_path_flat(cr);
    std::vector<std::vector<Point>> out;
    // An element's length counts its header as well as its points, so adding it lands on the next
    // header; the point itself sits at i + 1.
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t& d = path->data[i];
        switch (d.header.type) {
        case CAIRO_PATH_MOVE_TO:
            out.push_back({{path->data[i + 1].point.x, path->data[i + 1].point.y}});
            break;
        case CAIRO_PATH_LINE_TO:
            if (out.empty()) out.emplace_back();
            out.back().push_back({path->data[i + 1].point.x, path->data[i + 1].point.y});
            break;
        case CAIRO_PATH_CLOSE_PATH:
            // The first point is repeated so that the closing edge counts as a segment when the
            // line is measured or trimmed.
            if (!out.empty() && !out.back().empty() && !(out.back().front() == out.back().back()))
                out.back().push_back(out.back().front());
            break;
        default:
            break;
        }
    }
    cairo_path_destroy(path);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // Cairo follows a closed subpath with a move back to its start, which leaves a polyline of a
    // single point; those have no segment and are dropped.
    out.erase(std::remove_if(out.begin(), out.end(), [](const auto& p) { return p.size() < 2; }), out.end());
    return out;
}

// Gaps between separate polylines add nothing to the total.
double polylinesLength(const std::vector<std::vector<Point>>& polylines) {
    double total = 0;
    for (const auto& line : polylines)
        for (std::size_t i = 1; i < line.size(); ++i) total += std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y);
    return total;
}

// Fractions run over all polylines in order as if laid end to end. Two lines of length 10 cut from
// 0.25 to 0.75 give a = 5 and b = 15: the second half of the first line and the first half of the
// second, as two pieces. A range that is empty or reversed after clamping gives no pieces.
std::vector<std::vector<Point>> trimPolylines(const std::vector<std::vector<Point>>& polylines, double from, double to) {
    from = std::clamp(from, 0.0, 1.0);
    to = std::clamp(to, 0.0, 1.0);
    std::vector<std::vector<Point>> out;
    const double total = polylinesLength(polylines);
    if (to <= from || total <= 0) return out;
    const double a = from * total, b = to * total;
    double walked = 0;
    for (const auto& line : polylines) {
        std::vector<Point> piece;
        for (std::size_t i = 1; i < line.size(); ++i) {
            const Point p = line[i - 1], q = line[i];
            const double len = std::hypot(q.x - p.x, q.y - p.y);
            const double s0 = walked, s1 = walked + len;
            walked = s1;
            // A segment outside the range ends the piece gathered so far. Skipping zero lengths
            // also keeps the division by len below from being by zero.
            if (len <= 0 || s1 < a || s0 > b) {
                if (!piece.empty()) {
                    out.push_back(std::move(piece));
                    piece.clear();
                }
                continue;
            }
            auto at = [&](double s) {
                const double t = std::clamp((s - s0) / len, 0.0, 1.0);
                return Point{p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t};
            };
            // Only a new piece needs its starting point; later segments begin where the last one
            // ended.
            if (piece.empty()) piece.push_back(at(std::max(a, s0)));
            piece.push_back(at(std::min(b, s1)));
        }
        if (!piece.empty()) out.push_back(std::move(piece));
    }
    return out;
}

}  // namespace velra
