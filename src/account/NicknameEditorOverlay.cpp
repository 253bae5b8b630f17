/*
 * Drives the nickname sheet from one flag owned outside. When the flag is set, the model loads the
 * draft, schedules the focus and has its base show the sheet; saving and closing only clear the
 * flag, and the same path then takes the sheet down. The field is bound to the draft and the
 * focus, and a change of either refreshes the field and the apply button. A field can take the
 * focus only once it is mapped, so the overlay keeps asking on a timer for a while.
 */
#include "account/NicknameEditorOverlay.h"

#include <gtkmm/box.h>
#include <gtkmm/eventcontrollerfocus.h>

#include "core/Text.h"
#include "ui/BackgroundBin.h"
#include "ui/ColorFromHex.h"
#include "ui/FreeHomeStyle.h"
#include "ui/PermissionAssetIcon.h"
#include "ui/PermissionPressButtonStyle.h"
#include "ui/PopupSheet.h"
#include "ui/ShapeBin.h"
#include "ui/ShapeSurface.h"
#include "ui/StableSingleLineTextField.h"
#include "ui/TextLabel.h"

namespace velra {

// The flag is kept by reference and must outlive the model. currentNickname is called without a
// test and so must be set; applyNickname may be empty, in which case saving only closes the sheet.
NicknameEditorModel::NicknameEditorModel(Observable<bool>& isPresented, std::function<std::string()> currentNickname,
                                         std::function<void(const std::string&)> applyNickname)
    : PopupSheetOverlayModel(kSheetHeight, kHiddenClearance),
      isPresented_(isPresented),
      currentNickname_(std::move(currentNickname)),
      applyNickname_(std::move(applyNickname)) {}

// Only the draft is trimmed. With "Ann" as the nickname, " Ann " cannot be saved and "Anna" can.
bool NicknameEditorModel::canSave(const std::string& draft, const std::string& currentNickname) {
    const std::string trimmed = text::trimmed(draft);
    return !trimmed.empty() && trimmed != currentNickname;
}

void NicknameEditorModel::save() {
    // Return in the field comes here without passing the button, so the test is needed even though
    // the button is disabled. A draft that cannot be saved leaves the sheet open.
    if (!canSave()) return;
    if (applyNickname_) applyNickname_(text::trimmed(draftNickname.get()));
    isFieldFocused = false;
    isPresented_ = false;
}

// The draft is left as it is, since the next opening overwrites it.
void NicknameEditorModel::close() {
    isFieldFocused = false;
    isPresented_ = false;
}

void NicknameEditorModel::presentationChanged(bool presented) {
    if (presented) {
        draftNickname = currentNickname_();
        // The field takes the focus on the next turn, once the sheet is laid out.
        focusStep_ = Scheduler::main().schedule(0, [this] { isFieldFocused = true; });
        follow(true);
    } else {
        // If the sheet closes before the scheduled turn, the pending step would otherwise give the
        // focus to a field that is going away.
        focusStep_.cancel();
        isFieldFocused = false;
        follow(std::nullopt);
    }
}

namespace {

// The field follows the draft and the focus; Return saves.
StableSingleLineTextFieldDescription fieldDescription(NicknameEditorModel& model) {
    // The bindings and onCommit refer to the model itself, so it has to live as long as a field
    // uses this description.
    return {.text = Binding<std::string>::to(model.draftNickname),
            .isFocused = Binding<bool>::to(model.isFieldFocused),
            .placeholder = "Enter your nick name",
            .textColor = white(0.88),
            .placeholderColor = white(0.3),
            .fontSize = 16,
            .onCommit = [&model] { model.save(); },
            .onEndEditing = {}};
}
}  // namespace

// The base receives a callback that uses model_, which is built after it, so the callback may run
// only once construction has got past that member.
NicknameEditorOverlay::NicknameEditorOverlay(Observable<bool>& isPresented, std::function<std::string()> currentNickname,
                                             std::function<void(const std::string&)> applyNickname, double height,
                                             double bottomInset)
    : Glib::ObjectBase("NicknameEditorOverlay"),
      PopupSheetOverlayFrame(NicknameEditorModel::kSheetWidth, NicknameEditorModel::kSheetHeight,
                             NicknameEditorModel::kHiddenClearance, height, bottomInset, [this] { model_.close(); }),
      isPresented_(isPresented),
      model_(isPresented, std::move(currentNickname), std::move(applyNickname)) {
    // Built before the observers are connected: they use field_ and the apply button's parts,
    // which makeSheet sets.
    setSheet(makeSheet());
    connections_.push_back(model_.signalChanged().connect([this](bool animated) {
        present(model_.isSheetVisible(), animated);
    }));
    followFromFirstMap<bool>(isPresented_, [this](const bool& presented) {
        // Set before the model hears of the opening, because the focus that follows from it reads
        // this flag.
        selectsOnFocus_ = presented;
        if (!presented) focusRetry_.cancel();
        model_.presentationChanged(presented);
    });
    // Runs for the draft and for the focus. If the model wants the focus and the widget lacks it,
    // a new round of attempts starts.
    auto sync = [this](const auto&) {
        field_->update(fieldDescription(model_));
        refreshApplyButton();
        if (model_.isFieldFocused.get() && !field_->has_focus()) ensureFieldFocus(40);
    };
    connections_.push_back(model_.draftNickname.observe(sync));
    connections_.push_back(model_.isFieldFocused.observe(sync));
    signal_destroy().connect([this] { disconnectAll(); });
}

NicknameEditorOverlay::~NicknameEditorOverlay() { disconnectAll(); }

void NicknameEditorOverlay::ensureFieldFocus(int attemptsLeft) {
    // Each call replaces the waiting retry, so there is one chain of attempts however many callers
    // start one.
    focusRetry_.cancel();
    if (!model_.isFieldFocused.get() || !isPresented_.get() || field_->has_focus()) return;
    // The description carries the wish for focus, so updating the field is what makes it try. An
    // unmapped field is left alone until the next attempt.
    if (field_->get_mapped()) field_->update(fieldDescription(model_));
    if (field_->has_focus() || attemptsLeft <= 0) return;
    // 40 attempts, 0.05 seconds apart, go on for about two seconds. They end early once the field
    // has the focus, the model no longer wants it or the sheet is dismissed.
    focusRetry_ = Scheduler::main().schedule(0.05, [this, attemptsLeft] { ensureFieldFocus(attemptsLeft - 1); });
}

// Called on the destroy signal and again from the destructor; a second call has nothing left to
// undo. The retry has to go too, as it holds a bare `this`.
void NicknameEditorOverlay::disconnectAll() {
    focusRetry_.cancel();
    for (auto& c : connections_) c.disconnect();
    connections_.clear();
}

void NicknameEditorOverlay::refreshApplyButton() {
    const bool enabled = model_.canSave();
    applyRegion_->set_sensitive(enabled);
    // Only the white pill fades; the label in front of it keeps its strength.
    applyPill_->set_opacity(enabled ? 0.94 : 0.3);
}

Gtk::Widget* NicknameEditorOverlay::makeSheet() {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    // The rows add up to 210 of the 220 points when the title row is as high as its 40-point icon:
    // 20 + 40 + 20 + 50 + 20 + 60. A taller row or wider gap needs a larger kSheetHeight.
    column->set_size_request(int(NicknameEditorModel::kSheetWidth), int(NicknameEditorModel::kSheetHeight));

    // Title row.
    auto* title = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 11);
    title->set_margin_top(20);
    title->set_margin_start(20);
    title->set_margin_end(20);
    auto* glyph = Gtk::make_managed<PermissionAssetIcon>("profile-nickname-icon", "person", 20);
    glyph->setForeground(white(1));
    auto* icon = Gtk::make_managed<ShapeBin>(*glyph, VelraShape::circle(),
                                             ShapeFill::solid(withOpacity(colorFromHex("757575"), 0.16)), white(0.1), 40, 40);
    title->append(*icon);
    auto* heading = makeTextLabel("Change Nick Name", {.size = 16, .colour = white(0.8)});
    heading->set_valign(Gtk::Align::CENTER);
    heading->set_hexpand(true);
    title->append(*heading);
    auto close = popupSheetCloseButton([this] { model_.close(); });
    close.region->set_valign(Gtk::Align::CENTER);
    closeRegion_ = close.region;
    title->append(*close.region);
    column->append(*title);

    // The field on its dark capsule.
    field_ = Gtk::make_managed<StableSingleLineTextField>(fieldDescription(model_));
    field_->set_margin_start(15);
    field_->set_margin_end(15);
    field_->set_valign(Gtk::Align::CENTER);
    field_->set_hexpand(true);
    // Attempts made before the field was mapped may have run out, so mapping starts a full round.
    field_->signal_map().connect([this] { ensureFieldFocus(40); });
    auto focus = Gtk::EventControllerFocus::create();
    focus->signal_enter().connect([this] {
        if (!selectsOnFocus_) return;
        // Cleared on the first focus of an opening, so that coming back to the field later does
        // not select the text over the user's cursor.
        selectsOnFocus_ = false;
        field_->select_region(0, -1);
    });
    field_->add_controller(focus);
    auto* fieldBox = Gtk::make_managed<Gtk::Box>();
    fieldBox->append(*field_);
    auto* fieldCard = Gtk::make_managed<ShapeBin>(*fieldBox, VelraShape::roundedRectangle(25),
                                                  ShapeFill::solid(withOpacity(colorFromHex("000000"), 0.38)),
                                                  colorFromHex("1C1C1C"), 374, 50, ShapeBin::ChildPlacement::fills);
    fieldCard->set_halign(Gtk::Align::CENTER);
    fieldCard->set_margin_top(20);
    column->append(*fieldCard);

    // Apply.
    auto* applyText = makeTextLabel("Apply Change", {.size = 16, .weight = PANGO_WEIGHT_MEDIUM,
                                                     .colour = withOpacity(colorFromHex("000000"), 0.9)});
    auto* pill = Gtk::make_managed<ShapeSurface>(VelraShape::capsule(), ShapeFill::solid(white(1)));
    applyPill_ = pill;
    // Its own fill is fully transparent: it gives the label its 384 by 60 size, while the separate
    // pill behind it supplies the white and can be dimmed alone.
    auto* applyLabel = Gtk::make_managed<ShapeBin>(*applyText, VelraShape::capsule(), ShapeFill::solid(white(0)),
                                                   std::nullopt, 384, 60);
    auto* applyStack = Gtk::make_managed<BackgroundBin>(*pill, *applyLabel);
    auto apply = PermissionPressButtonStyle{}.makeButton(*applyStack, [this] { model_.save(); });
    apply.region->set_halign(Gtk::Align::CENTER);
    apply.region->set_margin_top(20);
    applyRegion_ = apply.region;
    column->append(*apply.region);

    auto* sheet = Gtk::make_managed<PopupSheetCard>(*column);
    // Sets the button's first state, which already calls currentNickname, so that callback must
    // work while the overlay is still being constructed.
    refreshApplyButton();
    return sheet;
}

}  // namespace velra
