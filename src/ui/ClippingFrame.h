#pragma once
// A frame that shows a part of its child: the child keeps a layout of its own (`contentRect`, in
// the frame's coordinates) whatever the frame's size, and the frame cuts it off at its own bounds.
// A drawer that closes shortens the frame, not the content: its rows are cut off from the bottom
// edge upwards instead of being laid out again.
//
// The frame asks for its size rounded up to whole points; the cut is at the exact size, on whole
// device pixels, so its edge is never antialiased.

#include <gtkmm/widget.h>

#include "core/Geometry.h"

namespace velra {

class ClippingFrame : public Gtk::Widget {
public:
    ClippingFrame();
    explicit ClippingFrame(Gtk::Widget& child);
    ~ClippingFrame() override;

    void setChild(Gtk::Widget* child);
    Gtk::Widget* child() const { return child_; }

    void setFrameSize(Size size);
    Size frameSize() const { return currentFrameSize(); }
    void setContentRect(Rect rect);
    Rect contentRect() const { return currentContentRect(); }

protected:
    // What the frame lays out and cuts with now; a subclass whose sizes animate answers from its model.
    virtual Size currentFrameSize() const { return frame_; }
    virtual Rect currentContentRect() const { return content_; }

    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    bool contains_vfunc(double x, double y) const override;

private:
    void releaseChild();

    Gtk::Widget* child_ = nullptr;
    Size frame_;
    Rect content_;
};

}  // namespace velra
