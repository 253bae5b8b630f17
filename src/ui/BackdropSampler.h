#pragma once
// What the window draws behind a widget, blurred, for backdrop blurs inside the window.
//
// GTK 4 has no backdrop filter, so the sampler re-paints what lies beneath its owner: every mapped
// widget that the owner's ancestors draw before the branch holding the owner (earlier siblings,
// level by level from the window down), from the render nodes GTK cached for them. What ancestors
// draw themselves under their children (CSS backgrounds) is not part of the sample; the blurs lay
// their tint over it.
//
// The sample is rendered small (the blur hides the lost detail), blurred on the CPU (see
// BlurKernel.h for why not with a GSK blur node) and kept until something behind changes: a sampled
// widget redraws (the owner is then asked to redraw, a frame later) with a different drawing inside
// the sampled area, moves relative to the owner, or the owner's area or recipe changes. Rendering a
// sample goes through the window's renderer, which costs a frame dearly on a software renderer:
// widgets redrawing elsewhere (a list fading in below a header) do not cost a new sample. While
// what lies behind changes frame after frame (a page sliding in, rows fading) and a sample costs a
// good part of a frame (a software renderer, a loaded machine), the last sample is shown instead
// (see BackdropResamplePacing), and the backdrop is sampled again once it rests.

#include <gtk/gtk.h>
#include <gtkmm/widget.h>

#include <algorithm>
#include <map>
#include <vector>

#include "core/Geometry.h"
#include "ui/BlurKernel.h"

namespace velra {

// Whether `a` and `b` draw the same within `area` (their common coordinates): what lies outside it
// is not looked at. Shared subtrees match at once; otherwise nodes match when their kinds and
// parameters are equal (as far as they reach into the area) and their children match; cairo
// drawings match by their pixels inside the area; shaders never match unless the very same node.
bool renderNodesMatchWithin(GskRenderNode* a, GskRenderNode* b, const graphene_rect_t& area);

struct BackdropBlurRecipe {
    double radius = 0;      // points, standard deviation
    double saturation = 1;  // 1: colours unchanged
    BlurMaskStops mask;     // strength over the area's height, top to bottom; empty: full strength
    bool operator==(const BackdropBlurRecipe&) const = default;
};

// When a changed backdrop is sampled again. A change after rest is sampled at once. A change
// following another within a few frames is motion: the last sample stands (the blur hides how far
// it lags) until the backdrop has rested for settleDelay(), or the sample has grown too old.
// Windows are measured in frames as well as time, so a loaded machine drawing a few frames a
// second still counts its transitions as motion. Times in microseconds.
class BackdropResamplePacing {
public:
    static constexpr gint64 kMinMotionWindow = 100'000;
    static constexpr gint64 kMinMaxAge = 400'000;

    // A change is to be drawn at `now`, the window drawing a frame every `frameInterval`: whether
    // to sample it now. Every change counts, sampled or not.
    bool sampleNow(gint64 now, gint64 frameInterval);
    void sampled(gint64 now) { lastSample_ = now; }
    // How long after the last change the backdrop counts as resting.
    gint64 settleDelay(gint64 frameInterval) const;

private:
    static gint64 motionWindow(gint64 frameInterval) { return std::max(kMinMotionWindow, 3 * frameInterval); }
    gint64 lastChange_ = G_MININT64 / 2;
    gint64 lastSample_ = G_MININT64 / 2;
};

class BackdropSampler {
public:
    explicit BackdropSampler(Gtk::Widget& owner);
    ~BackdropSampler();
    BackdropSampler(const BackdropSampler&) = delete;
    BackdropSampler& operator=(const BackdropSampler&) = delete;

    // The backdrop behind `area` (owner's coordinates) blurred by `recipe`, and where to draw it
    // (a little larger than `area`; clip to taste). Null when nothing can be sampled (the owner is not
    // in a window yet, or nothing lies behind it).
    GdkTexture* blurred(const BackdropBlurRecipe& recipe, const Rect& area, Rect& drawBounds);

    GtkWidget* owner() const { return const_cast<GtkWidget*>(owner_.gobj()); }

    // The widgets the sample is made of, in drawing order.
    std::vector<GtkWidget*> widgetsBehind() const;

private:
    // Paints the unblurred backdrop in the owner's coordinates.
    bool paint(GtkSnapshot* snapshot, const graphene_rect_t& area, const std::vector<GtkWidget*>& widgets);
    void watch(const std::vector<GtkWidget*>& widgets);
    std::vector<float> signature(const std::vector<GtkWidget*>& widgets) const;
    static void onInvalidate(GdkPaintable*, gpointer self);
    // Shows the last sample for a changed backdrop while it moves; the texture, or null to sample.
    GdkTexture* lastSampleDuringMotion(const BackdropBlurRecipe& recipe, const Rect& area, Rect& drawBounds);
    void armSettle(gint64 delay);
    void disarmSettle();

    Gtk::Widget& owner_;
    std::map<GtkWidget*, GdkPaintable*> watched_;
    bool dirty_ = true;
    // The last result and what it was made from.
    GdkTexture* texture_ = nullptr;
    Rect textureBounds_;
    BackdropBlurRecipe recipe_;
    Rect area_;
    std::vector<float> signature_;
    GskRenderNode* sampledNode_ = nullptr;  // what the texture was rendered from
    BackdropResamplePacing pacing_;
    // What the last full sample took (painting, rendering, blurring), in microseconds; a quarter of
    // a 60 Hz frame or more makes it worth sparing during motion.
    static constexpr gint64 kCostlySample = 4'000;
    gint64 lastSampleCost_ = 0;
    bool sampleDue_ = false;  // the backdrop rested after a change shown by an older sample
    guint settleSource_ = 0;
};

}  // namespace velra
