// Input that arrives while a page of the home moves. The guards of the transitions used to drop
// it: on a loaded machine a transition runs for seconds, and a click made during it vanished. The
// home holds the last such input and runs it when the pages are still again.

#include "home/FreeHomeView.h"
#include "recents/RecentsModel.h"

#include "core/Scheduler.h"

namespace velra {

bool FreeHomeView::isHomeTransitioning() const {
    return options_.isImagePageTransitioning.get() || recents_->isRecentSessionTransitioning.get() ||
           isProfilePageTransitioning.get() || recents_->isAllRecentsTransitionRunning.get();
}

void FreeHomeView::deferUntilTransitionsEnd(std::function<void()> action) {
    deferredInput_ = std::move(action);
    runDeferredInputWhenSettled();
}

void FreeHomeView::observeTransitionsForDeferredInput() {
    for (Observable<bool>* flag : {&options_.isImagePageTransitioning, &recents_->isRecentSessionTransitioning,
                                   &isProfilePageTransitioning, &recents_->isAllRecentsTransitionRunning})
        connections_.push_back(flag->observe([this](const bool& moving) {
            if (!moving) runDeferredInputWhenSettled();
        }));
}

void FreeHomeView::runDeferredInputWhenSettled() {
    if (!deferredInput_ || isHomeTransitioning() || deferredInputStep_) return;
    // On a later turn: the transition that just ended finishes its own step first (the detail's
    // close clears the selection after it lowers its flag).
    deferredInputStep_ = Scheduler::main().schedule(0, [this] {
        if (!deferredInput_ || isHomeTransitioning()) return;
        auto action = std::move(deferredInput_);
        deferredInput_ = nullptr;
        action();
    });
}

}  // namespace velra
