#pragma once
// The onboarding's word on a failed sign-in: the home's toast, in the same place at the top of the
// window, saying what went wrong while the sign-in buttons stay for another try. It follows the
// sequence's signInFailure: a failure drops it in, a new sign-in takes it away at once.

#include <sigc++/connection.h>

#include "account/OnboardingSequence.h"
#include "core/Task.h"

namespace velra {

class FreeHomeToastRow;

class SignInFailureToast {
public:
    // As far below the window's top as the home's toast.
    static constexpr double topPadding = 54;

    explicit SignInFailureToast(OnboardingSequence& sequence);
    ~SignInFailureToast();
    SignInFailureToast(const SignInFailureToast&) = delete;
    SignInFailureToast& operator=(const SignInFailureToast&) = delete;

    // The toast's row (managed): its owner places it `topPadding` down, the window's width wide.
    FreeHomeToastRow& row() { return *row_; }

private:
    void failureChanged(const std::string& message);
    Task runPhases();

    OnboardingSequence& sequence_;
    FreeHomeToastRow* row_;
    Task phases_;
    sigc::connection connection_;
};

}  // namespace velra
