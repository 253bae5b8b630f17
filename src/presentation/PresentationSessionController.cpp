#include "presentation/PresentationSessionController.h"

namespace velra {

PresentationSessionController& PresentationSessionController::shared() {
    static PresentationSessionController* controller = new PresentationSessionController();
    return *controller;
}

void PresentationSessionController::stopPresentation(bool) {
    if (!isPresenting.get()) return;
    isPresenting.set(false);
}

}  // namespace velra
