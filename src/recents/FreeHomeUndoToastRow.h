#pragma once
// The toast row that offers to undo a deletion: a 28-point capsule with the warning icon that drops
// in from 102 points above, widens to show its message and an Undo button, narrows back and leaves
// upwards, following screenshotDeletionToastPhase with the toast's curve. The session's row shows
// while a session deletion is pending, else the screenshot's while a screenshot deletion is.

#include <gtkmm/label.h>

#include "recents/RecentsModel.h"
#include "ui/AnimatedLength.h"
#include "ui/EffectBin.h"
#include "ui/FrameStack.h"
#include "ui/StateBindings.h"
#include "ui/StyledButton.h"

namespace velra {

class FreeHomeUndoToastRow : public EffectBin {
public:
    using Phase = ScreenshotDeletionToastPhase;
    static constexpr double height = 28;
    static constexpr double hiddenOffset = -102;

    // "Session “<title>” was deleted" / "Screenshot <n> moved to Trash".
    static std::string sessionMessage(const PendingSessionUndo& undo);
    static std::string screenshotMessage(const PendingScreenshotUndo& undo);

    explicit FreeHomeUndoToastRow(RecentsModel& recents);
    ~FreeHomeUndoToastRow() override;

    Gtk::Label& message() { return *message_; }
    ContentShapeButton& undoButton() { return *undo_.button; }
    bool isShowing() const { return showing_; }

protected:
    // Only the capsule takes the pointer, never the rest of the row's strip.
    bool contains_vfunc(double, double) const override { return false; }

private:
    void refresh();
    double capsuleWidth(double rowWidth);

    RecentsModel& recents_;
    FrameStack* stack_;
    FrameStack* content_ = nullptr;
    Gtk::Widget* catcher_ = nullptr;
    Gtk::Label* message_;
    double messageWidth_ = 0;
    EffectBin* messageBin_;
    EffectBin* undoBin_;
    StyledButton undo_;
    bool expanded_ = false;
    bool showing_ = false;
    bool forSession_ = false;
    bool undoOffered_ = false;
    AnimatedLength width_;
    StateBindings bindings_;
};

}  // namespace velra
