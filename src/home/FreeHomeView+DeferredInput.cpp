// Input that arrives while a page of the home moves waits for the pages to be still
// (src/home/HomeDeferredInput.h); these are the pages it waits for.

#include "home/FreeHomeView.h"
#include "home/HomeSourceOptionsModel.h"
#include "recents/RecentsModel.h"

namespace velra {

bool FreeHomeView::isHomeTransitioning() const { return deferredInput_.isMoving(); }

void FreeHomeView::deferUntilTransitionsEnd(std::function<void()> action) { deferredInput_.hold(std::move(action)); }

void FreeHomeView::observeTransitionsForDeferredInput() {
    deferredInput_.watch({&options_->isImagePageTransitioning, &recents_->isRecentSessionTransitioning,
                          &isProfilePageTransitioning, &recents_->isAllRecentsTransitionRunning},
                         connections_);
}

}  // namespace velra
