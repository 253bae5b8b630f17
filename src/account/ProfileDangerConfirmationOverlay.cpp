/*
 * Builds the sheet that asks the user to confirm an account action, and slides it in and out. The
 * host's wish goes through followAction into the model, whose change signal comes back to
 * modelChanged; a new sheet is built there when the presentation count differs from the one last
 * built. Closing and confirming travel the other way, from the sheet's close button and slider to
 * the host's callbacks. For clearing, the sheet also observes the browsing data selection and
 * swaps its slider when the selection becomes empty or stops being empty.
 */
#include "account/ProfileDangerConfirmationOverlay.h"

#include <gtkmm/box.h>

#include "account/ProfileBadge.h"
#include "account/VelraBrowsingDataChecklist.h"
#include "account/VelraBrowsingDataSelection.h"
#include "core/RecentDates.h"
#include "core/Text.h"
#include "ui/BackgroundBin.h"
#include "ui/ContentShapeButton.h"
#include "ui/FreeHomeStyle.h"
#include "ui/PermissionPressButtonStyle.h"
#include "ui/PopupSheet.h"
#include "ui/ScreenshotDeleteSlider.h"
#include "ui/ShapeBin.h"
#include "ui/TextLabel.h"

namespace velra {

namespace {

constexpr double kCardHeight = 118;
// Space kept at the foot of the sheet for the slider: 60 high with 10 below it, which leaves a gap
// of 10 under the card or checklist. Change it together with the slider's rectangle in the
// constructor.
constexpr double kBottomArea = 80;

// The base class takes its content in the initializer list, before layout_ can be set, so the
// stack is made by a free function and fetched back through content().
FrameStack* makeLayout() { return Gtk::make_managed<FrameStack>(); }

}  // namespace

std::string ProfileDangerConfirmationSheet::title(ProfileDangerAction action) {
    switch (action) {
        case ProfileDangerAction::logOut: return "Log out from Velra";
        case ProfileDangerAction::deleteAccount: return "Delete your account";
        case ProfileDangerAction::clearBrowsingData: return "Clear browsing data?";
    }
    // Reached only by a value that has no case above. The switch has no default, so a compiler can
    // warn when an enumerator is added without its text.
    return {};
}

std::string ProfileDangerConfirmationSheet::message(ProfileDangerAction action) {
    switch (action) {
        case ProfileDangerAction::logOut:
            return "You\u2019ll be signed out on this computer. Everything in your account will be waiting when you return.";
        case ProfileDangerAction::deleteAccount:
            return "Your Velra account will be permanently deleted. Screenshots saved in Files will remain on this "
                   "computer.";
        case ProfileDangerAction::clearBrowsingData:
            return "Removes website cookies, cache and site storage. You may be signed out of websites.";
    }
    return {};
}

std::string ProfileDangerConfirmationSheet::accountName(const std::string& userName) {
    // Trimming comes before the empty test, so a name made only of spaces also falls back to
    // "Velra user".
    const std::string name = text::trimmed(userName);
    return name.empty() ? std::string("Velra user") : name;
}

std::string ProfileDangerConfirmationSheet::memberSinceText(double memberSince) {
    return "User since " + recentLongDateText(memberSince);
}

ProfileDangerConfirmationSheet::ProfileDangerConfirmationSheet(ProfileDangerAction action, ProfileDangerAccount account,
                                                               VelraBrowsingDataSelection* browsingData,
                                                               double listHeight, std::function<void()> close,
                                                               std::function<void()> confirm)
    : Glib::ObjectBase("ProfileDangerConfirmationSheet"),
      PopupSheetCard(*makeLayout()),
      action_(action),
      browsingData_(browsingData),
      listHeight_(listHeight),
      confirm_(std::move(confirm)) {
    // The cast is unchecked. It holds because the widget handed to PopupSheetCard above is the
    // FrameStack from makeLayout().
    layout_ = static_cast<FrameStack*>(content());
    layout_->setNaturalSize(Size{kWidth, ProfileDangerConfirmationModel::heightFor(action, listHeight)});
    const Gdk::RGBA red = colorFromHex("EC0000");

    // Header: the red action icon and the texts.
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    auto* glyph = action == ProfileDangerAction::logOut
                      ? Gtk::make_managed<PermissionAssetIcon>("profile-log-out-icon", "rectangle.portrait.and.arrow.right", 20)
                      : Gtk::make_managed<PermissionAssetIcon>("delete-screenshot-icon", "trash", 20);
    glyph->setForeground(red);
    auto* icon = Gtk::make_managed<ShapeBin>(*glyph, VelraShape::circle(), ShapeFill::solid(withOpacity(red, 0.16)),
                                             withOpacity(red, 0.1), 40, 40);
    icon->set_valign(Gtk::Align::START);
    header->append(*icon);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    // At the sheet's width of 404 the texts start at 20 + 40 + 12 = 72 and, 274 wide, end at 346.
    // The close button begins at 404 - 20 - 30 = 354, so 8 remain between them.
    texts->set_size_request(274, -1);
    texts->set_margin_top(10);
    texts->append(*makeTextLabel(title(action), {.size = 16, .colour = homeWhite(0.8)}));
    auto* body = makeTextLabel(message(action), {.size = 14, .colour = homeWhite(0.3), .lineSpacing = 1,
                                                 .lines = TextStyle::Lines::wrapped});
    body->set_margin_top(6);
    body->set_size_request(274, -1);
    texts->append(*body);
    header->append(*texts);
    layout_->add(*header, [](Size s) { return Rect{20, 20, s.width - 40, 100}; });

    auto closeStyled = popupSheetCloseButton(std::move(close));
    closeButton_ = closeStyled.button;
    layout_->add(*closeStyled.region, [](Size s) { return Rect{s.width - 20 - 30, 20, 30, 30}; });

    // Clearing without a selection takes the other branch and shows the account card;
    // rebuildSlider then keeps the slider disabled.
    if (action == ProfileDangerAction::clearBrowsingData && browsingData_) {
        checklist_ = Gtk::make_managed<VelraBrowsingDataChecklist>(*browsingData_, listHeight_, 52);
        // The height is read through this at each layout, not copied, so setListHeight can move
        // the checklist by updating the field and laying out again. With 236 the list runs from
        // s.height - 316 to s.height - 80.
        layout_->add(*checklist_, [this](Size s) {
            return Rect{10, s.height - kBottomArea - listHeight_, s.width - 20, listHeight_};
        });
        // Both lists are watched because the slider depends on selectedRecords(), and a reload of
        // the entries can matter as much as a tick. The lambdas capture this, so release() has to
        // cut them before the sheet is gone.
        selectionChange_ = browsingData_->selectedDomains.observe([this](const auto&) { rebuildSlider(); });
        entriesChange_ = browsingData_->entries.observe([this](const auto&) { rebuildSlider(); });
    } else {
        // The account card.
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 14);
        row->set_margin_start(15);
        row->set_margin_end(12);
        auto* badge = Gtk::make_managed<ProfileBadge>(account.profileImageURL, 88);
        badge->set_valign(Gtk::Align::CENTER);
        row->append(*badge);
        auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
        lines->set_valign(Gtk::Align::CENTER);
        lines->set_hexpand(true);
        lines->append(*makeTextLabel("Account", {.size = 16, .colour = homeWhite(0.5)}));
        auto* name = makeTextLabel(accountName(account.userName), {.size = 16, .colour = homeWhite(0.9)});
        name->set_ellipsize(Pango::EllipsizeMode::END);
        lines->append(*name);
        lines->append(*makeTextLabel(memberSinceText(account.memberSince), {.size = 16, .colour = homeWhite(0.5)}));
        row->append(*lines);
        auto* card = Gtk::make_managed<BackgroundBin>(*makeHomePanelSurface(VelraShape::capsule()), *row);
        layout_->add(*card, [](Size s) { return Rect{10, s.height - kBottomArea - kCardHeight, s.width - 20, kCardHeight}; });
    }
    sliderSlot_ = Gtk::make_managed<Gtk::Box>();
    layout_->add(*sliderSlot_, [](Size s) { return Rect{10, s.height - 10 - 60, s.width - 20, 60}; });
    // Needs sliderSlot_ in place. This first call always builds a slider, because the empty
    // sliderDisabled_ equals neither true nor false.
    rebuildSlider();
    signal_destroy().connect([this] { release(); });
}

ProfileDangerConfirmationSheet::~ProfileDangerConfirmationSheet() { release(); }

// Runs on the destroy signal and again from the destructor, whichever comes first. Disconnecting a
// connection that is already cut does nothing, so the second run is harmless.
void ProfileDangerConfirmationSheet::release() {
    selectionChange_.disconnect();
    entriesChange_.disconnect();
}

bool ProfileDangerConfirmationSheet::isSliderEnabled() const { return slider_ && slider_->isEnabled(); }

void ProfileDangerConfirmationSheet::rebuildSlider() {
    // Only clearing can be disabled, when no record is selected. Logging out and deleting the
    // account need no choice, so their slider starts enabled.
    const bool disabled = action_ == ProfileDangerAction::clearBrowsingData &&
                          (!browsingData_ || browsingData_->selectedRecords().empty());
    // An unchanged state keeps the present slider, so going from one selected domain to two does
    // not reset a drag under way. Going from one to none, or back, replaces it.
    if (sliderDisabled_ == disabled) return;
    sliderDisabled_ = disabled;
    // A fresh slider, at rest, whenever it is enabled or disabled.
    if (slider_) sliderSlot_->remove(*slider_);
    const auto labels = ProfileDangerConfirmationModel::sliderLabels(action_);
    // The slider gets its own copy of the callback. The sheet keeps confirm_ because a later
    // rebuild needs it again.
    slider_ = Gtk::make_managed<ScreenshotDeleteSlider>(labels, [confirm = confirm_] {
        if (confirm) confirm();
    });
    slider_->setEnabled(!disabled);
    slider_->set_opacity(disabled ? 0.35 : 1.0);
    sliderSlot_->append(*slider_);
}

void ProfileDangerConfirmationSheet::setListHeight(double listHeight) {
    if (listHeight == listHeight_) return;
    // Has to be stored before relayout(), since the checklist's placement function reads this
    // field.
    listHeight_ = listHeight;
    if (checklist_) checklist_->setViewportHeight(listHeight);
    layout_->setNaturalSize(Size{kWidth, ProfileDangerConfirmationModel::heightFor(action_, listHeight)});
    // The new natural size alone moves nothing: relayout() places the children again, and
    // queue_resize() makes the parent ask for the sheet's size anew.
    layout_->relayout();
    queue_resize();
}

ProfileDangerConfirmationOverlay::ProfileDangerConfirmationOverlay(std::function<ProfileDangerAccount()> account,
                                                                   VelraBrowsingDataSelection* browsingData, double height,
                                                                   double bottomInset, std::function<void()> close,
                                                                   std::function<void(ProfileDangerAction)> confirm)
    : Glib::ObjectBase("ProfileDangerConfirmationOverlay"),
      PopupSheetOverlayFrame(ProfileDangerConfirmationModel::kSheetWidth, ProfileDangerConfirmationModel::kAccountSheetHeight,
                             ProfileDangerConfirmationModel::kHiddenClearance, height, bottomInset,
                             [this] {
                                 // The base is constructed before close_, so the lambda captures
                                 // this and looks at the member only when it is called.
                                 if (close_) close_();
                             }),
      account_(std::move(account)),
      browsingData_(browsingData),
      close_(std::move(close)),
      confirm_(std::move(confirm)) {
    modelChange_ = model_.signalChanged().connect([this](bool animated) { modelChanged(animated); });
    signal_destroy().connect([this] { modelChange_.disconnect(); });
}

ProfileDangerConfirmationOverlay::~ProfileDangerConfirmationOverlay() { modelChange_.disconnect(); }

// Touches no widget itself. What should appear comes back through the model's signal to
// modelChanged, along with whether to animate it.
void ProfileDangerConfirmationOverlay::followAction(std::optional<ProfileDangerAction> action, double listHeight) {
    model_.followAction(action, listHeight);
}

void ProfileDangerConfirmationOverlay::setListHeight(double listHeight) {
    model_.listHeightChanged(listHeight);
    setSheetHeight(model_.sheetHeight());
    // Goes by the action being followed, not the one displayed, so a sheet still on screen is
    // resized only while clearing is what the host follows.
    if (sheet_ && model_.followedAction() == ProfileDangerAction::clearBrowsingData) sheet_->setListHeight(listHeight);
}

void ProfileDangerConfirmationOverlay::modelChanged(bool animated) {
    const auto& displayed = model_.displayed();
    std::optional<unsigned long> count;
    // With nothing displayed the count stays empty, which matches the initial builtCount_, so no
    // sheet is built. If 3 is signalled again the sheet stays; 4 builds a new one, even for the
    // same action.
    if (displayed) count = model_.presentationCount();
    if (count != builtCount_) {
        builtCount_ = count;
        sheet_ = nullptr;
        if (displayed) {
            // The sheet confirms the action it was made for, whatever the host wants by then.
            sheet_ = Gtk::make_managed<ProfileDangerConfirmationSheet>(
                *displayed, account_ ? account_() : ProfileDangerAccount{}, browsingData_, model_.displayedListHeight(),
                [this] {
                    if (close_) close_();
                },
                [confirm = confirm_, action = *displayed] {
                    if (confirm) confirm(action);
                });
        }
        setSheetHeight(model_.sheetHeight());
        setSheet(sheet_);
    }
    // Runs for a signal that rebuilt nothing too. That is how a sheet leaves with its content
    // intact: same count, but no longer visible.
    present(model_.isSheetVisible(), animated);
}

}  // namespace velra
