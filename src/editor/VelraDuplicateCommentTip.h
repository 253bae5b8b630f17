#pragma once
// The one-time suggestion to duplicate a page that gets a second comment: an autohiding popover
// pointing at a 1 × 1 rectangle just inside the page's top trailing corner, with "Make a duplicate"
// when that spot is out of view. The widget fills its host; the popover is presented from its
// allocation.

#include <gtkmm/button.h>
#include <gtkmm/popover.h>
#include <gtkmm/widget.h>

#include <functional>
#include <optional>

#include "core/Geometry.h"
#include "core/Task.h"

namespace velra {

enum class VelraTipArrowEdge { top, bottom, leading, trailing };

struct VelraDuplicateCommentTipPlacement {
    Point position;
    VelraTipArrowEdge arrowEdge = VelraTipArrowEdge::top;
    bool showsButton = false;  // the point lies outside the safe rectangle
};

// Keeps 12 points from the sides, 60 from the top and 120 from the bottom of `window`.
VelraDuplicateCommentTipPlacement duplicateCommentTipPlacement(Point icon, Size window);
// Where the popover stands for an arrow on that edge: below for top, and so on.
Gtk::PositionType popoverPosition(VelraTipArrowEdge edge);

class VelraDuplicateCommentTip : public Gtk::Widget {
public:
    // `dismiss` runs whenever a shown popover closes; `duplicate` (may be empty: no button) after
    // "Make a duplicate" closed it.
    VelraDuplicateCommentTip(std::function<void()> dismiss, std::function<void()> duplicate);
    ~VelraDuplicateCommentTip() override;

    // Shows the tip for `icon` in a host of `window`, or hides it.
    void setTarget(std::optional<Point> icon, Size window);
    bool isPresented() const { return presented_; }
    Gtk::Popover& popover() { return *popover_; }
    Gtk::Button& duplicateButton() { return *button_; }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void on_map() override;

private:
    void release();
    void popUpLater();

    std::function<void()> dismiss_, duplicate_;
    Gtk::Popover* popover_ = nullptr;
    Gtk::Button* button_ = nullptr;
    std::optional<VelraDuplicateCommentTipPlacement> placement_;
    bool presented_ = false;
    bool closingQuietly_ = false;
    Lifetime lifetime_;
};

}  // namespace velra
