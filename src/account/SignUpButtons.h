#pragma once
// The two sign-in buttons of the onboarding, "Sign in with Apple" and "Sign in with Google". They
// show when the sequence reveals them (or always, with forceVisible); each click starts a sign-in
// flow (account/SignIn.h). The decisions live in SignUpButtonsModel, which tests drive without a
// display.

#include <functional>
#include <vector>

#include "account/OnboardingSequence.h"
#include "ui/EffectModel.h"
#include "ui/OverflowFrame.h"

namespace velra {

class EffectBin;

enum class SignInProvider { apple, google };

// Starts one sign-in flow for a click: the provider, the sequence that takes the signed-in user
// over, and the action that replaces the steps after sign-in when set. Every click starts a flow;
// one already running does not prevent another.
using SignInFlowStarter =
    std::function<void(SignInProvider provider, OnboardingSequence& sequence, const std::function<void()>& onAuthenticated)>;

class SignUpButtonsModel {
public:
    static constexpr double kShownHeight = 130;

    SignUpButtonsModel(OnboardingSequence& sequence, std::function<void()> onAuthenticated, bool forceVisible);

    OnboardingSequence& sequence;
    const std::function<void()> onAuthenticated;
    const bool forceVisible;

    double height() const { return forceVisible || sequence.showSignInButtonArea.get() ? kShownHeight : 0; }
    bool isVisible(SignInProvider provider) const;
    // The button's BlurOffsetModifier values, visible or hidden.
    static Effect buttonEffect(bool visible);

    // A click: a new sign-in flow for the provider.
    void signIn(SignInProvider provider);

    // Puts a stand-in for the sign-in flows (tests); empty restores them.
    static void setFlowStarterForTesting(SignInFlowStarter starter);
};

class SignUpButtons : public OverflowFrame {
public:
    SignUpButtons(OnboardingSequence& sequence, std::function<void()> onAuthenticated = {}, bool forceVisible = false);
    ~SignUpButtons() override;

    SignUpButtonsModel& model() { return model_; }
    // The button of a provider (its styled surface in its reveal), for tests and pictures.
    EffectBin* buttonView(SignInProvider provider) const;
    Gtk::Widget* button(SignInProvider provider) const;

private:
    void visibilityChanged();
    void release();

    SignUpButtonsModel model_;
    EffectBin* appleView_ = nullptr;
    EffectBin* googleView_ = nullptr;
    Gtk::Widget* appleButton_ = nullptr;
    Gtk::Widget* googleButton_ = nullptr;
    std::vector<sigc::connection> connections_;
};

}  // namespace velra
