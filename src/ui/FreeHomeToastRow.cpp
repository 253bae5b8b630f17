/*
 * Turns a toast's phase into motion. The phase sets whether the row is expanded, the two animated
 * lengths derive the capsule's size from that and from the message, and the outer FrameStack lays
 * the capsule and its content out from those lengths at each frame. The row's own effect moves it
 * in and out, while a separate one fades the message. runPhases only keeps time: it hands phases
 * to a callback and touches no row itself.
 */
#include "ui/FreeHomeToastRow.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>

#include "core/Curves.h"
#include "ui/AnnouncedAlert.h"
#include "ui/FreeHomeStyle.h"
#include "ui/FreeHomeToastCapsuleSurface.h"
#include "ui/TextLabel.h"
#include "ui/ViewAnimation.h"
#include "ui/NaturalSize.h"

namespace velra {

namespace {
constexpr double kIconFrame = 18;
constexpr double kIconLeading = 5;  // the icon's place, collapsed (centred in 28) and expanded alike
constexpr double kMessageLeading = 4;
constexpr double kMessageTrailing = 9;
// Room kept free on either side of a toast in the window, and above and below wrapped lines.
constexpr double kSideMargin = 16;
constexpr double kLinePadding = 5;
const Animation& phaseAnimation() {
    static const Animation animation = Animation::timingCurve(kRevealEasing, 0.46);
    return animation;
}
}  // namespace

FreeHomeToastRow::FreeHomeToastRow(std::function<Content()> content)
    : Glib::ObjectBase("FreeHomeToastRow"),
      content_(std::move(content)),
      width_([this](Size s) { return capsuleWidth(expanded_, s.width); }),
      height_([this](Size s) { return expanded_ ? expandedHeight(s.width) : height; }) {
    stack_ = Gtk::make_managed<FrameStack>();
    capsule_ = Gtk::make_managed<FreeHomeToastCapsuleSurface>();
    auto makeIcon = [](const char* symbol) {
        auto* icon = Gtk::make_managed<PermissionAssetIcon>("", symbol, kIconFrame * 0.72);
        icon->setForeground(homeWhite(0.92));
        return icon;
    };
    successIcon_ = makeIcon("checkmark.circle.fill");
    failureIcon_ = makeIcon("exclamationmark.circle.fill");
    // One line when it fits the window; a longer message wraps rather than running off both sides.
    message_ = makeTextLabel("", {14, PANGO_WEIGHT_NORMAL, homeWhite(0.62), 0, TextStyle::Lines::wrapped});
    message_->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    // In a bin of its own, so the message can fade while the row around it stays opaque.
    messageBin_ = Gtk::make_managed<EffectBin>(*message_);

    // Centres the capsule at its present width: collapsed in a row of 400 it starts at (400 - 28)
    // / 2 = 186.
    auto capsuleX = [this](Size s) { return (s.width - width_.at(s)) / 2; };
    stack_->add(*capsule_, [this, capsuleX](Size s) { return Rect{capsuleX(s), 0, width_.at(s), height_.at(s)}; });
    // The icon and message lie in the capsule and are clipped to it: while it widens, the message
    // fades in inside its edge, never beside it.
    auto* inside = Gtk::make_managed<FrameStack>();
    // The same threshold and radius as FreeHomeToastCapsuleSurface uses; they must change
    // together, or the content would be cut to another outline than the one drawn.
    inside->setClip([inside] {
        return inside->get_height() <= 28.5 ? VelraShape::capsule() : VelraShape::roundedRectangle(14, true);
    });
    // The inner stack is only as wide as the capsule, so its frame functions cannot learn the
    // row's width from their own bounds. The outer frame function stores it here before the inner
    // stack is allocated; both closures share the value, as it must outlive the constructor.
    auto rowWidth = std::make_shared<double>(0);
    for (Gtk::Widget* icon : {static_cast<Gtk::Widget*>(successIcon_), static_cast<Gtk::Widget*>(failureIcon_)})
        inside->add(*icon, [](Size) { return Rect{kIconLeading, (height - kIconFrame) / 2, kIconFrame, kIconFrame}; });
    // The message has its full width from the start instead of the animated one, so its lines do
    // not break anew while the capsule widens.
    inside->add(*messageBin_, [this, rowWidth](Size s) {
        return Rect{kIconLeading + kIconFrame + kMessageLeading, 0, messageWidth(*rowWidth), s.height};
    });
    stack_->add(*inside, [this, capsuleX, rowWidth](Size s) {
        *rowWidth = s.width;
        return Rect{capsuleX(s), 0, width_.at(s), height_.at(s)};
    });
    message_->set_valign(Gtk::Align::CENTER);
    message_->set_yalign(0.5);
    // Only the outer stack follows the lengths: its layout allocates the inner one in turn.
    stack_->follow(width_.motion());
    stack_->follow(height_.motion());
    setChild(stack_);
    set_can_target(false);
    setEffect({.opacity = 0});
    makeAnnouncedAlert(*this);
}

// The fixed parts take 36 points and the margins 32, so a row of 400 leaves 332: a message of 200
// keeps 200, one of 500 gets 332. In a row narrower than 68 the result is 0, not negative.
double FreeHomeToastRow::messageWidth(double rowWidth) const {
    const double room = rowWidth - 2 * kSideMargin - (kIconLeading + kIconFrame + kMessageLeading + kMessageTrailing);
    return std::max(0.0, std::min(naturalWidth(*message_), room));
}

// With a message 200 wide the expanded capsule is 5 + 18 + 4 + 200 + 9 = 236.
double FreeHomeToastRow::capsuleWidth(bool expanded, double rowWidth) const {
    if (!expanded) return height;
    return kIconLeading + kIconFrame + kMessageLeading + messageWidth(rowWidth) + kMessageTrailing;
}

// The half point of tolerance keeps a message that just fits on one line. Otherwise the label is
// measured at the width it will get: 34 points of text give 34 + 2 × 5 = 44, and the result is
// never below the collapsed height.
double FreeHomeToastRow::expandedHeight(double rowWidth) const {
    if (naturalWidth(*message_) <= messageWidth(rowWidth) + 0.5) return height;
    int minimum = 0, natural = 0, b1 = -1, b2 = -1;
    message_->measure(Gtk::Orientation::VERTICAL, int(messageWidth(rowWidth)), minimum, natural, b1, b2);
    return std::max(height, natural + 2 * kLinePadding);
}

Rect FreeHomeToastRow::capsuleFrame() const { return stack_->frameOf(*capsule_); }

void FreeHomeToastRow::updateContent() {
    const Content content = content_();
    message_->set_text(content.message);
    // Both icons share one frame, so just one of them may be visible.
    successIcon_->set_visible(content.isSuccess);
    failureIcon_->set_visible(!content.isSuccess);
    // A wrapped message makes the row taller: its container lays it out again.
    if (auto* parent = get_parent()) parent->queue_allocate();
}

void FreeHomeToastRow::showPhase(std::optional<Phase> phase) {
    auto apply = [&] {
        if (!phase) {
            // Gone at once: the next toast starts from its entering place.
            withoutViewAnimation([&] { followEffect(model(), {.opacity = 0, .offsetY = hiddenOffset}); });
            withdrawAlert(*this);
            return;
        }
        if (*phase == Phase::entering) {
            updateContent();
            announceAlert(*this, content_().message);
        }
        // Entering and exiting share the place above the row. Opacity is 1 in both, so a toast
        // leaves by moving, not by fading.
        const bool raised = *phase == Phase::entering || *phase == Phase::exiting;
        // Set before the lengths are told of a change, because their functions read it; the
        // message's text, which the width depends on, is already updated by then.
        expanded_ = *phase == Phase::expanded;
        followEffect(model(), {.opacity = 1, .offsetY = raised ? hiddenOffset : 0});
        followEffect(messageBin_->model(), {.opacity = expanded_ ? 1.0 : 0.0});
        width_.stateChanged();
        height_.stateChanged();
        // Asks for a layout even if neither length starts to move, so the frames still pick up the
        // new state.
        stack_->relayout();
    };
    // The row's own animation replaces the transaction's, but never brings motion to a change made
    // without animation.
    if (currentViewAnimation())
        withViewAnimation(phaseAnimation(), apply);
    else
        apply();
}


// The parameters are taken by value because a coroutine keeps its own copies across suspensions,
// where a reference could dangle. Each wait counts from the start of its step's animation, so the
// widening is part of readSeconds. With 2 seconds the steps take 0.36 + 2 + 0.32 + 0.39 = 3.07 in
// all.
Task FreeHomeToastRow::runPhases(double readSeconds, std::function<void(std::optional<Phase>)> show) {
    struct Step {
        std::optional<Phase> phase;
        CubicBezierCurve curve;
        double animation;
        double wait;
    };
    const Step steps[] = {
        {Phase::icon, kRevealEasing, 0.42, 0.36},
        {Phase::expanded, kRevealEasing, 0.44, readSeconds},
        {Phase::icon, kRevealEasing, 0.28, 0.32},
        {Phase::exiting, kSharedEasing, 0.36, 0.39},
    };
    for (const auto& step : steps) {
        // Checked after each sleep, so a cancelled task shows no further phase.
        if (Task::currentIsCancelled()) co_return;
        withViewAnimation(Animation::timingCurve(step.curve, step.animation), [&] { show(step.phase); });
        co_await sleepFor(step.wait);
    }
    if (Task::currentIsCancelled()) co_return;
    // The last call is made outside withViewAnimation, as it clears the toast rather than moving
    // it.
    show(std::nullopt);
}

}  // namespace velra
