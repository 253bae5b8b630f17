/*
 * Shows the home's source toast as a capsule that drops in as a circle, widens to reveal its
 * message, and closes again. showPhase is the driver: it sets expanded_, moves and fades the row
 * and the message through their effects, and tells width_ to follow. The frames of the capsule,
 * icons and message are computed from width_ at layout time, so they move together while the width
 * animates.
 */
#include "home/FreeHomeToastRow.h"

#include <gtk/gtk.h>

#include "home/FreeHomeStyle.h"
#include "home/FreeHomeToastCapsuleSurface.h"
#include "ui/TextLabel.h"
#include "ui/ViewAnimation.h"
#include "ui/NaturalSize.h"

namespace velra {

namespace {
constexpr double kIconFrame = 18;
constexpr double kIconLeading = 5;  // the icon's place, collapsed (centred in 28) and expanded alike
constexpr double kMessageLeading = 4;
constexpr double kMessageTrailing = 9;
const Animation& phaseAnimation() {
    static const Animation animation = Animation::timingCurve(kRevealEasing, 0.46);
    return animation;
}
}  // namespace

FreeHomeToastRow::FreeHomeToastRow(FreeHomeView& home)
    : Glib::ObjectBase("FreeHomeToastRow"), home_(home), width_([this](Size) { return capsuleWidth(expanded_); }) {
    stack_ = Gtk::make_managed<FrameStack>();
    capsule_ = Gtk::make_managed<FreeHomeToastCapsuleSurface>();
    auto makeIcon = [](const char* symbol) {
        auto* icon = Gtk::make_managed<PermissionAssetIcon>("", symbol, kIconFrame * 0.72);
        icon->setForeground(homeWhite(0.92));
        return icon;
    };
    successIcon_ = makeIcon("checkmark.circle.fill");
    failureIcon_ = makeIcon("exclamationmark.circle.fill");
    message_ = makeTextLabel("", {14, PANGO_WEIGHT_NORMAL, homeWhite(0.62)});
    message_->set_ellipsize(Pango::EllipsizeMode::NONE);
    messageBin_ = Gtk::make_managed<EffectBin>(*message_);

    // The capsule stays centred as it widens. In a stack 300 wide it starts at x 136 when 28 wide
    // and at x 82 when 136 wide, and the icon keeps its 5 point inset from that edge.
    auto capsuleX = [this](Size s) { return (s.width - width_.at(s)) / 2; };
    stack_->add(*capsule_, [this, capsuleX](Size s) { return Rect{capsuleX(s), 0, width_.at(s), height}; });
    for (Gtk::Widget* icon : {static_cast<Gtk::Widget*>(successIcon_), static_cast<Gtk::Widget*>(failureIcon_)})
        stack_->add(*icon, [capsuleX](Size s) {
            return Rect{capsuleX(s) + kIconLeading, (height - kIconFrame) / 2, kIconFrame, kIconFrame};
        });
    // The message keeps its natural width in every phase, even when the capsule is narrower; while
    // collapsed it is hidden by its opacity alone.
    stack_->add(*messageBin_, [this, capsuleX](Size s) {
        const double x = capsuleX(s) + kIconLeading + kIconFrame + kMessageLeading;
        return Rect{x, 0, naturalWidth(*message_), height};
    });
    message_->set_valign(Gtk::Align::CENTER);
    message_->set_yalign(0.5);
    stack_->follow(width_.motion());
    setChild(stack_);
    set_can_target(false);
    setEffect({.opacity = 0});
}

// Collapsed, the width equals the height, which makes a circle. Expanded with a message 100 wide
// it is 5 + 18 + 4 + 100 + 9 = 136.
double FreeHomeToastRow::capsuleWidth(bool expanded) const {
    if (!expanded) return height;
    return kIconLeading + kIconFrame + kMessageLeading + naturalWidth(*message_) + kMessageTrailing;
}

Rect FreeHomeToastRow::capsuleFrame() const { return stack_->frameOf(*capsule_); }

void FreeHomeToastRow::updateContent() {
    message_->set_text(home_.sourceToastMessage);
    // Both icons share one frame, so exactly one of them may be visible.
    successIcon_->set_visible(home_.sourceToastIsSuccess);
    failureIcon_->set_visible(!home_.sourceToastIsSuccess);
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   home_.sourceToastMessage.c_str(), -1);
}

void FreeHomeToastRow::showPhase(std::optional<Phase> phase) {
    auto apply = [&] {
        if (!phase) {
            // Gone at once: the next toast starts from its entering place.
            withoutViewAnimation([&] { followEffect(model(), {.opacity = 0, .offsetY = hiddenOffset}); });
            return;
        }
        // The content is taken over only on entering, so a message changed later in the toast's
        // run does not appear until another toast enters.
        if (*phase == Phase::entering) updateContent();
        const bool raised = *phase == Phase::entering || *phase == Phase::exiting;
        expanded_ = *phase == Phase::expanded;
        followEffect(model(), {.opacity = 1, .offsetY = raised ? hiddenOffset : 0});
        followEffect(messageBin_->model(), {.opacity = expanded_ ? 1.0 : 0.0});
        // Comes after expanded_ and the text are set, because the width is worked out from both.
        width_.stateChanged();
        stack_->relayout();
    };
    // The row's own animation replaces the transaction's, but never brings motion to a change made
    // without animation.
    if (currentViewAnimation())
        withViewAnimation(phaseAnimation(), apply);
    else
        apply();
}

}  // namespace velra
