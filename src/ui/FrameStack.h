#pragma once
// Children laid over each other, back to front, each in a frame of its own that a function computes
// from the stack's size at every layout: SwiftUI's stack of framed and offset layers. Frames may
// reach outside the stack; the stack can clip them to a shape of its bounds.
//
//   auto* stack = Gtk::make_managed<FrameStack>();
//   stack->add(*panel, [&](Size s) { return Rect{0, 0, s.width, panelHeight.value()}; });
//   stack->follow(panelHeight);   // lays out again on every frame while the height moves
//
// The stack asks for no size of its own unless given one; it takes what its parent gives.

#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <vector>

#include "core/Geometry.h"
#include "ui/Animation.h"
#include "ui/AnimationTicker.h"
#include "ui/VelraShape.h"

namespace velra {

class FrameStack : public Gtk::Widget {
public:
    using FrameFn = std::function<Rect(Size bounds)>;
    using ClipFn = std::function<std::optional<VelraShape>()>;

    FrameStack();
    ~FrameStack() override;

    // Adds `child` above the others, in the frame `frame` gives (none: the stack's bounds).
    void add(Gtk::Widget& child, FrameFn frame = {});
    // Lays out again on every frame while `value` moves.
    void follow(AnimatedValue& value);
    // What a frame reads has changed: lay out again.
    void relayout();

    void setNaturalSize(std::optional<Size> size);
    // Clips the children to a shape in the stack's bounds (none: no clip); asked at every draw.
    void setClip(ClipFn clip);
    // The frame the stack last gave `child`.
    Rect frameOf(const Gtk::Widget& child) const;

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    // The stack itself takes no clicks: a click where no layer takes it reaches what lies behind.
    bool contains_vfunc(double, double) const override { return false; }

private:
    struct Layer {
        Gtk::Widget* widget;
        FrameFn frame;
        Rect last;
    };
    void release();

    std::vector<Layer> layers_;
    std::vector<AnimatedValue*> followed_;
    std::vector<sigc::connection> connections_;
    std::optional<Size> natural_;
    ClipFn clip_;
    AnimationTicker ticker_;
};

}  // namespace velra
