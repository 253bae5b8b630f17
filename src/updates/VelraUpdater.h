#pragma once
// The shared update controller. The update engine is not built yet: until it is, the controller
// stays idle and reports nothing, rather than pretending a check happened.

#include <optional>
#include <string>

#include "core/Observable.h"

namespace velra {

class VelraUpdater {
public:
    enum class Phase { idle, checking, available, downloading, extracting, ready, installing, upToDate, failed };

    static VelraUpdater& shared();

    Observable<Phase> phase{Phase::idle};
    Observable<bool> isShowingUpdateSheet{false};
    // A failed check the user asked for: the home's "Update unavailable" alert shows while this is
    // true and clears it when closed.
    Observable<bool> isShowingError{false};
    // That alert's message; none gives the alert's own default text.
    Observable<std::optional<std::string>> errorMessage;

private:
    VelraUpdater() = default;
};

}  // namespace velra
