/*
 * Shows the name step and carries the typed name to the sequence. The text, the focus and the
 * sequence's two show flags are observables; their changes lead to handlers that set effects,
 * click targets, the frame's height and the field's description. Continue and Return both end in
 * the model's submit, which tests the name again and hands it over. The button sits in two nested
 * effect bins, so that dimming it and revealing it are animated apart.
 */
#include "account/NameEntryField.h"

#include <gtkmm/box.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/overlay.h>

#include "core/Text.h"
#include "ui/BlurOffsetModifier.h"
#include "ui/ColorFromHex.h"
#include "ui/ContentShapeButton.h"
#include "ui/EffectBin.h"
#include "ui/PremiumPressButtonStyle.h"
#include "ui/ShapeBin.h"
#include "ui/StableSingleLineTextField.h"
#include "ui/TextLabel.h"
#include "ui/ViewAnimation.h"

namespace velra {

// ---- Model ----

NameEntryFieldModel::NameEntryFieldModel(OnboardingSequence& s) : sequence(s), name(s.userName.get()) {
    // This goes one way: typing changes only `name`, and submit is what writes it back to
    // userName.
    connections_.push_back(sequence.userName.observe([this](const std::string& userName) { name = userName; }));
}

NameEntryFieldModel::~NameEntryFieldModel() {
    // The sequence is only referenced and can outlive the model, so an observer left connected
    // would write into a dead object.
    for (auto& c : connections_) c.disconnect();
}

// " Ann " trims to "Ann" and counts; a text of blanks trims to nothing and does not.
bool NameEntryFieldModel::canSubmit(const std::string& name) { return !text::trimmed(name).empty(); }

void NameEntryFieldModel::submit() {
    if (!canSubmit()) return;
    // The focus is given up even when the finish has already started; only the hand-over below is
    // limited to once.
    isFocused = false;
    if (sequence.finishStarted) return;
    // Set before the name goes out, so that a second press or Return arriving during the hand-over
    // stops at the test above.
    sequence.finishStarted = true;
    // Copied first, because writing userName makes the observer write `name` in turn.
    const std::string typed = name.get();
    sequence.userName = typed;
    sequence.submitName(typed).detach();
}

Effect NameEntryFieldModel::stepEffect(bool shown) {
    return shown ? BlurOffsetModifier{}.effect() : BlurOffsetModifier{0.8, 6, 0, 0.985}.effect();
}

Effect NameEntryFieldModel::continueEffect(bool shown) {
    return shown ? BlurOffsetModifier{}.effect() : BlurOffsetModifier{0, 8, 0, 0.98}.effect();
}

// ---- View ----

namespace {

constexpr int kWidth = 400;
constexpr int kRowHeight = 60;
// Half of the 60-point row height, which makes both ends of the field row and of the pill full
// half circles. Change the two together.
constexpr double kCornerRadius = 30;


}  // namespace

NameEntryField::NameEntryField(OnboardingSequence& sequence) : OverflowFrame("NameEntryField"), model_(sequence) {
    set_name("NameEntryField");
    // The column lines its rows up on the leading edge; the step is as wide as its 400-point rows.
    set_halign(Gtk::Align::START);

    // The field row: the placeholder under the text field, 20 points in, on the panels' gradient.
    auto* placeholderLabel = makeTextLabel(NameEntryFieldModel::kPlaceholder, {16, PANGO_WEIGHT_NORMAL, white(0.3)});
    placeholder_ = Gtk::make_managed<EffectBin>(*placeholderLabel);
    placeholder_->set_halign(Gtk::Align::START);
    placeholder_->set_valign(Gtk::Align::CENTER);
    field_ = Gtk::make_managed<StableSingleLineTextField>(fieldDescription());
    field_->setAccessibleName(NameEntryFieldModel::kPlaceholder);
    field_->set_valign(Gtk::Align::CENTER);
    auto* layers = Gtk::make_managed<Gtk::Overlay>();
    layers->set_child(*placeholder_);
    layers->add_overlay(*field_);
    layers->set_margin_start(20);
    auto* row = Gtk::make_managed<ShapeBin>(*layers, VelraShape::roundedRectangle(kCornerRadius),
                                            ShapeFill::verticalGradient(white(0.06), white(0.22)), white(0.08), kWidth,
                                            kRowHeight, ShapeBin::ChildPlacement::fills);
    auto click = Gtk::GestureClick::create();
    // In the capture phase the row sees the press before the field does, so a press anywhere in
    // it, the 20-point margin included, asks for the focus. The gesture does not claim the press,
    // which still reaches the field.
    click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    click->signal_pressed().connect([this](int, double, double) { model_.isFocused = true; });
    row->add_controller(click);

    // Continue: black on a white pill, dimmed while there is no name to give.
    auto* continueLabel =
        makeTextLabel("Continue", {16, PANGO_WEIGHT_MEDIUM, colorFromHex("000000"), 0, TextStyle::Lines::singleLine});
    auto* pill = Gtk::make_managed<ShapeBin>(*continueLabel, VelraShape::roundedRectangle(kCornerRadius),
                                             ShapeFill::solid(white(1)), std::nullopt, kWidth, kRowHeight);
    auto* button = Gtk::make_managed<ContentShapeButton>(VelraShape::roundedRectangle(kCornerRadius));
    PremiumPressButtonStyle::apply(*button, *pill, kCornerRadius, true);
    button->signal_clicked().connect([this] { model_.submit(); });
    continueButton_ = button;
    // The inner bin follows the name, the outer one the sequence's flag. Each also switches its
    // own click target, so the button can be clicked only while both allow it.
    continueAvailability_ = Gtk::make_managed<EffectBin>(*button);
    continueReveal_ = Gtk::make_managed<EffectBin>(static_cast<Gtk::Widget&>(*continueAvailability_));

    auto* stack = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    stack->set_halign(Gtk::Align::CENTER);
    stack->append(*row);
    stack->append(*continueReveal_);
    step_ = Gtk::make_managed<EffectBin>(*stack);
    setChild(step_);

    auto& s = model_.sequence;
    connections_.push_back(s.showNameField.signalChanged().connect([this](const bool&) { stepShownChanged(); }));
    connections_.push_back(
        s.showNameContinueButton.signalChanged().connect([this](const bool&) { continueShownChanged(); }));
    connections_.push_back(model_.name.signalChanged().connect([this](const std::string&) { nameChanged(); }));
    // The focus is changed in the model; a fresh description carries it to the widget.
    connections_.push_back(model_.isFocused.signalChanged().connect([this](const bool&) {
        if (field_) field_->update(fieldDescription());
    }));
    // The handlers run once by hand for the values already there, as the connections above tell
    // only of changes. They need the bins and the field built before this point.
    withoutViewAnimation([this] {
        stepShownChanged();
        continueShownChanged();
        nameChanged();
    });
    signal_destroy().connect([this] { release(); });
}

NameEntryField::~NameEntryField() { release(); }

// Runs on the destroy signal and again from the destructor; the second run finds the list empty.
void NameEntryField::release() {
    for (auto& c : connections_) c.disconnect();
    connections_.clear();
}

StableSingleLineTextFieldDescription NameEntryField::fieldDescription() {
    StableSingleLineTextFieldDescription d;
    d.text = Binding<std::string>::to(model_.name);
    d.isFocused = Binding<bool>::to(model_.isFocused);
    d.textColor = white(1);
    d.fontSize = 16;
    d.onCommit = [this] {
        // Tested here as well as in submit, because a refused Return has to bring the focus back.
        if (model_.canSubmit()) {
            model_.submit();
            return;
        }
        // Return without a name does nothing; the field ends editing on Return, so it takes the
        // focus back once that is over.
        Scheduler::main().post(0, [this, alive = lifetime_.token()] {
            // The posted step can run after the widget is gone, which the token tells.
            if (alive) model_.isFocused = true;
        });
    };
    return d;
}

// The motion is that of whoever changed the flag: currentViewAnimation is read during the change,
// and without one the step jumps to its new state. The frame's height goes between 0 and 130.
void NameEntryField::stepShownChanged() {
    const bool shown = model_.sequence.showNameField.get();
    step_->animateTo(NameEntryFieldModel::stepEffect(shown), currentViewAnimation().value_or(Animation::none()));
    // A transparent step would still catch clicks, so it is taken out of targeting as well.
    step_->set_can_target(shown);
    // Collapsed, the step hangs below its 0-point frame, transparent.
    setFrameHeight(model_.height());
}

void NameEntryField::continueShownChanged() {
    const bool shown = model_.sequence.showNameContinueButton.get();
    continueReveal_->animateTo(NameEntryFieldModel::continueEffect(shown),
                               currentViewAnimation().value_or(Animation::none()));
    continueReveal_->set_can_target(shown);
}

// The placeholder goes by the raw text, the button by the trimmed one. A single space therefore
// hides the placeholder, while Continue stays at 0.4 and cannot be clicked.
void NameEntryField::nameChanged() {
    const bool empty = model_.name.get().empty();
    placeholder_->animateTo(Effect{empty ? 1.0 : 0.0, 0, empty ? 0.0 : 2.0}, NameEntryFieldModel::placeholderAnimation());
    const bool submittable = model_.canSubmit();
    continueAvailability_->animateTo(Effect{NameEntryFieldModel::continueOpacity(submittable)},
                                     NameEntryFieldModel::continueOpacityAnimation());
    continueAvailability_->set_can_target(submittable);
    // Brings a name that came from the sequence, not from typing, into the widget.
    if (field_) field_->update(fieldDescription());
}

}  // namespace velra
