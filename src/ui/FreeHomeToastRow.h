#pragma once
// The row of the home toast: a 28-point capsule that drops in from 102 points above as a round
// icon, widens to show its one line, narrows back and leaves upwards, following the toast's phase.
// A message too long for the window wraps, and the expanded capsule grows to hold its lines.
// Every change of phase moves with the toast's own curve, (0.22, 1, 0.36, 1) over 0.46 s, unless it
// was made without animation. The row spans its layer's width and centres the capsule in it.

#include <gtkmm/label.h>

#include <functional>
#include <string>

#include "core/Task.h"
#include "ui/AnimatedLength.h"
#include "ui/EffectBin.h"
#include "ui/FrameStack.h"
#include "ui/FreeHomeToastPhase.h"
#include "ui/StateBindings.h"

namespace velra {

class PermissionAssetIcon;

class FreeHomeToastRow : public EffectBin {
public:
    using Phase = FreeHomeToastPhase;
    static constexpr double height = 28;
    static constexpr double hiddenOffset = -102;

    // What a toast says: read when it enters.
    struct Content {
        std::string message;
        bool isSuccess = false;
    };

    // `content` is read each time the toast enters.
    explicit FreeHomeToastRow(std::function<Content()> content);

    // Shows `phase` (none: nothing) with the current transaction's animation.
    void showPhase(std::optional<Phase> phase);
    // A toast's steps after it entered: icon, expanded for `readSeconds`, icon, exiting, none. Each
    // is handed to `show` inside its animation; a cancelled task stops before the next one. The task
    // starts on a later turn, so the entering state is drawn before anything moves.
    static Task runPhases(double readSeconds, std::function<void(std::optional<Phase>)> show);
    Gtk::Label& message() { return *message_; }
    // The capsule's frame in the row, now.
    Rect capsuleFrame() const;
    // The row's height in a layer `rowWidth` wide: one line, or the current message wrapped.
    double rowHeight(double rowWidth) const { return expandedHeight(rowWidth); }

private:
    void updateContent();
    double messageWidth(double rowWidth) const;
    double capsuleWidth(bool expanded, double rowWidth) const;
    double expandedHeight(double rowWidth) const;

    std::function<Content()> content_;
    FrameStack* stack_;
    Gtk::Widget* capsule_;
    PermissionAssetIcon* successIcon_;
    PermissionAssetIcon* failureIcon_;
    Gtk::Label* message_;
    EffectBin* messageBin_;
    bool expanded_ = false;
    AnimatedLength width_;
    AnimatedLength height_;
};

}  // namespace velra
