/*
 * Shows the onboarding's captions as one child view each and moves them as the sequence advances.
 * A change of the captions, the top index or the completion flag runs sync, which makes the views
 * still lacking and sends each to the opacity and offset worked out by the static functions.
 * Layout only gives each view its own size at the origin; where it appears comes from its effect.
 * Drawing reads the offset of the moment and fades rows that rise past the area's top. The
 * captions and their views are paired by index throughout.
 */
#include "account/SpeechCaption.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "ui/EffectBin.h"
#include "ui/TextLabel.h"
#include "ui/ViewAnimation.h"

namespace velra {

namespace {

// 1.2 × 30 + 4 points of line spacing: exactly one caption row.
const TextStyle kCaptionStyle{SpeechCaption::kFontSize, PANGO_WEIGHT_MEDIUM, Gdk::RGBA(1, 1, 1, 1),
                              SpeechCaption::kRowHeight - SpeechCaption::kFontSize * 1.2, TextStyle::Lines::natural};

}  // namespace

// Rows {"Hello", "there"} and {"you"} give "Hello there", a line break, then "you". Separators go
// before each item but the first, so none trails at the end.
std::string SpeechCaption::text(const Caption& caption) {
    std::string out;
    for (std::size_t r = 0; r < caption.rows.size(); ++r) {
        if (r > 0) out += '\n';
        for (std::size_t w = 0; w < caption.rows[r].size(); ++w) {
            if (w > 0) out += ' ';
            out += caption.rows[r][w];
        }
    }
    return out;
}

// Before completion all captions are in range. Afterwards it is two before the top one to one
// after it: t = 3 of n = 10 gives 1 to 4. With t = -1 it gives 0 to 1, and with n = 0 the pair is
// {0, -1}, which shows nothing.
std::pair<int, int> SpeechCaption::shownRange(int t, int n, bool complete) {
    if (!complete) return {0, n - 1};
    return {std::max(0, t - 2), std::min(n - 1, std::max(t, 0) + 1)};
}

// On completion the caption two back gets 0 yet stays inside shownRange, so it can fade out
// instead of vanishing. Later captions also get 0: they wait unseen at their place below.
double SpeechCaption::opacity(int a, int t, bool complete) {
    if (a == t) return 1;
    if (a == t - 1) return complete ? 0.16 : 0.28;
    if (a == t - 2) return complete ? 0 : 0.06;
    return 0;
}

double SpeechCaption::offsetY(int a, int t, const std::vector<Caption>& captions, const Metrics& m) {
    // h(j): a caption's rows and the gap after it; a caption before the first counts as the first.
    auto h = [&](int j) {
        const bool known = j >= 0 && j < static_cast<int>(captions.size());
        const std::size_t rows = known ? captions[j].rows.size() : (captions.empty() ? 1 : captions.front().rows.size());
        return m.sentenceSpacing + kRowHeight * static_cast<double>(rows);
    };
    // At most one of the loops runs. With the default metrics and one-row captions h is 16 + 40 =
    // 56, so the top caption lies at 56, the next at 112 and the previous at 0. If the top caption
    // has two rows, the next one moves down to 152. With t = -1 the first caption is still one
    // step below the focal line, at 112.
    double y = m.focalY;
    for (int j = t; j < a; ++j) y += h(j);
    for (int j = a; j < t; ++j) y -= h(j);
    return y + m.containerOffsetY;
}

SpeechCaption::SpeechCaption(OnboardingSequence& sequence, Metrics metrics)
    : Glib::ObjectBase("SpeechCaption"), sequence_(sequence), metrics_(metrics) {
    set_name("SpeechCaption");
    set_can_target(false);
    auto watch = [this](auto& observable) {
        connections_.push_back(observable.signalChanged().connect([this](const auto&) { sync(); }));
    };
    watch(sequence_.captions);
    watch(sequence_.topIndex);
    watch(sequence_.onboardingComplete);
    // Matters only when the metrics give no height of their own. It changes the widget's size and
    // not the captions' offsets, so a resize is enough and sync is not needed.
    connections_.push_back(sequence_.captionZoneHeight.signalChanged().connect([this](const double&) {
        if (!metrics_.visibleHeight) queue_resize();
    }));
    // Without an animation of their own, captions land where they belong.
    withoutViewAnimation([this] { sync(); });
    signal_destroy().connect([this] { release(); });
}

SpeechCaption::~SpeechCaption() { release(); }

// Children attached with set_parent must be unparented by their parent before it goes; GTK does
// not do it for a custom widget. A second call finds both lists empty.
void SpeechCaption::release() {
    for (auto& c : connections_) c.disconnect();
    connections_.clear();
    for (auto* bin : captions_)
        if (bin->get_parent() == this) bin->unparent();
    captions_.clear();
}

// With both defaults at 24, a top at 0 gives 1, at -12 gives 0.5 and at -24 gives 0. A fade height
// of zero or less switches the fade off and keeps the division from being reached.
double SpeechCaption::topFade(double captionTop, const Metrics& metrics) {
    if (metrics.topFadeHeight <= 0) return 1;
    return std::clamp((captionTop + metrics.topClearance) / metrics.topFadeHeight, 0.0, 1.0);
}

double SpeechCaption::areaHeight() const { return metrics_.visibleHeight.value_or(sequence_.captionZoneHeight.get()); }

// A view gets its text once, when it is made, so this relies on captions being added at the end of
// the list and not edited in place.
void SpeechCaption::sync() {
    const auto& captions = sequence_.captions.get();
    const int n = static_cast<int>(captions.size());
    const int t = sequence_.topIndex.get();
    const bool complete = sequence_.onboardingComplete.get();
    const auto animation = currentViewAnimation().value_or(Animation::none());
    bool added = false;
    while (static_cast<int>(captions_.size()) < n) {
        const int a = static_cast<int>(captions_.size());
        auto* bin = Gtk::make_managed<EffectBin>(*makeTextLabel(text(captions[a]), kCaptionStyle));
        bin->set_parent(*this);
        // A new caption starts where it waits, not from the top.
        bin->setEffect(Effect{opacity(a, t, complete), 0, offsetY(a, t, captions, metrics_)});
        captions_.push_back(bin);
        added = true;
    }
    const auto [first, last] = shownRange(t, n, complete);
    for (int a = 0; a < n; ++a) {
        EffectBin* bin = captions_[a];
        // Turned off, the view is unmapped and snapshot_child skips it, so captions far from the
        // top one cost no drawing.
        bin->set_child_visible(a >= first && a <= last);
        bin->animateTo(Effect{opacity(a, t, complete), 0, offsetY(a, t, captions, metrics_)}, animation);
    }
    // Moving a caption changes only its effect. A new child needs measuring and allocating before
    // it can be drawn, hence a resize just for those.
    if (added) queue_resize();
}

void SpeechCaption::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                  int& minimumBaseline, int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    // As wide as it is offered; as high as the caption area. Captions keep their own size.
    minimum = natural = orientation == Gtk::Orientation::VERTICAL ? static_cast<int>(std::ceil(areaHeight())) : 0;
}

// The views all share the origin and overlap in layout; the offset in their effect spreads them
// out. The width is measured first because the height depends on it.
void SpeechCaption::size_allocate_vfunc(int, int, int) {
    for (auto* bin : captions_) {
        int min = 0, width = 0, height = 0, b1 = -1, b2 = -1;
        bin->measure(Gtk::Orientation::HORIZONTAL, -1, min, width, b1, b2);
        bin->measure(Gtk::Orientation::VERTICAL, width, min, height, b1, b2);
        bin->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
    }
}

void SpeechCaption::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    // Captions stay visible up to clipOvershoot above and below the area, and no further.
    const double o = metrics_.clipOvershoot;
    // The height grows by twice the overshoot because the origin moved up by one: an area of 200
    // with 140 is clipped from -140 to 340.
    const graphene_rect_t clip =
        GRAPHENE_RECT_INIT(0, float(-o), float(get_width()), float(get_height() + 2 * o));
    gtk_snapshot_push_clip(snapshot->gobj(), &clip);
    const auto& captions = sequence_.captions.get();
    for (std::size_t a = 0; a < captions_.size(); ++a) {
        EffectBin* bin = captions_[a];
        // The offset at this moment of the animation, not the one it is heading for, so the fade
        // follows the movement.
        const double top = bin->model().current().offsetY;
        const std::size_t rows = a < captions.size() ? std::max<std::size_t>(captions[a].rows.size(), 1) : 1;
        // Lower rows fade later than the first, so when the first is fully opaque the caption can
        // be drawn in one go.
        if (topFade(top, metrics_) >= 1) {
            snapshot_child(*bin, snapshot);
            continue;
        }
        // Drifting up past the area's top, each row fades out before it reaches the window controls.
        for (std::size_t row = 0; row < rows; ++row) {
            const double rowTop = top + kRowHeight * double(row);
            const double fade = topFade(rowTop, metrics_);
            if (fade <= 0) continue;
            // The last band reaches down to the end of the outer clip, so nothing of the text
            // below its 40 points is cut off.
            const bool last = row + 1 == rows;
            const graphene_rect_t band = GRAPHENE_RECT_INIT(
                0, float(rowTop), float(get_width()), float(last ? get_height() + o - rowTop : kRowHeight));
            gtk_snapshot_push_clip(snapshot->gobj(), &band);
            if (fade < 1) gtk_snapshot_push_opacity(snapshot->gobj(), fade);
            snapshot_child(*bin, snapshot);
            // Pops mirror the pushes: opacity first, if it was pushed, then the band. The skip
            // above comes before either push, which keeps the stack balanced.
            if (fade < 1) gtk_snapshot_pop(snapshot->gobj());
            gtk_snapshot_pop(snapshot->gobj());
        }
    }
    gtk_snapshot_pop(snapshot->gobj());
}

}  // namespace velra
