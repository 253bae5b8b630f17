#include "account/SignUpButtons.h"

#include <gtkmm/box.h>
#include <gtkmm/overlay.h>

#include "account/SignIn.h"
#include "core/Curves.h"
#include "ui/AssetImage.h"
#include "ui/BlurOffsetModifier.h"
#include "ui/ColorFromHex.h"
#include "ui/ContentShapeButton.h"
#include "ui/EffectBin.h"
#include "ui/PremiumPressButtonStyle.h"
#include "ui/ShapeBin.h"
#include "ui/TextLabel.h"
#include "ui/ViewAnimation.h"

namespace velra {

// ---- Model ----

SignUpButtonsModel::SignUpButtonsModel(OnboardingSequence& s, std::function<void()> authenticated, bool force)
    : sequence(s), onAuthenticated(std::move(authenticated)), forceVisible(force) {}

// Does not look at showSignInButtonArea: that flag sets only the height, so a button can be
// visible while the area still takes no room.
bool SignUpButtonsModel::isVisible(SignInProvider provider) const {
    if (forceVisible) return true;
    return provider == SignInProvider::apple ? sequence.showAppleButton.get() : sequence.showGoogleButton.get();
}

// Both states are values of the same modifier, its defaults for visible, so animateTo can run from
// one to the other in either direction.
Effect SignUpButtonsModel::buttonEffect(bool visible) {
    return visible ? BlurOffsetModifier{}.effect() : BlurOffsetModifier{0, 8, 0, 0.98}.effect();
}

namespace {
// One starter for the whole process, shared by each model. Left empty it tests false in signIn,
// which then runs the real flows.
SignInFlowStarter& flowStarterOverride() {
    static SignInFlowStarter starter;
    return starter;
}
}  // namespace

void SignUpButtonsModel::signIn(SignInProvider provider) {
    if (auto& start = flowStarterOverride()) {
        start(provider, sequence, onAuthenticated);
        return;
    }
    // Every click starts a flow of its own; nobody keeps it.
    if (provider == SignInProvider::apple) signInWithApple(sequence, onAuthenticated).detach();
    else signInWithGoogle(sequence, onAuthenticated).detach();
}

void SignUpButtonsModel::setFlowStarterForTesting(SignInFlowStarter starter) {
    flowStarterOverride() = std::move(starter);
}

// ---- View ----

namespace {

// The radius is half the height, 60 / 2 = 30, so the short ends are half circles. Change the two
// together.
constexpr int kWidth = 400;
constexpr int kHeight = 60;
constexpr double kCornerRadius = 30;

// The provider's mark 17 points from the left edge, the title centred in the whole button.
Gtk::Widget* makeButtonFace(const char* title, const Gdk::RGBA& titleColour, const char* iconAsset) {
    // The label is the overlay's main child and the icon lies on top, so the icon takes no width
    // from the label. Side by side in a box, the icon would push the title off centre. Here it
    // covers 17 to 47 points from the left.
    auto* layers = Gtk::make_managed<Gtk::Overlay>();
    auto* label = makeTextLabel(title, {16, PANGO_WEIGHT_MEDIUM, titleColour});
    label->set_halign(Gtk::Align::CENTER);
    label->set_valign(Gtk::Align::CENTER);
    layers->set_child(*label);
    auto* icon = Gtk::make_managed<AssetImage>(iconAsset);
    icon->set_size_request(30, 30);
    icon->set_halign(Gtk::Align::START);
    icon->set_valign(Gtk::Align::CENTER);
    icon->set_margin_start(17);
    layers->add_overlay(*icon);
    return layers;
}

}  // namespace

SignUpButtons::SignUpButtons(OnboardingSequence& sequence, std::function<void()> onAuthenticated, bool forceVisible)
    : OverflowFrame("SignUpButtons"), model_(sequence, std::move(onAuthenticated), forceVisible) {
    set_name("SignUpButtons");
    // The column lines its rows up on the leading edge; the buttons are 400 points wide.
    set_halign(Gtk::Align::START);

    const Gdk::RGBA white(1, 1, 1, 1);
    // Wraps one surface as a button and returns the EffectBin that moves and fades it. The inner
    // button comes back through the reference, so appleButton_ and googleButton_ are set by the
    // same call as their views.
    auto makeButton = [this](SignInProvider provider, Gtk::Widget& surface, Gtk::Widget*& button) {
        auto* b = Gtk::make_managed<ContentShapeButton>(VelraShape::roundedRectangle(kCornerRadius));
        PremiumPressButtonStyle::apply(*b, surface, kCornerRadius, true);
        b->signal_clicked().connect([this, provider] { model_.signIn(provider); });
        button = b;
        return Gtk::make_managed<EffectBin>(*b);
    };
    auto* appleSurface = Gtk::make_managed<ShapeBin>(
        *makeButtonFace("Sign in with Apple", colorFromHex("000000"), "SignInAppleIcon"),
        VelraShape::roundedRectangle(kCornerRadius), ShapeFill::solid(white), std::nullopt, kWidth, kHeight,
        ShapeBin::ChildPlacement::fills);
    auto* googleSurface = Gtk::make_managed<ShapeBin>(
        *makeButtonFace("Sign in with Google", white, "SignInGoogleIcon"), VelraShape::roundedRectangle(kCornerRadius),
        ShapeFill::verticalGradient(Gdk::RGBA(1, 1, 1, 0.06), Gdk::RGBA(1, 1, 1, 0.22)), Gdk::RGBA(1, 1, 1, 0.08),
        kWidth, kHeight, ShapeBin::ChildPlacement::fills);
    appleView_ = makeButton(SignInProvider::apple, *appleSurface, appleButton_);
    googleView_ = makeButton(SignInProvider::google, *googleSurface, googleButton_);

    // Two buttons of 60 and the gap of 10 make 130, the model's kShownHeight. A change to kHeight
    // or to this spacing needs the same change there, or whatever follows the area sits at the
    // wrong distance.
    auto* stack = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    stack->set_halign(Gtk::Align::CENTER);
    stack->append(*appleView_);
    stack->append(*googleView_);
    setChild(stack);

    auto& s = model_.sequence;
    // All three flags share one handler that works everything out afresh, so the order in which
    // the sequence sets them does not matter.
    for (auto* flag : {&s.showSignInButtonArea, &s.showAppleButton, &s.showGoogleButton})
        connections_.push_back(flag->signalChanged().connect([this](const bool&) { visibilityChanged(); }));
    // Puts the buttons in their first state without a reveal. It has to follow makeButton, because
    // visibilityChanged uses both views without checking them for null.
    withoutViewAnimation([this] { visibilityChanged(); });
    signal_destroy().connect([this] { release(); });
}

SignUpButtons::~SignUpButtons() { release(); }

// Runs on the destroy signal and again from the destructor. The list is empty the second time, so
// the repeat does nothing.
void SignUpButtons::release() {
    for (auto& c : connections_) c.disconnect();
    connections_.clear();
}

EffectBin* SignUpButtons::buttonView(SignInProvider provider) const {
    return provider == SignInProvider::apple ? appleView_ : googleView_;
}

Gtk::Widget* SignUpButtons::button(SignInProvider provider) const {
    return provider == SignInProvider::apple ? appleButton_ : googleButton_;
}

void SignUpButtons::visibilityChanged() {
    // The sequence animates its flags; the buttons move with whatever animation it chose.
    const auto animation = currentViewAnimation().value_or(Animation::none());
    for (auto provider : {SignInProvider::apple, SignInProvider::google}) {
        const bool visible = model_.isVisible(provider);
        buttonView(provider)->animateTo(SignUpButtonsModel::buttonEffect(visible), animation);
        // A hidden button is only faded and shifted and keeps its place in the box, so without
        // this it would still take clicks.
        buttonView(provider)->set_can_target(visible);
    }
    // Nothing is clipped: the area's height only moves what follows it.
    setFrameHeight(model_.height());
}

}  // namespace velra
