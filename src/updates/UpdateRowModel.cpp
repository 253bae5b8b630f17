// The profile page's update row: its title, the button's two resting forms (a titled capsule and
// a 38-point circle with a spinner or the download indicator) and the moves between them, and the
// scroll to the row with its highlight sweep.

#include "updates/UpdateRowModel.h"

#include "ui/Animation.h"
#include "ui/ViewAnimation.h"
#include "updates/UpdatePresentation.h"
#include "updates/VelraUpdater.h"

namespace velra {

UpdateRowModel::UpdateRowModel(VelraUpdater& updater, std::function<bool()> isProfilePageShown)
    : updater(updater), isProfilePageShown_(std::move(isProfilePageShown)) {}

std::string UpdateRowModel::softwareUpdatesRowTitle() const { return updates::updateRowTitle(updater.phase.get()); }

bool UpdateRowModel::isUpdateDownloading() const { return updates::isUpdateDownloading(updater.phase.get()); }

// Puts the button straight into the resting form for the current phase, without animation. It does
// not stop a running transition, which would go on to write its own flags, so cancel that first if
// one may be waiting.
void UpdateRowModel::syncUpdateButtonState() {
    const auto phase = updater.phase.get();
    withoutViewAnimation([&] {
        displayedUpdateButtonTitle = updates::updateRowButtonTitle(phase);
        updateButtonIsCompact = updates::isUpdateBusy(phase);
        updateButtonShowsTitle = !updateButtonIsCompact.get();
        updateButtonShowsSpinner = phase == VelraUpdater::Phase::checking;
        updateButtonShowsDownloadProgress = updates::isUpdateDownloading(phase);
    });
}

// The old run is cancelled before its handle is replaced, so two runs do not both carry on
// changing the flags.
void UpdateRowModel::restartUpdateButtonTransition() {
    updateButtonTransitionTask.cancel();
    updateButtonTransitionTask = runUpdateButtonTransition();
}

Task UpdateRowModel::runUpdateButtonTransition() {
    const auto alive = lifetime_.token();
    // Read once and kept across the pauses; a later phase change needs a new transition.
    const auto phase = updater.phase.get();
    const bool downloading = updates::isUpdateDownloading(phase);
    // After each pause: a replaced transition stops at once and leaves every flag as it is.
    auto stopped = [&] { return !alive || Task::currentIsCancelled(); };
    if (stopped()) co_return;

    // Already a circle, as when checking turns into downloading: only the indicator is swapped.
    // This also serves a run that replaces one stopped during its shrink, before any indicator was
    // shown.
    if (updates::isUpdateBusy(phase) && updateButtonIsCompact.get()) {
        withViewAnimation(Animation::easeInOut(0.2), [&] {
            updateButtonShowsSpinner = !downloading;
            updateButtonShowsDownloadProgress = downloading;
        });
        // Clears the handle only if it still belongs to this run, so a newer transition stored
        // there is kept.
        if (updateButtonTransitionTask.holdsCurrent()) updateButtonTransitionTask = Task();
        co_return;
    }
    // Capsule to circle: the title fades, then the button shrinks from 0.23 s to 0.79 s. The
    // indicator comes in at 0.41 s and is full by 0.59 s, while the shrink is still running.
    if (updates::isUpdateBusy(phase)) {
        withViewAnimation(Animation::easeOut(0.22), [&] {
            updateButtonShowsTitle = false;
            updateButtonShowsSpinner = false;
            updateButtonShowsDownloadProgress = false;
        });
        co_await sleepFor(0.23);
        if (stopped()) co_return;
        withViewAnimation(Animation::easeInOut(0.56), [&] { updateButtonIsCompact = true; });
        co_await sleepFor(0.18);
        if (stopped()) co_return;
        withViewAnimation(Animation::timingCurve(kEaseIn, 0.18), [&] {
            updateButtonShowsSpinner = !downloading;
            updateButtonShowsDownloadProgress = downloading;
        });
        if (updateButtonTransitionTask.holdsCurrent()) updateButtonTransitionTask = Task();
        co_return;
    }
    // Back to a titled capsule: indicators and old title fade while the button widens at once. The
    // new title starts at 0.44 s and is full at 0.68 s, after the widening ends at 0.56 s.
    withViewAnimation(Animation::easeOut(0.18), [&] {
        updateButtonShowsSpinner = false;
        updateButtonShowsDownloadProgress = false;
        updateButtonShowsTitle = false;
    });
    // Changed outside the animation, so the new text itself is not animated, only its later
    // appearance.
    withoutViewAnimation([&] { displayedUpdateButtonTitle = updates::updateRowButtonTitle(phase); });
    withViewAnimation(Animation::easeInOut(0.56), [&] { updateButtonIsCompact = false; });
    co_await sleepFor(0.44);
    if (stopped()) co_return;
    withViewAnimation(Animation::timingCurve(kEaseIn, 0.24), [&] { updateButtonShowsTitle = true; });
    if (updateButtonTransitionTask.holdsCurrent()) updateButtonTransitionTask = Task();
}

// A repeated request restarts the highlight's delay instead of running two highlights side by
// side.
void UpdateRowModel::scrollToUpdatesRow() {
    if (scrollProfileToUpdatesRow) scrollProfileToUpdatesRow();
    updateRowHighlightTask.cancel();
    updateRowHighlightTask = runUpdateRowHighlight();
}

Task UpdateRowModel::runUpdateRowHighlight() {
    const auto alive = lifetime_.token();
    co_await sleepFor(0.6);
    // The page may have been left during the delay. An unset page check counts as not shown. The
    // lifetime test comes first because the rest reads members.
    if (!alive || Task::currentIsCancelled() || !(isProfilePageShown_ && isProfilePageShown_())) co_return;
    isUpdateRowShimmerActive = true;
    withViewAnimation(Animation::linear(1.15), [&] { updateRowShimmerProgress = 1.0; });
    // Slightly longer than the 1.15 s sweep, so the highlight stays active until the sweep is
    // done.
    co_await sleepFor(1.2);
    if (!alive || Task::currentIsCancelled()) co_return;
    isUpdateRowShimmerActive = false;
    if (updateRowHighlightTask.holdsCurrent()) updateRowHighlightTask = Task();
}

// The flags stay where the run left them; syncUpdateButtonState can then settle them.
void UpdateRowModel::cancelUpdateButtonTransition() {
    updateButtonTransitionTask.cancel();
    updateButtonTransitionTask = Task();
}

void UpdateRowModel::cancelUpdateRowHighlight() {
    updateRowHighlightTask.cancel();
    updateRowHighlightTask = Task();
}

// The default stands in only for a missing message; one that is present but empty is returned as
// it is.
std::string UpdateRowModel::updateUnavailableMessage() const {
    return updater.errorMessage.get().value_or(updateUnavailableDefaultMessage);
}

void UpdateRowModel::dismissUpdateUnavailableAlert() { updater.isShowingError = false; }

}  // namespace velra
