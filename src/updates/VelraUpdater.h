#pragma once
// The shared update controller. The update engine is not built yet: until it is, the controller
// stays idle and reports nothing, rather than pretending a check happened.

#include "core/Observable.h"

namespace velra {

class VelraUpdater {
public:
    enum class Phase { idle, checking, available, downloading, extracting, ready, installing, upToDate, failed };

    static VelraUpdater& shared();

    Observable<Phase> phase{Phase::idle};
    Observable<bool> isShowingUpdateSheet{false};

private:
    VelraUpdater() = default;
};

}  // namespace velra
