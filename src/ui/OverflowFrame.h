#pragma once
// A frame of a set height around a child that keeps its natural height: the child is laid out from
// the frame's top and drawn whole, past the frame's bottom edge when the frame is shorter. A row
// that collapses to 0 points this way moves what follows it without squeezing its own content.

#include <gtkmm/widget.h>

namespace velra {

class OverflowFrame : public Gtk::Widget {
public:
    // For subclasses that name their own GType.
    explicit OverflowFrame(const char* typeName);
    ~OverflowFrame() override;

    void setChild(Gtk::Widget* child);
    Gtk::Widget* child() const { return child_; }
    void setFrameHeight(double height);
    double frameHeight() const { return height_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void releaseChild();
    Gtk::Widget* child_ = nullptr;
    double height_ = 0;
};

}  // namespace velra
