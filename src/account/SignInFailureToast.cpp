/*
 * Shows the sequence's sign-in failure in a home toast row: a non-empty message restarts the timed
 * phases, while an empty one just hides the row.
 */
#include "account/SignInFailureToast.h"

#include "ui/FreeHomeToastRow.h"
#include "ui/ViewAnimation.h"

namespace velra {

SignInFailureToast::SignInFailureToast(OnboardingSequence& sequence) : sequence_(sequence) {
    row_ = Gtk::make_managed<FreeHomeToastRow>(
        [this] { return FreeHomeToastRow::Content{sequence_.signInFailure.get(), false}; });
    row_->showPhase(std::nullopt);
    connection_ = sequence.signInFailure.signalChanged().connect([this](const std::string& m) { failureChanged(m); });
}

// The handler captures this object, and the sequence may outlive it.
SignInFailureToast::~SignInFailureToast() { connection_.disconnect(); }

void SignInFailureToast::failureChanged(const std::string& message) {
    // The previous run is dropped first, so its remaining phases do not disturb the new message.
    phases_ = Task();
    row_->showPhase(std::nullopt);
    if (message.empty()) return;
    withoutViewAnimation([&] { row_->showPhase(FreeHomeToastRow::Phase::entering); });
    phases_ = runPhases();
}

Task SignInFailureToast::runPhases() {
    // The home toast's steps, with longer to read: a failure asks the user to act.
    return FreeHomeToastRow::runPhases(6.0, [this](std::optional<FreeHomeToastRow::Phase> phase) { row_->showPhase(phase); });
}

}  // namespace velra
