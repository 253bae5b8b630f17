/*
 * Passes each tick to one process-wide callback, kept in a function-local static that setObserver
 * replaces; while it is empty, ticks are dropped.
 */
#include "ui/HapticFeedback.h"

#include <utility>

namespace velra {

namespace {
std::function<void(HapticFeedback::Pattern)>& observer() {
    static std::function<void(HapticFeedback::Pattern)> o;
    return o;
}
}  // namespace

void HapticFeedback::perform(Pattern pattern) {
    if (auto& o = observer()) o(pattern);
}

void HapticFeedback::setObserver(std::function<void(Pattern)> o) { observer() = std::move(o); }

}  // namespace velra
