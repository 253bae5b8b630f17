#pragma once
// The light tick a slider gives as it passes a step. Linux desktops have no haptic trackpad
// interface, so performing does nothing but let tests (and a future backend) see each tick.

#include <functional>
#include <string>

namespace velra {

class HapticFeedback {
public:
    enum class Pattern { alignment, levelChange, generic };

    static void perform(Pattern pattern = Pattern::alignment);

    // Tests see each tick; none installed in the application.
    static void setObserver(std::function<void(Pattern)> observer);
};

}  // namespace velra
