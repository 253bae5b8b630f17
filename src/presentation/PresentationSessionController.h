#pragma once
// The shared presentation controller. Only what the application shell needs is here so far;
// the presentation window and surfaces arrive with the presentation work.

#include "core/Observable.h"

namespace velra {

class PresentationSessionController {
public:
    static PresentationSessionController& shared();

    Observable<bool> isPresenting{false};

    // Stops any presentation; brings the main window back when asked. Nothing happens when none runs.
    void stopPresentation(bool restoreMainWindow);

private:
    PresentationSessionController() = default;
};

}  // namespace velra
