#pragma once
// Input that arrives while a page of the home moves. The guards of the transitions used to drop
// it: on a loaded machine a transition runs for seconds, and a click made during it vanished. The
// home holds the last such input and runs it when the pages are still again.

#include <functional>
#include <vector>

#include <sigc++/connection.h>

#include "core/Observable.h"
#include "core/Scheduler.h"

namespace velra {

class HomeDeferredInput {
public:
    // The flags that say a page moves; the connections go to `connections`, which the owner
    // disconnects before the flags go.
    void watch(std::vector<Observable<bool>*> movingFlags, std::vector<sigc::connection>& connections);
    bool isMoving() const;
    // Holds `action` (replacing an earlier one, the last input wins); it runs on a later turn once
    // no flag is up.
    void hold(std::function<void()> action);
    bool holds() const { return static_cast<bool>(action_); }
    void drop();

private:
    void runWhenSettled();
    std::vector<Observable<bool>*> flags_;
    std::function<void()> action_;
    StepHandle step_;
};

}  // namespace velra
