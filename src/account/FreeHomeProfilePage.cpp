/*
 * Builds a scrolling column of cards for the home's profile and keeps it in step with the model.
 * The constructor appends gaps and rows from top to bottom; the rows go through addRevealed, which
 * wraps each in an EffectBin and records its threshold. Once the column is complete, a binding on
 * the reveal stage walks those records and shows, or blurs and shifts, each row. Taps call the
 * profile model, and what changes there comes back through bindings_ to the labels, the switches
 * and the Clear button. Those bindings hold raw widget pointers, so release() cuts them when the
 * page goes.
 */
#include "account/FreeHomeProfilePage.h"

#include <gtkmm/gestureclick.h>

#include <algorithm>
#include <cmath>

#include "account/OnboardingSequence.h"
#include "account/ProfileBadge.h"
#include "account/ProfileDangerAction.h"
#include "account/VelraBrowsingDataSelection.h"
#include "capture/SystemScreenshotSessionTracker.h"
#include "core/Curves.h"
#include "ui/Animation.h"
#include "ui/AnimationTicker.h"
#include "ui/AssetCatalog.h"
#include "ui/AssetImage.h"
#include "ui/BackgroundBin.h"
#include "ui/BlurOffsetModifier.h"
#include "ui/FreeHomeStyle.h"
#include "ui/RendererCache.h"
#include "ui/EffectBin.h"
#include "ui/ScaleOnlyBounceButtonStyle.h"
#include "ui/ShapeBin.h"
#include "ui/TextLabel.h"
#include "ui/VelraGradientMaskedCircle.h"
#include "ui/VelraNoFadeButtonStyle.h"

namespace velra {

namespace {

constexpr double kCardRadius = 25;
constexpr double kPermissionCardRadius = 24;
// The 10 of kCardInset plus the 15 a card insets its content, so bare headings start at the same x
// as the row icons.
constexpr double kTextInset = 25;
// The 420 wide column less 10 on both sides leaves the 400 of rowWidth; change one and the others
// must follow.
constexpr double kCardInset = 10;

// Shared by the two danger rows so that both answer a press alike.
const ScaleOnlyBounceButtonStyle kDangerPress{0.98, UnitPoint::center(), 0.28, 0.88};

// A width of -1 leaves the width to the column, so the box takes up height alone. It also serves
// as the placeholder when no update row is given.
Gtk::Box* gap(int height) {
    auto* box = Gtk::make_managed<Gtk::Box>();
    box->set_size_request(-1, height);
    box->set_can_target(false);
    return box;
}

// Takes the row's spare width and so pushes what follows to the trailing edge. The minimum holds
// when the row is tight: with rowBox's spacing of 12 on both sides, a minimum of 12 keeps title
// and control at least 36 apart.
Gtk::Box* flexibleSpace(int minimum) {
    auto* box = Gtk::make_managed<Gtk::Box>();
    box->set_size_request(minimum, -1);
    box->set_hexpand(true);
    box->set_can_target(false);
    return box;
}

// The row icon: the asset in its own colours (as a template for the danger rows), else the symbol
// at 14.4 points in white at 0.5, in a 20-point frame.
Gtk::Widget* rowIcon(const std::string& asset, const std::string& symbol, bool templateAsset) {
    if (!templateAsset && AssetCatalog::shared().hasAsset(asset)) {
        auto* image = Gtk::make_managed<AssetImage>(asset);
        image->set_size_request(20, 20);
        image->set_valign(Gtk::Align::CENTER);
        image->set_can_target(false);
        return image;
    }
    // Past the early return an asset that exists can only belong to a template row, which is why
    // its presence alone picks the opacity.
    const bool hasAsset = AssetCatalog::shared().hasAsset(asset);
    return makeHomeIcon(asset, symbol, 20, homeWhite(hasAsset ? 1.0 : 0.5));
}

Gtk::Label* rowTitle(const std::string& text, double opacity) {
    auto* label = makeTextLabel(text, {.size = 16, .colour = homeWhite(opacity)});
    label->set_valign(Gtk::Align::CENTER);
    return label;
}

// The profile card: a 400 × 50 row on the panel surface, its content inset `leading`/`trailing`.
Gtk::Widget* card(Gtk::Box& content, double leading = 15, double trailing = 15) {
    // The insets are margins, so the content is narrower by them and the card stays 400 wide.
    content.set_margin_start(int(leading));
    content.set_margin_end(int(trailing));
    // With the default insets the content asks for 400 - 15 - 15 = 370, and the margins bring the
    // card back to 400.
    content.set_size_request(int(FreeHomeProfilePage::rowWidth - leading - trailing), int(FreeHomeProfilePage::rowHeight));
    auto* bin = Gtk::make_managed<BackgroundBin>(*makeHomePanelSurface(VelraShape::roundedRectangle(kCardRadius)), content);
    bin->set_size_request(int(FreeHomeProfilePage::rowWidth), int(FreeHomeProfilePage::rowHeight));
    bin->set_halign(Gtk::Align::FILL);
    return bin;
}

Gtk::Box* rowBox() {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    box->set_valign(Gtk::Align::FILL);
    return box;
}

Gtk::Label* wrappedText(const std::string& text, double size, double opacity) {
    auto* label = makeTextLabel(text, {.size = size, .colour = homeWhite(opacity), .lines = TextStyle::Lines::wrapped});
    label->set_hexpand(true);
    return label;
}

void setAccessibleLabel(Gtk::Widget& widget, const std::string& label) {
    // The property list is variadic: the -1 ends it, and the text must be passed as a C string.
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
}

// The permission switch: a 58 × 36 track with the knob 4 points from the granted (trailing) or
// the ungranted (leading) end; the knob slides on the shared curve over 0.28 s.
class PermissionSwitch : public Gtk::Widget {
public:
    // The knob is a child widget and moves only by being allocated anew, so the ticker asks for
    // allocation work for as long as position_ animates.
    explicit PermissionSwitch(double canvasHeight)
        : Glib::ObjectBase("ProfilePermissionSwitch"),
          ticker_(*this, [this] { return position_.isAnimating(); }, [] { return AnimationTicker::Work::Allocate; }) {
        knob_ = Gtk::make_managed<VelraGradientMaskedCircle>(canvasHeight);
        // Parented by hand, as this widget is no container; GTK wants such a child unparented
        // again before its parent is finalized, which release() does.
        knob_->set_parent(*this);
        knob_->set_can_target(false);
        signal_destroy().connect([this] { release(); });
    }
    ~PermissionSwitch() override { release(); }

    // granted_ changes at once while position_ travels to the new end, or lands there directly
    // when not animated. The kick gets the ticker to look at position_ again after its target has
    // changed.
    void setGranted(bool granted, bool animated) {
        granted_ = granted;
        position_.animateTo(granted ? 1.0 : 0.0,
                            animated ? Animation::timingCurve(kRevealEasing, 0.28) : Animation::none());
        ticker_.kick();
    }
    void setCanvasHeight(double h) { knob_->setCanvasHeight(h); }
    bool granted() const { return granted_; }
    // 0 at the leading end, 1 at the trailing one.
    double knobPosition() const { return position_.value(); }

protected:
    void measure_vfunc(Gtk::Orientation o, int, int& minimum, int& natural, int& mb, int& nb) const override {
        // A fixed size whatever space is offered; the -1 below tells GTK there is no baseline.
        minimum = natural = o == Gtk::Orientation::HORIZONTAL ? 58 : 36;
        mb = nb = -1;
    }
    void size_allocate_vfunc(int, int, int) override {
        // The knob's travel is 58 - 8 - 28 = 22, so x runs from 4 to 26, where 58 - 26 - 28 again
        // leaves 4. Halfway it is 4 + 11 = 15. Allocations take whole numbers, hence the rounding.
        const int x = int(std::round(4 + (58 - 8 - 28) * position_.value()));
        knob_->size_allocate(Gtk::Allocation(x, 4, 28, 28), -1);
    }
    // Later drawing covers earlier, so the order has to stay track, knob, grip.
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, 58, 36);
        cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
        const double t = position_.value();
        // The track brightens along with the slide rather than switching at its end: opacity 0.18
        // at t = 0, 0.47 halfway and 0.76 at t = 1.
        ShapeSurface::draw(cr, VelraShape::capsule(), Rect{0, 0, 58, 36},
                           ShapeFill::solid(homeWhite(0.18 + (0.76 - 0.18) * t)), std::nullopt);
        cairo_destroy(cr);
        snapshot_child(*knob_, snapshot);
        // The grip: a 3 × 12 capsule in white at 0.42 over the knob's centre.
        const double cx = 4 + (58 - 8 - 28) * t + 14;
        // The centre cx runs from 4 + 14 = 18 to 4 + 22 + 14 = 40. The grip starts 1.5 before it,
        // being 3 wide, and 12 down, which centres its height of 12 in the 36 of the track.
        const graphene_rect_t gripArea = GRAPHENE_RECT_INIT(float(cx - 1.5), 12, 3, 12);
        cairo_t* grip = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &gripArea);
        ShapeSurface::draw(grip, VelraShape::capsule(), Rect{cx - 1.5, 12, 3, 12}, ShapeFill::solid(homeWhite(0.42)),
                           std::nullopt);
        cairo_destroy(grip);
    }

private:
    // Runs on the destroy signal and again from the destructor; clearing the pointer makes the
    // second call do nothing.
    void release() {
        if (knob_ && knob_->get_parent() == this) knob_->unparent();
        knob_ = nullptr;
    }
    VelraGradientMaskedCircle* knob_ = nullptr;
    // Declared before ticker_, whose callback reads it: members are destroyed in reverse order, so
    // the ticker goes first.
    AnimatedValue position_{0};
    AnimationTicker ticker_;
    // The state set last; during a slide position_ still lags behind it.
    bool granted_ = false;
};

}  // namespace

// The model is held by reference, here and in the button actions, so it must outlive the page.
// HomeState is copied, but its observables are references and stay live; pageWindowHeight is a
// plain number and keeps the value it had at construction.
FreeHomeProfilePage::FreeHomeProfilePage(ProfileModel& profile, HomeState home, Gtk::Widget* updateRow)
    : Glib::ObjectBase("FreeHomeProfilePage"), profile_(profile), home_(home) {
    scroll_ = Gtk::make_managed<Gtk::ScrolledWindow>();
    // EXTERNAL lets the column scroll without showing a scrollbar; NEVER rules out scrolling
    // sideways.
    scroll_->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::EXTERNAL);
    scroll_->set_overlay_scrolling(true);
    // Otherwise the full height of the column would count as the height the scroll area would like
    // to have.
    scroll_->set_propagate_natural_height(false);
    scroll_->set_kinetic_scrolling(true);
    // Centres the column: in a home 1000 wide it starts at (1000 - 420) / 2 = 290. The height is
    // the home's own, so longer content scrolls.
    add(*scroll_, [](Size s) { return Rect{(s.width - width) / 2, 0, width, s.height}; });

    column_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    column_->set_size_request(int(width), -1);
    // Keeps the column at its own height at the top instead of stretching it when the scroll area
    // is taller.
    column_->set_valign(Gtk::Align::START);
    scroll_->set_child(*column_);

    // 1-2: the badge, centred; it chooses a new picture.
    addGap(58);
    badgeView_ = Gtk::make_managed<ProfileBadge>(profile.sequence.profileImageURL.get(), 90);
    badge_ = ScaleOnlyBounceButtonStyle::lively().makeButton(*badgeView_, [&profile] { profile.chooseProfileImage(); });
    setAccessibleLabel(*badge_.button, "Change profile image");
    auto* badgeRow = Gtk::make_managed<Gtk::CenterBox>();
    badgeRow->set_center_widget(*badge_.region);
    addRevealed(*badgeRow, 0, 0);
    bindings_.onChange([this] { badgeView_->setImageURL(profile_.sequence.profileImageURL.get()); },
                       profile.sequence.profileImageURL);

    addGap(27);
    addRevealed(*makeNicknameRow(), 1, kCardInset);
    addGap(28);
    addRevealed(*makePrivacyHeader(), 2, kTextInset);
    addGap(18);
    addRevealed(*makePermissionRow("profile-screen-recording-icon", "record.circle", "Screen Recording",
                                   "Stores native screenshot captures in Pictures/My Velra Shots. Only full-screen "
                                   "captures appear inside Velra.",
                                   profile.systemScreenshotTracker.screenRecordingGranted,
                                   [&profile] { profile.allowScreenRecording(); }, screenSwitch_),
                3, kCardInset);
    addGap(10);
    addRevealed(*makePermissionRow("profile-input-monitoring-icon", "command", "Input Monitoring",
                                   "Recognizes native desktop screenshot shortcuts only during presentation. Typed text "
                                   "is never read or stored.",
                                   profile.systemScreenshotTracker.inputMonitoringGranted,
                                   [&profile] { profile.allowInputMonitoring(); }, inputSwitch_),
                4, kCardInset);
    auto* footnote = wrappedText(
        "Full-screen captures are counted, stored, and shown. Other screenshot types are counted and stored but remain "
        "hidden from the Velra viewer.",
        12, 0.3);
    footnote->set_margin_top(14);
    addRevealed(*footnote, 5, kTextInset);

    addGap(26);
    addRevealed(*makeVersionRow(), 6, kCardInset);
    addGap(10);
    // The update row's place: what the update work makes, else an empty row-high slot.
    if (!updateRow) updateRow = gap(int(rowHeight));
    // Set on the given row and on the placeholder alike, so the slot can be found by this name in
    // both cases.
    updateRow->set_name(updateRowScrollID);
    updateSlot_ = updateRow;
    addRevealed(*updateRow, 7, kCardInset);

    addGap(30);
    addRevealed(*makeBrowsingDataRow(), 8, kCardInset);
    addGap(10);
    reportBug_ = ScaleOnlyBounceButtonStyle::lively().makeButton(*makeLinkRow("profile-report-bug-icon", "ladybug", "Report a Bug", false),
                                      [&profile] { profile.openDocumentation(); });
    addRevealed(*reportBug_.region, 9, kCardInset);

    addGap(28);
    auto* dangerTitle = makeTextLabel("Danger zone", {.size = 16, .weight = PANGO_WEIGHT_MEDIUM, .colour = homeWhite(0.9)});
    addRevealed(*dangerTitle, 10, kTextInset);
    addGap(18);
    logOut_ = kDangerPress.makeButton(
        *makeLinkRow("profile-log-out-icon", "rectangle.portrait.and.arrow.right", "Log out from Velra", true),
        [&profile] { profile.requestProfileDangerAction(ProfileDangerAction::logOut); });
    addRevealed(*logOut_.region, 11, kCardInset);
    addGap(10);
    deleteAccount_ = kDangerPress.makeButton(*makeLinkRow("delete-screenshot-icon", "trash", "Delete account", true),
                                             [&profile] { profile.requestProfileDangerAction(ProfileDangerAction::deleteAccount); });
    addRevealed(*deleteAccount_.region, 12, kCardInset);
    addGap(30);

    // The reveal: every child in view follows the stage with the animation that changed it; one
    // below the fold lands at once, as no one sees it blurred and fading there.
    bindings_.watch(
        [this] {
            // The comparison below is strict: at stage 0 nothing shows, stage 1 shows the badge
            // with its threshold of 0, and only stage 13 shows "Delete account" with 12. A row
            // added after it needs a higher last stage.
            const int stage = home_.profilePageRevealStage.get();
            for (const auto& child : revealed_) {
                const bool shown = stage > child.threshold;
                const Effect effect = shown ? BlurOffsetModifier{}.effect() : BlurOffsetModifier{0.8, 8, 0, 0.985}.effect();
                if (isInView(*child.bin))
                    followEffect(child.bin->model(), effect);
                else
                    withoutViewAnimation([&] { followEffect(child.bin->model(), effect); });
                // A hidden row keeps its place in the layout, so without this it would take clicks
                // while it can't be seen.
                child.bin->set_can_target(shown);
            }
        },
        home_.profilePageRevealStage);

    // The browsing data follows the page: listed again whenever it is shown.
    bindings_.onChange([this] { profile_.reloadBrowsingDataForProfilePage(); }, home_.isShowingProfilePage);
    // The binding above answers changes, and a page built while already showing may see none, so
    // the first listing is asked for here.
    profile.reloadBrowsingDataForProfilePage();
    signal_destroy().connect([this] { release(); });
}

FreeHomeProfilePage::~FreeHomeProfilePage() { release(); }

// Called from both the destroy signal and the destructor, so it has to bear a second call. It must
// come before the child widgets are gone, as the bound callbacks use raw pointers to them.
void FreeHomeProfilePage::release() { bindings_.disconnect(); }

bool FreeHomeProfilePage::isInView(Gtk::Widget& child) const {
    graphene_rect_t bounds;
    // Bounds are taken relative to the column, the same space the scroll position counts in. If
    // they can't be computed the child counts as out of view, and its effect is set without
    // animation.
    if (!gtk_widget_compute_bounds(child.gobj(), GTK_WIDGET(column_->gobj()), &bounds)) return false;
    // The page may be shown while the window still grows to its page height: what that will show
    // counts as in view.
    const double top = scroll_->get_vadjustment()->get_value();
    // With a scroll position of 0, a scroll area 400 high so far and a page height of 700, bottom
    // is 700: a row at y 650 counts as in view, one at 720 does not.
    const double bottom = top + std::max(double(scroll_->get_height()), home_.pageWindowHeight);
    // Overlapping by a part is enough; a child that merely touches an edge is out of view.
    return bounds.origin.y < bottom && bounds.origin.y + bounds.size.height > top;
}

void FreeHomeProfilePage::addGap(int height) { column_->append(*gap(height)); }

// Appends at the bottom, so the order of calls is the order on the page and in revealed_. The
// inset goes on the child, inside the bin, which leaves the bin itself as wide as the column.
void FreeHomeProfilePage::addRevealed(Gtk::Widget& child, int threshold, double sideInset) {
    child.set_margin_start(int(sideInset));
    child.set_margin_end(int(sideInset));
    auto* bin = Gtk::make_managed<EffectBin>(child);
    column_->append(*bin);
    revealed_.push_back({bin, threshold});
}

Gtk::Widget* FreeHomeProfilePage::makeNicknameRow() {
    auto* box = rowBox();
    box->append(*rowIcon("profile-nickname-icon", "person", false));
    box->append(*rowTitle("Nick Name", 0.86));
    box->append(*flexibleSpace(12));
    nicknameLabel_ = rowTitle(profile_.profileNicknameText(), 0.5);
    // A long name loses its end instead of pushing the card beyond its width.
    nicknameLabel_->set_ellipsize(Pango::EllipsizeMode::END);
    box->append(*nicknameLabel_);
    // The shown text is derived from userName, so the change is watched there and the text worked
    // out anew.
    bindings_.onChange([this] { nicknameLabel_->set_text(profile_.profileNicknameText()); }, profile_.sequence.userName);
    // A tap anywhere on the card, its empty middle included.
    auto styled = makeStyledButton(*card(*box), VelraShape::roundedRectangle(kCardRadius),
                                   [this] { profile_.openNicknameEditor(); }, {});
    nicknameRow_ = styled.region;
    return styled.region;
}

Gtk::Widget* FreeHomeProfilePage::makePrivacyHeader() {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 7);
    box->append(*makeTextLabel("Privacy & Permissions", {.size = 16, .weight = PANGO_WEIGHT_MEDIUM, .colour = homeWhite(0.9)}));
    box->append(*wrappedText("Velra activates these permissions only while a presentation is running", 14, 0.42));
    return box;
}

// Builds one permission card. `granted` is captured by reference in the bindings and must outlive
// the page's use of it; `styled` is filled in for the caller, so that the page can hand out the
// button later.
Gtk::Widget* FreeHomeProfilePage::makePermissionRow(const char* asset, const char* symbol, const char* title,
                                                    const char* description, Observable<bool>& granted,
                                                    std::function<void()> action, StyledButton& styled) {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    column->set_margin_top(7);
    column->set_margin_bottom(13);
    auto* header = rowBox();
    // As high as the switch. With 7 above and 7 at the trailing side, the switch sits evenly in
    // the card's corner.
    header->set_size_request(-1, 36);
    header->set_margin_start(15);
    header->set_margin_end(7);
    header->append(*rowIcon(asset, symbol, false));
    header->append(*rowTitle(title, 0.88));
    header->append(*flexibleSpace(12));
    auto* toggle = Gtk::make_managed<PermissionSwitch>(home_.visibleHeight.get());
    toggle->setGranted(granted.get(), false);
    // A press runs the action and does not move the knob. The knob follows `granted` alone, so it
    // stays put if the permission is not given.
    styled = ScaleOnlyBounceButtonStyle::lively().makeButton(*toggle, std::move(action));
    styled.region->set_valign(Gtk::Align::CENTER);
    header->append(*styled.region);
    column->append(*header);
    auto* text = wrappedText(description, 14, 0.42);
    text->set_margin_start(15);
    text->set_margin_end(15);
    column->append(*text);
    column->set_size_request(int(rowWidth), -1);
    // The text's hexpand carries up through its parents; an explicit value stops it at this
    // column.
    column->set_hexpand(false);
    auto* bin = Gtk::make_managed<BackgroundBin>(*makeHomePanelSurface(VelraShape::roundedRectangle(kPermissionCardRadius)),
                                                 *column);
    bin->set_halign(Gtk::Align::FILL);
    auto* button = styled.button;
    // Both switches read the same words: each says which permission they are of, and shows its
    // state as a switch does.
    auto refresh = [toggle, button, &granted, name = std::string(title) + ": "](bool animated) {
        toggle->setGranted(granted.get(), animated);
        setAccessibleLabel(*button, name + (granted.get() ? "Permission allowed" : "Allow permission"));
        gtk_accessible_update_state(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_STATE_PRESSED,
                                    granted.get() ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
    };
    // Sets the first words and state without a slide, for instance "Screen Recording: Allow
    // permission" while ungranted. Later changes go through the same lambda, animated.
    refresh(false);
    bindings_.onChange([refresh] { refresh(true); }, granted);
    // The knob continues the panel's gradient, which the window's height stretches (it redraws only
    // when its colours move a step: each drawing makes its row, blurred then, render its picture again).
    bindings_.onChange([this, toggle] { toggle->setCanvasHeight(home_.visibleHeight.get()); }, home_.visibleHeight);
    return bin;
}

Gtk::Widget* FreeHomeProfilePage::makeVersionRow() {
    auto* box = rowBox();
    box->append(*rowIcon("profile-version-icon", "app", false));
    box->append(*rowTitle("Current Version", 0.88));
    box->append(*flexibleSpace(12));
    auto* group = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    group->set_valign(Gtk::Align::CENTER);
    group->append(*rowTitle("V " + ProfileModel::appShortVersion(), 0.48));
    Gtk::Widget* arrow = nullptr;
    // The same choice as in rowIcon; the fallback symbol is dimmed to 0.48 to match the version
    // text beside it.
    if (AssetCatalog::shared().hasAsset("profile-version-arrow-icon 1")) {
        auto* image = Gtk::make_managed<AssetImage>("profile-version-arrow-icon 1");
        image->set_size_request(18, 18);
        arrow = image;
    } else {
        arrow = makeHomeIcon("profile-version-arrow-icon 1", "arrow.up.right", 18, homeWhite(0.48));
    }
    changelog_ = VelraNoFadeButtonStyle{}.makeButton(*arrow, [this] { profile_.openChangelog(); });
    // The button holds just an arrow, so its purpose has to be put in words.
    setAccessibleLabel(*changelog_.button, "Open Velra changelog");
    changelog_.button->set_tooltip_text("View changelog");
    changelog_.region->set_valign(Gtk::Align::CENTER);
    group->append(*changelog_.region);
    box->append(*group);
    return card(*box);
}

Gtk::Widget* FreeHomeProfilePage::makeBrowsingDataRow() {
    auto* box = rowBox();
    box->append(*rowIcon("profile-browsing-data-icon", "paintbrush", false));
    box->append(*rowTitle("Browsing Data", 0.88));
    box->append(*flexibleSpace(12));
    clearLabel_ = makeTextLabel("Clear", {.size = 16, .colour = colorFromHex("343A56")});
    // The pill has no width of its own: it is the text plus 17 on both sides, so it grows when the
    // label changes to "Clearing…".
    clearLabel_->set_margin_start(17);
    clearLabel_->set_margin_end(17);
    clearLabel_->set_valign(Gtk::Align::CENTER);
    auto* labelBox = Gtk::make_managed<Gtk::Box>();
    labelBox->append(*clearLabel_);
    labelBox->set_size_request(-1, 38);
    auto* pill = Gtk::make_managed<BackgroundBin>(
        *Gtk::make_managed<ShapeSurface>(VelraShape::capsule(), ShapeFill::solid(homeWhite(0.96))), *labelBox);
    clear_ = ScaleOnlyBounceButtonStyle::lively().makeButton(*pill, [this] { profile_.openBrowsingDataConfirmation(); });
    clear_.region->set_valign(Gtk::Align::CENTER);
    box->append(*clear_.region);
    // Whether the confirmation can open is worked out by a call, not observable itself. The
    // revision stands for the things it depends on, and a change of either source recomputes both
    // the words and the enabled state.
    bindings_.watch(
        [this] {
            clearLabel_->set_text(profile_.isClearingBrowsingData.get() ? "Clearing\u2026" : "Clear");
            const bool enabled = profile_.canOpenBrowsingDataConfirmation();
            // The opacity is only looks; being insensitive is what stops the press.
            clear_.region->set_sensitive(enabled);
            clear_.region->set_opacity(enabled ? 1.0 : 0.45);
        },
        profile_.isClearingBrowsingData, profile_.browsingDataRevision);
    // The 38 high pill leaves (50 - 38) / 2 = 6 above and below, so a trailing inset of 6 makes
    // its margin even on three sides.
    return card(*box, 15, 6);
}

// Returns the bare card, without a press action. The caller wraps it in a button, which lets the
// danger rows press differently from "Report a Bug".
Gtk::Widget* FreeHomeProfilePage::makeLinkRow(const char* asset, const char* symbol, const char* title, bool templateIcon) {
    auto* box = rowBox();
    box->append(*rowIcon(asset, symbol, templateIcon));
    box->append(*rowTitle(title, 0.88));
    box->append(*flexibleSpace(12));
    box->append(*makeHomeIcon("", "chevron.right", 20, homeWhite(0.4)));
    return card(*box);
}

}  // namespace velra
