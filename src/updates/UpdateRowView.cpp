/*
 * Draws the update row and keeps it in step with its model and the updater. A phase change
 * refreshes the title and the button and, while the row is mapped, has the model restart the
 * button's move. The model answers through its observables, whose observers here turn the new form
 * into animated width and opacities that allocation and snapshot read back. Mapping the row syncs
 * the button and lends the model a scroll callback; unmapping takes that callback back. Children
 * are raw pointers parented by hand, so they must be unparented before the row goes.
 */
#include "updates/UpdateRowView.h"

#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/snapshot.h>

#include <cmath>

#include "ui/KeyboardReach.h"
#include "ui/RendererCache.h"
#include "ui/ColorFromHex.h"
#include "ui/ContentShapeButton.h"
#include "ui/CrossFadeLabel.h"
#include "ui/DarkNativeSpinner.h"
#include "ui/PermissionAssetIcon.h"
#include "ui/ScaleOnlyBounceButtonStyle.h"
#include "ui/ShapeSurface.h"
#include "ui/TextLabel.h"
#include "ui/VelraShape.h"
#include "ui/VelraSweepingBorder.h"
#include "ui/ViewAnimation.h"
#include "updates/UpdatePresentation.h"
#include "updates/UpdateProgressViews.h"
#include "updates/UpdateRowModel.h"
#include "updates/VelraUpdater.h"

namespace velra {

namespace {

// The animation in force while an observer runs, so whoever sets the observable decides how the
// change moves. With none in force the value jumps.
Animation animationNow() { return currentViewAnimation().value_or(Animation::none()); }
// The button's frame keeps this size in both forms. The capsule shrinks inside it against the
// right edge, so the row's title never has to be laid out anew.
constexpr int kUpdateButtonFrameWidth = 130, kUpdateButtonHeight = 38;

}  // namespace

// The button's face: a white capsule as wide as the row asks, with the title, the spinner and the
// download indicator centred over each other.
class UpdateRowView::ButtonLabel : public Gtk::Widget {
public:
    explicit ButtonLabel(UpdateRowView& row) : Glib::ObjectBase("UpdateRowButtonLabel"), row_(row) {
        title_ = makeTextLabel("Check", {16, PANGO_WEIGHT_NORMAL, colorFromHex("343A56")});
        title_->set_parent(*this);
        spinner_ = Gtk::make_managed<DarkNativeSpinner>();
        spinner_->set_spinning(false);
        spinner_->set_parent(*this);
        // Runs on destruction as well as from the destructor. The first run clears the pointers,
        // so the second finds nothing to unparent.
        signal_destroy().connect([this] { release(); });
    }
    ~ButtonLabel() override { release(); }

    // The row's observers animate these two; the snapshot below reads their current values.
    AnimatedValue titleOpacity{1}, spinnerOpacity{0};
    Gtk::Label* title() const { return title_; }
    void setSpinning(bool spinning) {
        if (spinner_) spinner_->set_spinning(spinning);
    }
    // Swaps the download indicator, or removes it when given null. The old one is unparented
    // first, which may destroy it, as the parent holds the reference to a managed widget. The new
    // one then needs an allocation before it can be drawn.
    void setIndicator(Gtk::Widget* indicator) {
        if (indicator_ && indicator_->get_parent() == this) indicator_->unparent();
        indicator_ = indicator;
        if (indicator_) indicator_->set_parent(*this);
        queue_allocate();
    }

protected:
    void measure_vfunc(Gtk::Orientation o, int, int& minimum, int& natural, int& mb, int& nb) const override {
        minimum = natural = o == Gtk::Orientation::HORIZONTAL ? kUpdateButtonFrameWidth : kUpdateButtonHeight;
        mb = nb = -1;
    }
    // Centres the children on the capsule, not on the frame. In a frame 130 wide, a capsule 38
    // wide covers 92 to 130, so cx is 111, the spinner starts at 102 and the indicator at 97 (96.5
    // rounded). A capsule 70 wide moves cx to 95.
    void size_allocate_vfunc(int width, int height, int) override {
        if (!title_) return;
        const double w = row_.buttonLabelWidth();
        const double cx = width - w / 2;
        int min = 0, tw = 0, th = 0, b1 = 0, b2 = 0;
        // The natural width comes first because the height is then asked for that width.
        title_->measure(Gtk::Orientation::HORIZONTAL, -1, min, tw, b1, b2);
        title_->measure(Gtk::Orientation::VERTICAL, tw, min, th, b1, b2);
        title_->size_allocate(Gtk::Allocation(int(std::lround(cx - tw / 2.0)), (height - th) / 2, tw, th), -1);
        spinner_->size_allocate(Gtk::Allocation(int(std::lround(cx - 9)), (height - 18) / 2, 18, 18), -1);
        if (indicator_)
            indicator_->size_allocate(Gtk::Allocation(int(std::lround(cx - 14.5)), (height - 29) / 2, 29, 29), -1);
    }
    // Draws the capsule, then the children clipped to it, so a title wider than the shrinking
    // capsule is cut at its edge instead of spilling over the row.
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        if (!title_) return;
        const double w = row_.buttonLabelWidth(), h = get_height();
        const Rect capsule{get_width() - w, 0, w, h};
        const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(get_width()), float(h));
        cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
        ShapeSurface::draw(cr, VelraShape::capsule(), capsule, ShapeFill::solid(white(0.92)), std::nullopt);
        cairo_destroy(cr);
        const GskRoundedRect clip = VelraShape::capsule().roundedClip(capsule);
        gtk_snapshot_push_rounded_clip(snapshot->gobj(), &clip);
        auto withOpacity = [&](Gtk::Widget& child, double opacity) {
            // A child that has faded out adds nothing to the snapshot.
            if (opacity <= 0.001) return;
            gtk_snapshot_push_opacity(snapshot->gobj(), opacity);
            snapshot_child(child, snapshot);
            gtk_snapshot_pop(snapshot->gobj());
        };
        withOpacity(*title_, titleOpacity.value());
        withOpacity(*spinner_, spinnerOpacity.value());
        // The indicator has no opacity of its own: it comes and goes at once with setIndicator().
        if (indicator_) snapshot_child(*indicator_, snapshot);
        // Ends the rounded clip; withOpacity has already popped what it pushed.
        gtk_snapshot_pop(snapshot->gobj());
    }

private:
    // Each child is unparented only if it still belongs to this widget. The null title_ left
    // behind makes allocation and snapshot return early.
    void release() {
        for (Gtk::Widget* child : {static_cast<Gtk::Widget*>(title_), static_cast<Gtk::Widget*>(spinner_), indicator_})
            if (child && child->get_parent() == this) child->unparent();
        title_ = nullptr;
        spinner_ = nullptr;
        indicator_ = nullptr;
    }
    // The row owns the animated capsule width, and the label asks it for the current value at each
    // layout and draw.
    UpdateRowView& row_;
    Gtk::Label* title_ = nullptr;
    DarkNativeSpinner* spinner_ = nullptr;
    Gtk::Widget* indicator_ = nullptr;
};

// Builds the children first, since the observers connected after them use label_ and border_
// without a null test. The order of the adopt() calls is also the drawing order, which puts the
// sweeping border on top.
UpdateRowView::UpdateRowView(UpdateRowModel& model)
    : Glib::ObjectBase("UpdateRowView"),
      model_(model),
      ticker_(*this, [this] {
          // Frames are wanted while the capsule's width or either opacity is moving. label_ is
          // null until the constructor's body makes it.
          return labelWidth_.isAnimating() || (label_ && (label_->titleOpacity.isAnimating() || label_->spinnerOpacity.isAnimating()));
      }, [] { return AnimationTicker::Work::Allocate; }) {
    set_size_request(kWidth, kHeight);
    auto* icon = Gtk::make_managed<PermissionAssetIcon>("profile-update-icon", "arrow.trianglehead.2.clockwise.rotate.90", 14.4);
    icon->setForeground(white(0.5));
    icon_ = icon;
    adopt(*icon_);
    title_ = Gtk::make_managed<CrossFadeLabel>(model_.softwareUpdatesRowTitle(), TextStyle{16, PANGO_WEIGHT_NORMAL, white(0.88)});
    adopt(*title_);

    label_ = Gtk::make_managed<ButtonLabel>(*this);
    label_->setSpinning(model_.updateButtonShowsSpinner.get());
    // The click has one target in every form of the button: checkForUpdates() picks the action
    // from the phase.
    const auto button = ScaleOnlyBounceButtonStyle::lively().makeButton(
        *label_, [this] { model_.updater.checkForUpdates(); });
    button_ = button.button;
    region_ = button.region;
    // region_ is what the row places, fades and closes to the pointer; button_ is kept for its
    // accessible state.
    adopt(*region_);

    border_ = Gtk::make_managed<VelraSweepingBorder>(VelraShape::roundedRectangle(25, true), 0, false);
    adopt(*border_);

    VelraUpdater& updater = model_.updater;
    // The title and the button follow the phase even while the row is unmapped. The animated move
    // does not, because on_map() puts the button straight into the right form.
    connections_.push_back(updater.phase.observe([this](const VelraUpdater::Phase&) {
        refreshTitle();
        refreshButton();
        if (appeared_) model_.restartUpdateButtonTransition();
    }));
    // This can change without a change of phase, and the button's clicks depend on both.
    connections_.push_back(updater.canCheckForUpdates.observe([this](const bool&) { refreshButton(); }));
    // Without an indicator the value is dropped; an indicator made later starts from the updater's
    // current progress.
    connections_.push_back(updater.downloadProgress.observe([this](const std::optional<double>& p) {
        if (indicator_) indicator_->setProgress(p);
    }));
    connections_.push_back(model_.updateButtonIsCompact.observe([this](const bool& compact) {
        labelWidth_.animateTo(updates::updateRowButtonLabelWidth(compact, model_.displayedUpdateButtonTitle.get()), animationNow());
        ticker_.kick();
    }));
    // The width is set, not animated, so the capsule fits the new title at once. No ticker runs
    // for this, hence the explicit allocation to centre the title again.
    connections_.push_back(model_.displayedUpdateButtonTitle.observe([this](const std::string& title) {
        label_->title()->set_text(title);
        labelWidth_.set(updates::updateRowButtonLabelWidth(model_.updateButtonIsCompact.get(), title));
        queue_allocate();
    }));
    connections_.push_back(model_.updateButtonShowsTitle.observe([this](const bool& shows) {
        label_->titleOpacity.animateTo(shows ? 1 : 0, animationNow());
        ticker_.kick();
    }));
    // The spinner stops turning as soon as it is hidden, even if its opacity is still fading.
    connections_.push_back(model_.updateButtonShowsSpinner.observe([this](const bool& shows) {
        label_->spinnerOpacity.animateTo(shows ? 1 : 0, animationNow());
        // A hidden spinner that spins would still draw every frame.
        label_->setSpinning(shows);
        ticker_.kick();
    }));
    // Testing indicator_ as well as the flag makes a repeated value harmless: there is at most one
    // indicator, and it is removed once.
    connections_.push_back(model_.updateButtonShowsDownloadProgress.observe([this](const bool& shows) {
        if (shows && !indicator_) {
            indicator_ = Gtk::make_managed<UpdateRowDownloadIndicator>();
            indicator_->setProgress(model_.updater.downloadProgress.get());
            label_->setIndicator(indicator_);
        } else if (!shows && indicator_) {
            // Cleared before the label lets go of the widget, so the progress observer cannot
            // reach one that is gone.
            indicator_ = nullptr;
            label_->setIndicator(nullptr);
        }
    }));
    connections_.push_back(model_.isUpdateRowShimmerActive.observe([this](const bool& active) { border_->setActive(active); }));
    connections_.push_back(model_.updateRowShimmerProgress.observe([this](const double& progress) {
        border_->progress().animateTo(progress, animationNow());
    }));
    // The number itself is not used; its change is the request.
    connections_.push_back(model_.profileUpdateScrollRequest.observe([this](const int&) { model_.scrollToUpdatesRow(); }));
    // Sets clicks, opacity and tooltip for the state the updater is already in.
    refreshButton();
    signal_destroy().connect([this] { releaseChildren(); });
}

UpdateRowView::~UpdateRowView() { releaseChildren(); }

// Parents the child and records it for drawing and for the release. The parent keeps a managed
// child alive.
void UpdateRowView::adopt(Gtk::Widget& child) {
    child.set_parent(*this);
    children_.push_back(&child);
}

// Observers are disconnected before the children go, because they write to those children. Called
// from the destroy signal and the destructor; the second call finds both lists empty. An empty
// children_ also stops later allocation and drawing.
void UpdateRowView::releaseChildren() {
    for (auto& c : connections_) c.disconnect();
    connections_.clear();
    for (auto* child : children_)
        if (child->get_parent() == this) child->unparent();
    children_.clear();
}

std::string UpdateRowView::shownTitle() const { return title_ ? title_->text() : std::string(); }

bool UpdateRowView::buttonTakesClicks() const {
    return updates::isUpdateRowButtonEnabled(model_.updater.phase.get(), model_.updater.canCheckForUpdates.get());
}

// Uses a curve of its own instead of the animation in force, so the title cross-fades on a phase
// change however that change came about.
void UpdateRowView::refreshTitle() {
    if (title_) title_->setText(model_.softwareUpdatesRowTitle(), Animation::timingCurve(kSharedEasing, 0.72));
}

// Two conditions are kept apart here. A missing source dims the button and gives a reason, while a
// phase that takes no clicks, such as checking, closes it to the pointer at full opacity.
void UpdateRowView::refreshButton() {
    if (!region_) return;
    region_->set_can_target(buttonTakesClicks());
    // A copy built without a feed can never check: the button says so instead of looking ready.
    const bool hasSource = model_.updater.hasUpdateSource();
    region_->set_opacity(hasSource ? 1.0 : kNoSourceButtonOpacity);
    // Set on the row because region_, when it is no pointer target, would not bring up a tooltip
    // itself.
    set_tooltip_text(hasSource ? "" : kNoUpdateSourceText);
    // Taking no clicks (checking, installing, no source), it is heard disabled, and why.
    setShownDisabled(*region_, *button_, !buttonTakesClicks(), hasSource ? "" : kNoUpdateSourceText);
}

// The form is synced before appeared_ is set, so the row shows up in its current form and later
// phase changes go through the animated transition.
void UpdateRowView::on_map() {
    Gtk::Widget::on_map();
    model_.syncUpdateButtonState();
    appeared_ = true;
    model_.scrollProfileToUpdatesRow = [this] { scrollIntoCentre(); };
}

// The scroll callback and the tick both hold this row, so they end with its mapping. A scroll
// under way stops where it is.
void UpdateRowView::on_unmap() {
    appeared_ = false;
    model_.scrollProfileToUpdatesRow = nullptr;
    if (scrollTick_) remove_tick_callback(scrollTick_);
    scrollTick_ = 0;
    Gtk::Widget::on_unmap();
}

// Finds the nearest scrolled window above the row and moves its vertical adjustment. Without one,
// or if the row's position cannot be worked out, nothing happens.
void UpdateRowView::scrollIntoCentre() {
    Gtk::Widget* ancestor = get_parent();
    while (ancestor && !dynamic_cast<Gtk::ScrolledWindow*>(ancestor)) ancestor = ancestor->get_parent();
    auto* scroll = dynamic_cast<Gtk::ScrolledWindow*>(ancestor);
    if (!scroll || !scroll->get_child()) return;
    graphene_point_t top = GRAPHENE_POINT_INIT(0, 0), inContent{};
    if (!gtk_widget_compute_point(GTK_WIDGET(gobj()), scroll->get_child()->gobj(), &top, &inContent)) return;
    auto adjustment = scroll->get_vadjustment();
    // Puts the row's middle at the page's middle, kept within the scroll range. A row at 900 on a
    // page of 600 gives 900 + 25 - 300 = 625; if the content ends at 1000, the target is held at
    // 400.
    const double target = std::clamp(inContent.y + kHeight / 2.0 - adjustment->get_page_size() / 2,
                                     adjustment->get_lower(), adjustment->get_upper() - adjustment->get_page_size());
    // Starting from the list's present position lets a new request during a move carry on without
    // a jump.
    scrollOffset_.set(adjustment->get_value());
    scrollOffset_.animateTo(target, Animation::easeInOut(0.58));
    // One tick callback is enough: the running one reads scrollOffset_ and so follows the new
    // target.
    if (scrollTick_) return;
    scrollTick_ = add_tick_callback([this, scroll](const Glib::RefPtr<Gdk::FrameClock>&) {
        scroll->get_vadjustment()->set_value(scrollOffset_.value());
        if (scrollOffset_.isAnimating()) return true;
        // Returning false removes the callback, so the id is cleared for on_unmap() not to remove
        // it again. The end value has been written by then.
        scrollTick_ = 0;
        return false;
    });
}

void UpdateRowView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                  int& naturalBaseline) const {
    minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? kWidth : kHeight;
    minimumBaseline = naturalBaseline = -1;
}

// At 400 × 50 the icon spans 15 to 35, the title starts at 47 and the button at 400 - 6 - 130 =
// 264, which leaves the title 264 - 12 - 47 = 205. In a narrower row the title's width stops at 0
// instead of going negative.
void UpdateRowView::size_allocate_vfunc(int width, int height, int) {
    if (children_.empty()) return;
    icon_->size_allocate(Gtk::Allocation(15, (height - 20) / 2, 20, 20), -1);
    int min = 0, th = 0, b1 = 0, b2 = 0;
    title_->measure(Gtk::Orientation::VERTICAL, -1, min, th, b1, b2);
    const int titleX = 15 + 20 + 12;
    const int buttonX = width - 6 - kUpdateButtonFrameWidth;
    title_->size_allocate(Gtk::Allocation(titleX, (height - th) / 2, std::max(0, buttonX - 12 - titleX), th), -1);
    region_->size_allocate(Gtk::Allocation(buttonX, (height - kUpdateButtonHeight) / 2, kUpdateButtonFrameWidth, kUpdateButtonHeight), -1);
    border_->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
}

// Background and inner border go into one Cairo drawing beneath the children. The border's path is
// inset by half a point, with its radius reduced to match, so the 1-point stroke stays inside the
// row.
void UpdateRowView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (children_.empty()) return;
    const Rect bounds{0, 0, double(get_width()), double(get_height())};
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(bounds.width), float(bounds.height));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
    ShapeSurface::draw(cr, VelraShape::roundedRectangle(25, true), bounds,
                       ShapeFill::verticalGradient(white(0.06), white(0.22)), std::nullopt);
    // The 1-point inner border.
    ShapeSurface::draw(cr, VelraShape::roundedRectangle(24.5, true),
                       Rect{0.5, 0.5, bounds.width - 1, bounds.height - 1}, std::nullopt, ShapeStroke{white(0.08), 1});
    cairo_destroy(cr);
    for (auto* child : children_) snapshot_child(*child, snapshot);
}

}  // namespace velra
