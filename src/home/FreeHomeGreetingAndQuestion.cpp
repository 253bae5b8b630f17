/*
 * Stacks two labels at one corner and moves them by effects worked out from the home's caption
 * stage. The two effect functions depend on the stage number alone, and the bindings pass their
 * results to each label's bin. The layout rectangles stay at the corner, so all vertical movement
 * comes from the effects' offsets.
 */
#include "home/FreeHomeGreetingAndQuestion.h"

#include "account/OnboardingSequence.h"
#include "home/FreeHomeView.h"
#include "ui/ColorFromHex.h"
#include "ui/TextLabel.h"

namespace velra {

namespace {
constexpr double kFontSize = 30;
constexpr double kQuestionLineSpacing = 4;
constexpr double kBlur = 0.8;

// With forSize at -1 the other axis is unconstrained; pass a width to get the height that fits it.
double natural(Gtk::Widget& w, Gtk::Orientation orientation, int forSize = -1) {
    int minimum = 0, natural = 0, b1 = -1, b2 = -1;
    w.measure(orientation, forSize, minimum, natural, b1, b2);
    return natural;
}
}  // namespace

// From stage 0 to 1 the greeting sharpens and fades in at 56 without moving. Stage 2 lifts it to 4
// at opacity 0.28, and later stages fade it out at -48.
Effect FreeHomeGreetingAndQuestion::greetingEffect(int stage) {
    Effect e;
    e.opacity = stage == 1 ? 1 : stage == 2 ? 0.28 : 0;
    e.blur = stage == 0 ? kBlur : 0;
    e.offsetY = stage <= 1 ? 56 : stage == 2 ? 4 : -48;
    return e;
}

// Runs one stage behind the greeting: at stage 2 the question takes the offset of 56 that the
// greeting has just left, 52 below it, and at stage 3 it reaches 4. From stage 4 it blurs and
// fades out at -42.
Effect FreeHomeGreetingAndQuestion::questionEffect(int stage) {
    Effect e;
    e.opacity = stage == 2 || stage == 3 ? 1 : 0;
    e.blur = stage < 2 || stage >= 4 ? kBlur : 0;
    e.offsetY = stage <= 1 ? 108 : stage == 2 ? 56 : stage == 3 ? 4 : -42;
    return e;
}

FreeHomeGreetingAndQuestion::FreeHomeGreetingAndQuestion(FreeHomeView& home)
    : Glib::ObjectBase("FreeHomeGreetingAndQuestion"), home_(home) {
    const TextStyle style{kFontSize, PANGO_WEIGHT_MEDIUM, colorFromHex("FFFFFF")};
    greeting_ = makeTextLabel(home.greetingText(), style);
    TextStyle questionStyle = style;
    questionStyle.lineSpacing = kQuestionLineSpacing;
    questionStyle.lines = TextStyle::Lines::wrapped;
    question_ = makeTextLabel(questionText, questionStyle);
    // The question keeps its own size on both axes: its lines never wrap again or cut off.
    question_->set_wrap(false);

    greetingBin_ = Gtk::make_managed<EffectBin>(*greeting_);
    questionBin_ = Gtk::make_managed<EffectBin>(*question_);
    add(*greetingBin_, [this](Size) {
        // The height is measured for the same fixed width the label is given, so the frame fits
        // the text.
        return Rect{0, 0, headingWidth, natural(*greeting_, Gtk::Orientation::VERTICAL, int(headingWidth))};
    });
    add(*questionBin_, [this](Size) {
        return Rect{0, 0, natural(*question_, Gtk::Orientation::HORIZONTAL),
                    natural(*question_, Gtk::Orientation::VERTICAL)};
    });
    // Lets clicks pass through the heading, including where a label is faded out.
    set_can_target(false);

    bindings_.effect(
        greetingBin_->model(), [this] { return greetingEffect(home_.captionStage.get()); }, home.captionStage);
    bindings_.effect(
        questionBin_->model(), [this] { return questionEffect(home_.captionStage.get()); }, home.captionStage);
    // The greeting reads the clock when the heading changes, so a home left open overnight greets
    // anew.
    bindings_.watch([this] { greeting_->set_text(home_.greetingText()); }, home.captionStage, home.sequence.userName);
    bindings_.watch([this] { set_visible(!home_.isReturningFromPresentation.get()); },
                    home.isReturningFromPresentation);
    signal_destroy().connect([this] { bindings_.disconnect(); });
}

}  // namespace velra
