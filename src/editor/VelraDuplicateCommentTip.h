#pragma once
// The one-time suggestion to duplicate a page that gets a second comment: a small bubble pointing
// at a spot just inside the page's top trailing corner, with "Make a duplicate" when that spot is
// out of view. The widget fills its host and takes the pointer only on its bubble.
//
// The bubble is drawn in the window rather than as a popup surface of its own: it never takes
// the keyboard from the comment being typed, its rounded corners need no compositor, and it goes
// with the window. A press anywhere else in the window closes it (the press still reaches what it
// was meant for).

#include <gtkmm/button.h>
#include <gtkmm/gestureclick.h>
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

// The bubble of `size` for a placement: opposite its arrow (below it for an arrow on the top
// edge, and so on), the arrow's length away from the point, slid along the arrow's edge to stay
// inside `area` as far as it fits.
Rect duplicateCommentTipBubbleFrame(const VelraDuplicateCommentTipPlacement& placement, Size size, Size area);

class VelraDuplicateCommentTip : public Gtk::Widget {
public:
    static constexpr double kArrowLength = 8;
    static constexpr double kWidth = 250;  // the 230-point text and 10 points either side

    // `dismiss` runs when a press elsewhere closes a shown tip; `duplicate` (may be empty: no
    // button) after "Make a duplicate" closed it.
    VelraDuplicateCommentTip(std::function<void()> dismiss, std::function<void()> duplicate);
    ~VelraDuplicateCommentTip() override;

    // Shows the tip for `icon` in a host of `window`, or hides it.
    void setTarget(std::optional<Point> icon, Size window);
    bool isPresented() const { return placement_.has_value(); }
    // The point the tip refers to, in its host's points (none while hidden).
    std::optional<Point> pointsAt() const { return pointsAt_; }
    // The bubble in this widget's points (empty while hidden).
    Rect bubbleFrame() const { return bubble_; }
    Gtk::Button& duplicateButton() { return *button_; }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    bool contains_vfunc(double x, double y) const override;
    void on_realize() override;
    void on_unrealize() override;

private:
    void release();
    void close(bool userDismissed);

    std::function<void()> dismiss_, duplicate_;
    Gtk::Widget* column_ = nullptr;
    Gtk::Button* button_ = nullptr;
    std::optional<VelraDuplicateCommentTipPlacement> placement_;
    std::optional<Point> pointsAt_;
    Size host_;
    Rect bubble_;
    // What the bubble last pointed at, for its fade after the owner took it away.
    VelraTipArrowEdge lastEdge_ = VelraTipArrowEdge::top;
    Point lastTip_;
    Glib::RefPtr<Gtk::GestureClick> pressElsewhere_;
    Gtk::Widget* watchedRoot_ = nullptr;
    Lifetime lifetime_;
};

}  // namespace velra
