/*
 * Stacks its layers as direct children of one custom widget and keeps their visibility, opacity,
 * blur and focus in step with the controller's observable values. A change there runs an observer,
 * which switches a layer outright or gives a tween a new target; the tween callbacks then write
 * opacity, offset and blur. Tutorial pieces are made when needed and dropped by the finish handler
 * of their presence tween, so a target of 0 means leaving, not gone. Measuring, allocation and
 * drawing are done by hand, and the draw order puts notices on top. Teardown stops observers and
 * tweens before it detaches the children they touch.
 */
#include "presentation/PresentationSessionRootView.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtkmm/window.h>

#include "presentation/PresentationInnerDragHotspot.h"
#include "presentation/PresentationLayerBin.h"
#include "presentation/PresentationLoadingMark.h"
#include "presentation/PresentationMoveTutorial.h"
#include "presentation/PresentationSessionController.h"
#include "presentation/PresentationStyle.h"
#include "presentation/PresentationSurface.h"
#include "presentation/PresentationTutorialCard.h"
#include "ui/FreeHomeToastRow.h"
#include "ui/KeyboardReach.h"
#include "ui/ViewAnimation.h"

namespace velra {

namespace {
// How far below its resting place the card starts, in pixels. The offset is kCardRise * (1 - v),
// so at presence 0.25 the card still sits 21 pixels low.
constexpr double kCardRise = 28;
constexpr double kMoveTutorialRise = 12;
const Animation kTutorialVisibility = Animation::easeOut(0.38);
}  // namespace

// The order matters: layers first, then the tweens whose callbacks write to them, then the
// observers that drive the tweens, and last one pass by hand to take over the controller's present
// state.
PresentationSessionRootView::PresentationSessionRootView(PresentationSessionController& controller,
                                                         std::shared_ptr<PresentationSurface> content, Size size)
    : Glib::ObjectBase("VelraPresentationSessionRootView"),
      controller_(controller),
      content_(std::move(content)),
      size_(size) {
    installPresentationStyle();
    // Needed because size_allocate_vfunc may give a layer more room than the view has; the
    // overhang is clipped here.
    set_overflow(Gtk::Overflow::HIDDEN);

    // 1. The content, blurred while the tutorial shows.
    contentLayer_ = Gtk::make_managed<PresentationLayerBin>();
    if (content_) contentLayer_->setChild(&content_->widget());
    contentLayer_->set_parent(*this);

    // 2. The loading layer: black, taking every click, the mark and the notice centred.
    loadingLayer_.add_css_class("velra-presentation-loading");
    loadingStack_.set_halign(Gtk::Align::CENTER);
    loadingStack_.set_valign(Gtk::Align::CENTER);
    loadingStack_.set_vexpand(true);
    mark_ = Gtk::make_managed<PresentationLoadingMark>(72);
    mark_->set_halign(Gtk::Align::CENTER);
    loadingStack_.append(*mark_);
    notice_.add_css_class("velra-presentation-notice");
    notice_.set_wrap(true);
    notice_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    notice_.set_justify(Gtk::Justification::CENTER);
    notice_.set_max_width_chars(1);  // the width comes from the size request below
    notice_.set_size_request(320, -1);
    notice_.set_halign(Gtk::Align::CENTER);
    notice_.set_visible(false);
    loadingStack_.append(notice_);
    closeButton_.set_label("Close");
    closeButton_.add_css_class("velra-presentation-capsule");
    closeButton_.add_css_class("velra-presentation-close");
    closeButton_.set_halign(Gtk::Align::CENTER);
    // Without focus on click, pressing the button leaves the keyboard focus where it was.
    closeButton_.set_focusable(false);
    closeButton_.set_focus_on_click(false);
    closeButton_.set_visible(false);
    closeButton_.signal_clicked().connect([this] { controller_.stopPresentation(true); });
    loadingStack_.append(closeButton_);
    loadingLayer_.append(loadingStack_);
    loadingLayer_.set_parent(*this);

    // 3. The tutorial layer: the dim takes clicks; the card or the move tutorial above it.
    dim_.add_css_class("velra-presentation-dim");
    dim_.set_hexpand(true);
    dim_.set_vexpand(true);
    // The dim is the overlay's main child, so it fills the layer, and the card and move layers
    // float above it at their own alignment.
    tutorialLayer_.set_child(dim_);
    cardLayer_ = Gtk::make_managed<PresentationLayerBin>();
    cardLayer_->set_halign(Gtk::Align::CENTER);
    cardLayer_->set_valign(Gtk::Align::CENTER);
    tutorialLayer_.add_overlay(*cardLayer_);
    moveLayer_ = Gtk::make_managed<PresentationLayerBin>();
    moveLayer_->set_halign(Gtk::Align::CENTER);
    moveLayer_->set_valign(Gtk::Align::START);
    tutorialLayer_.add_overlay(*moveLayer_);
    // Hidden at opacity 0, which matches the start value of tutorialOpacity_ below.
    tutorialLayer_.set_visible(false);
    tutorialLayer_.set_opacity(0);
    tutorialLayer_.set_parent(*this);

    // 4. The drag hotspot at the top centre.
    hotspot_ = Gtk::make_managed<PresentationInnerDragHotspot>(controller_);
    hotspot_->set_visible(false);
    hotspot_->set_parent(*this);

    // 5. The presenter's notices, over everything; they never take the pointer.
    noticeRow_ = Gtk::make_managed<FreeHomeToastRow>([this] { return FreeHomeToastRow::Content{noticeText_, false}; });
    noticeRow_->showPhase(std::nullopt);
    noticeRow_->set_parent(*this);

    blur_ = std::make_unique<PresentationTween>(*this, 0.0, [this](double v) { contentLayer_->setBlurRadius(v); });
    tutorialOpacity_ = std::make_unique<PresentationTween>(*this, 0.0, [this](double v) {
        tutorialLayer_.set_opacity(v);
    });
    // The layer has to stay visible while it fades out, so it is hidden only here. If the tutorial
    // was shown again in the meantime the target is 1 and the layer stays.
    tutorialOpacity_->onFinished = [this] {
        if (tutorialOpacity_->target() <= 0) tutorialLayer_.set_visible(false);
    };
    cardPresence_ = std::make_unique<PresentationTween>(*this, 0.0, [this](double v) {
        cardLayer_->set_opacity(v);
        // The pointer test covers a call made while the tween is still being constructed and not
        // yet assigned. The offset follows the value only on the way in; on the way out it keeps
        // the 0 set by showCard.
        if (cardPresence_ && cardPresence_->target() > 0) cardLayer_->setOffsetY(kCardRise * (1 - v));
    });
    // Runs after entrances too, where the target is 1 and the card stays. After an exit the layer
    // lets go of the managed card, and card_, which does not own it, is cleared in the same step
    // so that nobody uses the old pointer.
    cardPresence_->onFinished = [this] {
        if (cardPresence_->target() > 0 || !card_) return;
        cardLayer_->setChild(nullptr);
        card_ = nullptr;
    };
    movePresence_ = std::make_unique<PresentationTween>(*this, 0.0, [this](double v) {
        moveLayer_->set_opacity(v);
        if (movePresence_ && movePresence_->target() > 0) moveLayer_->setOffsetY(kMoveTutorialRise * (1 - v));
    });
    // The same rule as for the card: only a finished exit drops the piece and clears its pointer.
    movePresence_->onFinished = [this] {
        if (movePresence_->target() > 0 || !moveTutorial_) return;
        moveLayer_->setChild(nullptr);
        moveTutorial_ = nullptr;
    };

    // These lambdas capture this, so each connection is kept for the destructor to disconnect. The
    // handlers ignore the value passed in and read the controller again.
    connections_.push_back(controller_.isPresentationContentReady.observe([this](const bool&) { contentReadyChanged(); }));
    connections_.push_back(controller_.presentationLoadingProgress.observe(
        [this](const double& p) { mark_->setProgress(p, currentViewAnimation()); }));
    connections_.push_back(controller_.presentationLoadingError.observe([this](const auto&) { errorChanged(); }));
    connections_.push_back(controller_.isPresentationTutorialVisible.observe(
        [this](const bool&) { tutorialVisibilityChanged(currentViewAnimation()); }));
    connections_.push_back(controller_.presentationTutorialStep.observe(
        [this](const PresentationTutorialStep&) { tutorialStepChanged(currentViewAnimation()); }));
    connections_.push_back(controller_.presenterNotice.observe([this](const auto&) { noticeChanged(); }));

    // The starting state lands without animation. The tutorial step needs no call of its own,
    // since tutorialVisibilityChanged ends by applying it.
    mark_->setProgress(controller_.presentationLoadingProgress.get(), std::nullopt);
    contentReadyChanged();
    errorChanged();
    tutorialVisibilityChanged(std::nullopt);

    // Keys other than the window's own go to the content.
    signal_map().connect([this] {
        // The content may be null from the start or after releaseContent.
        if (content_) content_->widget().grab_focus();
    });
}

PresentationSessionRootView::~PresentationSessionRootView() {
    // Observers, the notice phases and the tweens all call back into this object and its layers,
    // so they are stopped before any layer is taken apart.
    for (auto& c : connections_) c.disconnect();
    noticePhases_ = Task();
    blur_.reset();
    tutorialOpacity_.reset();
    cardPresence_.reset();
    movePresence_.reset();
    // Children of our own containers go first: a managed container is finalised on its unparent,
    // before its C++ side could let go of them.
    if (contentLayer_) contentLayer_->setChild(nullptr);
    if (cardLayer_) cardLayer_->setChild(nullptr);
    if (moveLayer_) moveLayer_->setChild(nullptr);
    // GTK expects a widget to have no children left when it is finalised, so everything attached
    // with set_parent is unparented here, the member boxes as well as the managed widgets.
    for (Gtk::Widget* child :
         std::initializer_list<Gtk::Widget*>{contentLayer_, &loadingLayer_, &tutorialLayer_, hotspot_, noticeRow_})
        if (child) child->unparent();
}

// The widget leaves the layer before the reference is dropped, as this may be the last one.
// Afterwards content_ is null, which is why the focus code tests it.
void PresentationSessionRootView::releaseContent() {
    if (contentLayer_) contentLayer_->setChild(nullptr);
    content_.reset();
}

bool PresentationSessionRootView::isLoadingLayerShown() const { return loadingLayer_.get_visible(); }
bool PresentationSessionRootView::isTutorialLayerShown() const { return tutorialLayer_.get_visible(); }
bool PresentationSessionRootView::isHotspotShown() const { return hotspot_->get_visible(); }
double PresentationSessionRootView::contentBlurRadius() const { return contentLayer_->blurRadius(); }

std::optional<std::string> PresentationSessionRootView::shownNotice() const {
    // noticeText_ keeps the last text after the notice has gone, so the flag decides, not the
    // string.
    return noticeShowing_ ? std::optional<std::string>(noticeText_) : std::nullopt;
}

// An absent notice hides the row at once, and a new text starts the phases from the beginning. The
// same text is ignored only while it is showing; once its phases have ended it counts as new.
void PresentationSessionRootView::noticeChanged() {
    const auto& notice = controller_.presenterNotice.get();
    if (!notice) {
        noticePhases_ = Task();
        noticeShowing_ = false;
        noticeRow_->showPhase(std::nullopt);
        return;
    }
    // The same word again while it shows: it stays as it is.
    if (noticeShowing_ && *notice == noticeText_) return;
    // The old phase sequence goes first: its closing callback clears noticeShowing_, which must
    // not happen to the new notice.
    noticePhases_ = Task();
    noticeText_ = *notice;
    noticeShowing_ = true;
    // Going through no phase with animation off makes a replacing notice start from the entering
    // state instead of gliding there from wherever the old one stood.
    withoutViewAnimation([this] {
        noticeRow_->showPhase(std::nullopt);
        noticeRow_->showPhase(FreeHomeToastRow::Phase::entering);
    });
    // The row's height is worked out from its content in size_allocate_vfunc, so a new text needs
    // a new allocation.
    queue_allocate();
    noticePhases_ = FreeHomeToastRow::runPhases(kNoticeReadSeconds, [this](std::optional<FreeHomeToastRow::Phase> phase) {
        noticeRow_->showPhase(phase);
        // An empty phase marks the end of the sequence; clearing the flag also stops
        // snapshot_vfunc from drawing the row.
        if (!phase) noticeShowing_ = false;
    });
}

void PresentationSessionRootView::contentReadyChanged() {
    const bool ready = controller_.isPresentationContentReady.get();
    // The hotspot first: hiding the loading layer re-picks the widget under the pointer.
    hotspot_->set_visible(ready);
    loadingLayer_.set_visible(!ready);
}

// The label and button live in the loading layer, so an error can be seen only while the content
// is not ready.
void PresentationSessionRootView::errorChanged() {
    const auto& error = controller_.presentationLoadingError.get();
    notice_.set_text(error ? *error : "");
    notice_.set_visible(error.has_value());
    closeButton_.set_visible(error.has_value());
}

void PresentationSessionRootView::tutorialVisibilityChanged(std::optional<Animation> animation) {
    // The whole view animates visibility changes on its own curve; unanimated changes land at once.
    if (animation) animation = kTutorialVisibility;
    const bool visible = controller_.isPresentationTutorialVisible.get();
    // Shown before the fade in starts. On the way out nothing is hidden here; that waits for
    // tutorialOpacity_ to finish.
    if (visible) tutorialLayer_.set_visible(true);
    tutorialOpacity_->set(visible ? 1.0 : 0.0, animation);
    blur_->set(visible ? kTutorialBlurRadius : 0.0, animation);
    tutorialStepChanged(animation);
}

// While the tutorial is visible exactly one of the two pieces is asked for and the other is sent
// away, so on a change to or from the move step both exist for a while and cross-fade.
void PresentationSessionRootView::tutorialStepChanged(std::optional<Animation> animation) {
    const bool visible = controller_.isPresentationTutorialVisible.get();
    const auto step = controller_.presentationTutorialStep.get();
    if (!visible) {
        // Hidden with the layer: the pieces stay as they were until the layer has faded.
        if (!tutorialLayer_.get_visible() || !animation) {
            showCard(false, std::nullopt);
            showMoveTutorial(false, std::nullopt);
        }
        return;
    }
    showCard(step != PresentationTutorialStep::move, animation);
    showMoveTutorial(step == PresentationTutorialStep::move, animation);
    // Comes after showCard, which may only just have created the card; a card that was already
    // there learns its new step here.
    if (card_ && step != PresentationTutorialStep::move) card_->setStep(step);
}

// Creates the card at presence 0 and sends it to 1. A card that is still fading out is reused,
// since card_ is cleared only when the exit has finished.
void PresentationSessionRootView::showCard(bool shown, std::optional<Animation> animation) {
    if (shown) {
        if (!card_) {
            card_ = Gtk::make_managed<PresentationTutorialCard>(controller_, controller_.presentationTutorialStep.get());
            cardLayer_->setChild(card_);
            cardPresence_->set(0, std::nullopt);
            // Set by hand because the presence callback leaves the offset alone while its target
            // is 0.
            cardLayer_->setOffsetY(animation ? kCardRise : 0);
        }
        cardPresence_->set(1, animation);
        return;
    }
    if (!card_) return;
    // Focus moves out now, while the card is still in the window, and not when the finish handler
    // removes it.
    returnFocusFrom(card_);
    card_->model().disappear();
    cardLayer_->setOffsetY(0);  // leaves by fading only
    // Comes last because finishing this tween drops the card and clears card_, which the lines
    // above still use.
    cardPresence_->set(0, animation);
}

// Works like showCard with its own layer, tween and smaller rise; the piece depends on no step, so
// nothing has to be passed on to it later.
void PresentationSessionRootView::showMoveTutorial(bool shown, std::optional<Animation> animation) {
    if (shown) {
        if (!moveTutorial_) {
            moveTutorial_ = Gtk::make_managed<PresentationMoveTutorial>(controller_);
            moveLayer_->setChild(moveTutorial_);
            movePresence_->set(0, std::nullopt);
            moveLayer_->setOffsetY(animation ? kMoveTutorialRise : 0);
        }
        movePresence_->set(1, animation);
        return;
    }
    if (!moveTutorial_) return;
    returnFocusFrom(moveTutorial_);
    moveLayer_->setOffsetY(0);
    movePresence_->set(0, animation);
}

namespace {
// Walks depth first in child order, which becomes the Tab order. A hidden or insensitive widget
// ends the walk for its whole subtree, so buttons inside it are never stops.
void collectButtons(Gtk::Widget& widget, std::vector<Gtk::Widget*>& stops) {
    if (!widget.get_visible() || !widget.get_sensitive()) return;
    if (widget.get_focusable() && dynamic_cast<Gtk::Button*>(&widget)) stops.push_back(&widget);
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) collectButtons(*child, stops);
}

// True for the piece itself or any descendant; false when the piece is in no window or nothing has
// the focus.
bool holdsFocus(Gtk::Widget& piece) {
    auto* root = piece.get_root();
    auto* focus = root ? root->get_focus() : nullptr;
    return focus && (focus == &piece || focus->is_ancestor(piece));
}
}  // namespace

bool PresentationSessionRootView::moveTutorialFocus(bool forward) {
    // The controller is asked as well because an animated hide leaves the presence targets at 1
    // and the layer visible until it has faded.
    if (!controller_.isPresentationTutorialVisible.get() || !tutorialLayer_.get_visible()) return false;
    // The piece on its way in, never one fading out.
    Gtk::Widget* piece = nullptr;
    if (card_ && cardPresence_->target() > 0) piece = card_;
    else if (moveTutorial_ && movePresence_->target() > 0) piece = moveTutorial_;
    if (!piece || !piece->get_mapped()) return false;
    std::vector<Gtk::Widget*> stops;
    collectButtons(*piece, stops);
    if (stops.empty()) return false;
    auto* root = get_root();
    auto* focus = root ? root->get_focus() : nullptr;
    const auto at = std::find(stops.begin(), stops.end(), focus);
    const std::ptrdiff_t n = std::ptrdiff_t(stops.size());
    // Used when the focus is not on one of the stops: forward enters at the first, backward at the
    // last.
    std::ptrdiff_t next = forward ? 0 : n - 1;
    // Adding n keeps the remainder from going negative. With three stops, forward from the last
    // gives (2 + 1 + 3) % 3 = 0 and backward from the first gives (0 - 1 + 3) % 3 = 2.
    if (at != stops.end()) next = ((at - stops.begin()) + (forward ? 1 : -1) + n) % n;
    if (!stops[std::size_t(next)]->grab_focus()) return false;
    if (auto* window = dynamic_cast<Gtk::Window*>(root)) showFocusMovedByKeyboard(*window);
    return true;
}

void PresentationSessionRootView::returnFocusFrom(Gtk::Widget* piece) {
    if (!piece || !holdsFocus(*piece)) return;
    if (content_) content_->widget().grab_focus();
    // The content may be absent or may refuse the focus. Then the window's focus is cleared, so it
    // does not stay in a piece that is about to go. The root exists here, because holdsFocus found
    // the focus through it.
    if (piece && holdsFocus(*piece)) get_root()->unset_focus();
}

// Width and height do not depend on each other, so measure_vfunc can ignore the size it is
// measured for.
Gtk::SizeRequestMode PresentationSessionRootView::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void PresentationSessionRootView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                                int& minimumBaseline, int& naturalBaseline) const {
    // The window decides the size; the content never pushes it.
    minimum = 1;
    // Taken from the size given at construction, with fractions cut off: 640.9 becomes 640.
    natural = static_cast<int>(orientation == Gtk::Orientation::HORIZONTAL ? size_.width : size_.height);
    minimumBaseline = naturalBaseline = -1;
}

void PresentationSessionRootView::size_allocate_vfunc(int width, int height, int baseline) {
    // Gives a child the whole view, or its minimum if that is larger, centred. In a view 300 wide
    // a child with minimum 360 gets x = (300 - 360) / 2 = -30 and hangs over by 30 on each side.
    // The height is measured for the width already chosen, so wrapped text counts.
    auto allocateFull = [&](Gtk::Widget& child) {
        if (!child.get_visible()) return;
        int minW = 0, natW = 0, minH = 0, natH = 0, b1 = 0, b2 = 0;
        child.measure(Gtk::Orientation::HORIZONTAL, -1, minW, natW, b1, b2);
        const int w = std::max(width, minW);
        child.measure(Gtk::Orientation::VERTICAL, w, minH, natH, b1, b2);
        const int h = std::max(height, minH);
        child.size_allocate(Gtk::Allocation((width - w) / 2, (height - h) / 2, w, h), baseline);
    };
    allocateFull(*contentLayer_);
    allocateFull(loadingLayer_);
    allocateFull(tutorialLayer_);
    if (hotspot_->get_visible()) {
        int m = 0, n = 0, b1 = 0, b2 = 0;
        // The results are not used, as the hotspot has a fixed size, but GTK warns when a widget
        // is allocated without having been measured.
        hotspot_->measure(Gtk::Orientation::HORIZONTAL, -1, m, n, b1, b2);
        hotspot_->measure(Gtk::Orientation::VERTICAL, -1, m, n, b1, b2);
        hotspot_->size_allocate(Gtk::Allocation((width - PresentationInnerDragHotspot::kWidth) / 2, 0,
                                                PresentationInnerDragHotspot::kWidth,
                                                PresentationInnerDragHotspot::kHeight),
                                -1);
    }
    // The height depends on the width and is rounded up, so a row of 40.2 gets 41 pixels and is
    // not cut.
    noticeRow_->size_allocate(
        Gtk::Allocation(0, static_cast<int>(kNoticeTop), width, static_cast<int>(std::ceil(noticeRow_->rowHeight(width)))),
        -1);
}

void PresentationSessionRootView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    auto below = [&] {
        // The loading layer is opaque black over the whole view: drawing the page beneath it only
        // costs frames (the mark turns at the display's rate) and the page keeps loading unseen.
        if (!loadingLayer_.get_visible()) snapshot_child(*contentLayer_, snapshot);
        snapshot_child(loadingLayer_, snapshot);
        snapshot_child(tutorialLayer_, snapshot);
    };
    // Skipping the hotspot affects drawing only: it keeps its allocation and still receives the
    // pointer.
    if (!hotspot_->get_visible() || !hotspot_->isBarShown()) {
        // A blend around the whole page costs every frame: only while the bar is there to show.
        below();
        // Its capsule samples what lies beneath it: nothing to draw while no notice shows.
        if (noticeShowing_) snapshot_child(*noticeRow_, snapshot);
        return;
    }
    // The grab bar is drawn in difference with everything beneath it, so it shows on any page.
    gtk_snapshot_push_blend(s, GSK_BLEND_MODE_DIFFERENCE);
    below();
    // The first pop closes the lower input of the blend, the second closes the upper one and ends
    // it. Difference takes the distance between the two colours, so white over white comes out
    // black and white over black stays white.
    gtk_snapshot_pop(s);
    snapshot_child(*hotspot_, snapshot);
    gtk_snapshot_pop(s);
    // Drawn after the blend is closed, so the notice keeps its own colours.
    if (noticeShowing_) snapshot_child(*noticeRow_, snapshot);
}

}  // namespace velra
