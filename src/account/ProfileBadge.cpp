/*
 * Draws an account picture clipped to a circle, or a glyph on a gradient while there is none. A
 * new address goes through setImageURL, which tries it as a file first and otherwise starts a
 * fetch. Both paths end in setPicture, which prepares a scaled copy and queues a redraw, and
 * snapshot_vfunc draws from that copy. The alive flag and the generation number, both captured by
 * the fetch callback, keep late answers out.
 */
#include "account/ProfileBadge.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "account/ProfileBadgeImages.h"
#include "platform/ImageTexture.h"
#include "ui/AssetCatalog.h"
#include "ui/ColorFromHex.h"
#include "ui/ImageResampling.h"
#include "ui/PermissionAssetIcon.h"

namespace velra {

namespace {
// The picture is drawn a little larger than the circle so no edge shows at its rim.
constexpr double kPictureOverscan = 1.04;
}

ProfileBadge::ProfileBadge(std::optional<std::string> imageURL, double size, HttpClient* client)
    : Glib::ObjectBase("ProfileBadge"), size_(size), client_(client) {
    set_overflow(Gtk::Overflow::HIDDEN);
    setImageURL(std::move(imageURL));
}

ProfileBadge::~ProfileBadge() {
    *alive_ = false;
    request_.cancel();
}

void ProfileBadge::setImageURL(std::optional<std::string> imageURL) {
    // The same address is skipped only while its picture shows or its fetch is running; after a
    // failed fetch neither holds, so setting it again starts another.
    if (imageURL == imageURL_ && (picture_ || request_)) return;
    imageURL_ = std::move(imageURL);
    request_.cancel();
    request_ = {};
    const unsigned long generation = ++generation_;
    if (!imageURL_) {
        setPicture(nullptr);
        return;
    }
    if (ImageRef image = ProfileBadgeImages::fileImage(*imageURL_)) {
        setPicture(image);
        return;
    }
    // A web picture (or an unreadable file, which the fetch refuses): the placeholder meanwhile.
    setPicture(nullptr);
    request_ = ProfileBadgeImages::fetch(*imageURL_, client_ ? *client_ : HttpClient::shared(),
                                         [this, alive = alive_, generation](ImageRef image) {
                                             // The captured flag outlives the badge, so it must be
                                             // tested first: generation_ is a member and may be
                                             // gone. A differing number means the address was
                                             // changed after this request began.
                                             if (!*alive || generation != generation_) return;
                                             request_ = {};
                                             if (image) setPicture(image);
                                         });
}

void ProfileBadge::setPicture(ImageRef image) {
    picture_ = std::move(image);
    scaled_ = nullptr;
    if (picture_) {
        // Aspect fill: the centred square of the picture, at the badge's pixel size.
        const double w = picture_->pixelWidth(), h = picture_->pixelHeight();
        const double side = std::min(w, h);
        // At size 90 and scale factor 2 this is 90 × 1.04 × 2 = 187.2, rounded up to 188 pixels.
        const int pixels = std::max(1, int(std::ceil(size_ * kPictureOverscan * std::max(1, get_scale_factor()))));
        // A 300 × 200 picture is cropped to the 200-pixel square starting at (50, 0).
        scaled_ = resampleImage(*picture_, Rect{(w - side) / 2, (h - side) / 2, side, side}, pixels, pixels);
        if (!scaled_) scaled_ = picture_;
    }
    queue_draw();
}

void ProfileBadge::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                 int& naturalBaseline) const {
    minimum = natural = static_cast<int>(std::round(size_));
    minimumBaseline = naturalBaseline = -1;
}

// The corners of the square fall outside: at size 90, the point (5, 5) is about 56.6 from the
// centre, beyond the radius of 45.
bool ProfileBadge::contains_vfunc(double x, double y) const {
    const double r = size_ / 2;
    return std::hypot(x - r, y - r) <= r;
}

void ProfileBadge::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    const float d = static_cast<float>(size_);
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, d, d);
    GskRoundedRect circle;
    gsk_rounded_rect_init_from_rect(&circle, &bounds, d / 2);
    gtk_snapshot_push_rounded_clip(s, &circle);
    GdkRGBA black{0, 0, 0, 1};
    gtk_snapshot_append_color(s, &black, &circle.bounds);
    if (scaled_) {
        const float drawn = static_cast<float>(size_ * kPictureOverscan);
        // Negative, so the picture spills evenly past the circle and the clip cuts it: size 90 is
        // drawn at 93.6 with an inset of -1.8.
        const float inset = (d - drawn) / 2;
        auto texture = textureOf(scaled_);
        const graphene_rect_t area = GRAPHENE_RECT_INIT(inset, inset, drawn, drawn);
        gtk_snapshot_append_texture(s, texture->gobj(), &area);
    } else {
        const Gdk::RGBA top = colorFromHex("A998FF"), bottom = colorFromHex("6B5ED6");
        const GskColorStop stops[2] = {{0, *top.gobj()}, {1, *bottom.gobj()}};
        const graphene_point_t from = GRAPHENE_POINT_INIT(0, 0), to = GRAPHENE_POINT_INIT(d, d);
        gtk_snapshot_append_linear_gradient(s, &circle.bounds, &from, &to, stops, 2);
        const int glyph = std::max(1, int(std::round(size_ / 2)));
        // The symbol is requested in device pixels but placed in logical units: at size 90 and
        // scale factor 2, a 45-unit glyph asks for 90 pixels. Without a texture the gradient
        // stands alone.
        if (auto texture = AssetCatalog::shared().symbol("person.fill", glyph * std::max(1, get_scale_factor()))) {
            const float g = static_cast<float>(glyph);
            GdkRGBA white{1, 1, 1, 0.9f};
            appendTintedTexture(s, texture->gobj(), GRAPHENE_RECT_INIT((d - g) / 2, (d - g) / 2, g, g), white);
        }
    }
    // Ends the rounded clip pushed above, so the rim is drawn outside it.
    gtk_snapshot_pop(s);
    // The rim: half a point of white at 0.22 inside the edge.
    GskRoundedRect rim;
    gsk_rounded_rect_init_from_rect(&rim, &bounds, d / 2);
    const float widths[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    GdkRGBA rimColour{1, 1, 1, 0.22f};
    const GdkRGBA colours[4] = {rimColour, rimColour, rimColour, rimColour};
    gtk_snapshot_append_border(s, &rim, widths, colours);
}

}  // namespace velra
