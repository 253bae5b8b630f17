/*
 * Stacks a text column over a bottom row and paints the card's darkened material beneath both. A
 * step change takes two routes: the page indicator is told directly, while the texts go through
 * the model, whose observables call back here to fade the column and to refill it. The constructor
 * fills the column once itself. A text change still pending in the model is cancelled when the
 * card is unmapped and again when it is destroyed.
 */
#include "presentation/PresentationTutorialCard.h"

#include <cmath>

#include "presentation/PresentationHelpIcon.h"
#include "presentation/PresentationSessionController.h"
#include "presentation/PresentationStyle.h"
#include "presentation/PresentationTutorialPageIndicator.h"
#include "presentation/PresentationTutorialPillButton.h"
#include "ui/BackdropBlurs.h"
#include "ui/ViewAnimation.h"

namespace velra {


// Steps other than close get the capture texts, so move shows them too. The empty last string of
// the close step means that no note is drawn.
PresentationTutorialCardContent PresentationTutorialCard::contentFor(PresentationTutorialStep step) {
    if (step == PresentationTutorialStep::close)
        return {"presentation-close-help-icon", "rectangle.on.rectangle.angled",
                "Use the OS shortcut (Ctrl+Q) to close the current window. Or go to Velra to stop playing.", ""};
    return {"presentation-capture-help-icon", "viewfinder.circle", "Use Shift+Super+3 to capture the full screen.",
            "Other screenshot types are stored in the session folder but stay out of the Velra viewer."};
}

PresentationTutorialCard::PresentationTutorialCard(PresentationSessionController& controller,
                                                   PresentationTutorialStep step)
    : Gtk::Box(Gtk::Orientation::VERTICAL), controller_(controller), model_(step) {
    installPresentationStyle();
    add_css_class("velra-presentation-card");
    set_size_request(kWidth, kHeight);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);

    // The texts keep 58 points clear at the bottom: 5 above the row, the 28-point row, 25 below it.
    column_.set_halign(Gtk::Align::FILL);
    // The column takes the spare height, which pushes the row to the bottom edge, while START
    // keeps the texts at the top.
    column_.set_valign(Gtk::Align::START);
    column_.set_vexpand(true);
    // At the card's minimum size the side margins leave the texts 312 - 50 = 262 points of width.
    column_.set_margin_start(25);
    column_.set_margin_end(25);
    column_.set_margin_top(25);
    column_.set_margin_bottom(5);
    column_.set_can_target(false);
    append(column_);

    bar_.set_valign(Gtk::Align::END);
    bar_.set_size_request(-1, 28);
    bar_.set_margin_start(25);
    bar_.set_margin_end(25);
    bar_.set_margin_bottom(25);
    auto* next = Gtk::make_managed<PresentationTutorialPillButton>("Next", 48, [this] {
        controller_.advancePresentationTutorial();
    });
    bar_.append(*next);
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    // The spacer takes the leftover width, so the button and the dots sit at opposite ends of the
    // row.
    spacer->set_hexpand(true);
    bar_.append(*spacer);
    indicator_ = Gtk::make_managed<PresentationTutorialPageIndicator>(static_cast<int>(step));
    bar_.append(*indicator_);
    append(bar_);

    // Starts at 1.0 to agree with the model, whose changingContentVisible begins as true.
    contentOpacity_ = std::make_unique<PresentationTween>(column_, 1.0, [this](double v) { column_.set_opacity(v); });
    renderedConnection_ = model_.renderedStep.observe([this](const PresentationTutorialStep&) { rebuildContent(); });
    // The fade's timing is not chosen here: the model wraps the change in withViewAnimation, and
    // currentViewAnimation() picks it up.
    visibleConnection_ = model_.changingContentVisible.observe(
        [this](const bool& visible) { contentOpacity_->set(visible ? 1.0 : 0.0, currentViewAnimation()); });
    signal_unmap().connect([this] { model_.disappear(); });
    rebuildContent();
}

PresentationTutorialCard::~PresentationTutorialCard() {
    // The observers go first: contentOpacity_ is destroyed before model_, and a late notification
    // would otherwise reach a tween that no longer exists.
    renderedConnection_.disconnect();
    visibleConnection_.disconnect();
    model_.disappear();
}

void PresentationTutorialCard::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    const Rect bounds{0, 0, double(get_width()), double(get_height())};
    const VelraShape shape = VelraShape::roundedRectangle(kCornerRadius);
    // The order is the stacking: material, then the black tint, then the children on top. The tint
    // is a plain rectangle, so it needs the rounded clip to stay inside the corners, and the pop
    // must match the push before the children are drawn.
    paintMaterial(s, sampler_, VelraMaterial::ultraThin(), shape, bounds);
    const GskRoundedRect clip = shape.roundedClip(bounds);
    gtk_snapshot_push_rounded_clip(s, &clip);
    const GdkRGBA black{0, 0, 0, 0.3f};
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(bounds.width), float(bounds.height));
    gtk_snapshot_append_color(s, &black, &area);
    gtk_snapshot_pop(s);
    Gtk::Box::snapshot_vfunc(snapshot);
}

void PresentationTutorialCard::setStep(PresentationTutorialStep step) {
    // The dots follow at once; the texts change through the model.
    indicator_->setActiveIndex(static_cast<int>(step));
    model_.setStep(step);
}

void PresentationTutorialCard::rebuildContent() {
    while (auto* child = column_.get_first_child()) column_.remove(*child);
    // Reads the model's renderedStep, not its step(), which is already the new one while the old
    // texts fade out.
    const auto content = contentFor(model_.renderedStep.get());
    auto* icon = Gtk::make_managed<PresentationHelpIcon>(content.iconAsset, content.fallbackSymbol, 26,
                                                          PresentationColour{1, 1, 1, 0.92});
    icon->set_halign(Gtk::Align::START);
    column_.append(*icon);

    auto addText = [this](const std::string& text, const char* cssClass) {
        auto* gap = Gtk::make_managed<Gtk::Box>();
        gap->set_size_request(-1, 10);
        column_.append(*gap);
        auto* label = Gtk::make_managed<Gtk::Label>(text);
        label->add_css_class(cssClass);
        label->set_wrap(true);
        label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        label->set_max_width_chars(1);  // wraps within the card's width instead of widening it
        label->set_xalign(0);
        label->set_halign(Gtk::Align::FILL);
        label->set_justify(Gtk::Justification::LEFT);
        column_.append(*label);
    };
    addText(content.instruction, "velra-presentation-instruction");
    // An empty note adds neither label nor gap: the close step ends with three children in the
    // column, the capture step with five.
    if (!content.note.empty()) addText(content.note, "velra-presentation-note");
}

}  // namespace velra
