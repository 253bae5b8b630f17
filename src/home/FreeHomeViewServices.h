#pragma once
// The shared objects the home observes; tests give their own.

namespace velra {

class MainWindowSizer;
class PresentationSessionController;

struct FreeHomeViewServices {
    MainWindowSizer* windowSizeManager = nullptr;                  // none: the shared sizer
    PresentationSessionController* presentationSession = nullptr;  // none: the shared controller
};

}  // namespace velra
