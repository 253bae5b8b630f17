#pragma once
// The help bubble of the home's round "?" buttons: a short text on the dark tint, with an arrow at
// the button, drawn inside the window over everything else. A popover is a window of its own whose
// transparent margin shows black without a compositor, and which the desktop may push over the
// button it explains; drawn in the window, the bubble shows alike everywhere.
//
// Shown, it joins the outermost overlay around its anchor as a layer that takes presses only over
// the bubble; it sits right of the anchor where the window has room, else left of it, else below.
// A press elsewhere in the window (the anchor's own excepted: the button toggles it) or Escape
// asks to close it.

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/widget.h>

#include <functional>
#include <string>

#include "core/Geometry.h"
#include "core/Task.h"

namespace velra {

enum class HelpBubbleSide { right, left, below };

// Where a bubble of `size` goes beside `anchor` inside `area` (all in the area's coordinates), and
// on which side of the anchor; its arrow points at the anchor's middle.
struct HelpBubblePlacement {
    Rect bubble;
    HelpBubbleSide side = HelpBubbleSide::right;
};
HelpBubblePlacement helpBubblePlacement(const Rect& anchor, Size size, Size area);

class FreeHomeHelpBubble : public Gtk::Widget {
public:
    static constexpr double kArrowLength = 8;
    static constexpr double kMargin = 6;  // kept from the window's edges

    FreeHomeHelpBubble(Gtk::Widget& anchor, const std::string& text, double width, double backgroundOpacity);
    ~FreeHomeHelpBubble() override;

    void setShown(bool shown);
    bool isShown() const { return host_ != nullptr; }
    // A press elsewhere or Escape.
    std::function<void()> onDismiss;

    Gtk::Label& label() { return *label_; }
    // The bubble's frame in the host's coordinates (empty while hidden).
    Rect bubbleFrame() const { return isShown() ? placement_.bubble : Rect{}; }
    Gtk::Widget* host() const { return host_; }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    bool contains_vfunc(double x, double y) const override;
    void unroot_vfunc() override;

private:
    void watchWindow();
    void unwatchWindow();
    void dismissLater();
    std::optional<Rect> anchorBounds() const;

    Gtk::Widget& anchor_;
    Gtk::Label* label_ = nullptr;
    double width_;
    double backgroundOpacity_;
    Gtk::Overlay* host_ = nullptr;
    HelpBubblePlacement placement_;
    Rect lastAnchor_;
    guint tick_ = 0;
    Gtk::Widget* watchedRoot_ = nullptr;
    Glib::RefPtr<Gtk::GestureClick> pressElsewhere_;
    Glib::RefPtr<Gtk::EventControllerKey> escape_;
    Lifetime lifetime_;
};

}  // namespace velra
