#include "presentation/PresentationTutorialCard.h"

#include <cmath>

#include "presentation/PresentationHelpIcon.h"
#include "presentation/PresentationSessionController.h"
#include "presentation/PresentationStyle.h"
#include "presentation/PresentationTutorialPageIndicator.h"
#include "presentation/PresentationTutorialPillButton.h"

namespace velra {

namespace {
void continuousRoundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h, double r) {
    // Corners a little longer than a circular arc, closer to a continuous curve.
    const double k = 0.5523 * 1.28;
    r = std::min({r, w / 2, h / 2});
    cr->begin_new_sub_path();
    cr->move_to(r, 0);
    cr->line_to(w - r, 0);
    cr->curve_to(w - r + r * k, 0, w, r - r * k, w, r);
    cr->line_to(w, h - r);
    cr->curve_to(w, h - r + r * k, w - r + r * k, h, w - r, h);
    cr->line_to(r, h);
    cr->curve_to(r - r * k, h, 0, h - r + r * k, 0, h - r);
    cr->line_to(0, r);
    cr->curve_to(0, r - r * k, r - r * k, 0, r, 0);
    cr->close_path();
}
}  // namespace

PresentationTutorialCardContent PresentationTutorialCard::contentFor(PresentationTutorialStep step) {
    if (step == PresentationTutorialStep::close)
        return {"presentation-close-help-icon", "rectangle.on.rectangle.angled",
                "Use the OS shortcut (Ctrl+Q) to close the current window. Or go to Velra to stop playing.", ""};
    return {"presentation-capture-help-icon", "viewfinder.circle", "Use Shift+Super+3 to capture the full screen.",
            "Other screenshot types are stored in the session folder but stay out of the Velra viewer."};
}

PresentationTutorialCard::PresentationTutorialCard(PresentationSessionController& controller,
                                                   PresentationTutorialStep step)
    : controller_(controller), model_(step) {
    installPresentationStyle();
    set_size_request(kWidth, kHeight);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);

    background_.set_content_width(kWidth);
    background_.set_content_height(kHeight);
    background_.set_draw_func(sigc::mem_fun(*this, &PresentationTutorialCard::drawBackground));
    set_child(background_);

    column_.set_halign(Gtk::Align::FILL);
    column_.set_valign(Gtk::Align::START);
    column_.set_margin_start(25);
    column_.set_margin_end(25);
    column_.set_margin_top(25);
    column_.set_margin_bottom(58);
    column_.set_can_target(false);
    add_overlay(column_);

    bar_.set_valign(Gtk::Align::END);
    bar_.set_margin_start(25);
    bar_.set_margin_end(25);
    bar_.set_margin_bottom(25);
    auto* next = Gtk::make_managed<PresentationTutorialPillButton>("Next", 48, [this] {
        controller_.advancePresentationTutorial();
    });
    bar_.append(*next);
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    bar_.append(*spacer);
    indicator_ = Gtk::make_managed<PresentationTutorialPageIndicator>(static_cast<int>(step));
    bar_.append(*indicator_);
    add_overlay(bar_);

    contentOpacity_ = std::make_unique<PresentationTween>(column_, 1.0, [this](double v) { column_.set_opacity(v); });
    renderedConnection_ = model_.renderedStep.observe([this](const PresentationTutorialStep&) { rebuildContent(); });
    visibleConnection_ = model_.changingContentVisible.observe(
        [this](const bool& visible) { contentOpacity_->set(visible ? 1.0 : 0.0, currentViewAnimation()); });
    signal_unmap().connect([this] { model_.disappear(); });
    rebuildContent();
}

PresentationTutorialCard::~PresentationTutorialCard() {
    renderedConnection_.disconnect();
    visibleConnection_.disconnect();
    model_.disappear();
}

void PresentationTutorialCard::setStep(PresentationTutorialStep step) {
    // The dots follow at once; the texts change through the model.
    indicator_->setActiveIndex(static_cast<int>(step));
    model_.setStep(step);
}

void PresentationTutorialCard::rebuildContent() {
    while (auto* child = column_.get_first_child()) column_.remove(*child);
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
        label->set_xalign(0);
        label->set_halign(Gtk::Align::FILL);
        label->set_justify(Gtk::Justification::LEFT);
        column_.append(*label);
    };
    addText(content.instruction, "velra-presentation-instruction");
    if (!content.note.empty()) addText(content.note, "velra-presentation-note");
}

void PresentationTutorialCard::drawBackground(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    continuousRoundedRect(cr, width, height, 34);
    // The ultra-thin material over the dimmed, blurred page: a light veil, then black at 30 %.
    cr->set_source_rgba(0.62, 0.62, 0.64, 0.22);
    cr->fill_preserve();
    cr->set_source_rgba(0, 0, 0, 0.30);
    cr->fill();
}

}  // namespace velra
