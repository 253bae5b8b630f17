#include "ui/BackgroundBin.h"

namespace velra {

BackgroundBin::BackgroundBin(Gtk::Widget& background, Gtk::Widget& content)
    : Glib::ObjectBase("VelraBackgroundBin"), background_(background), content_(content) {
    // Children draw in order: the background first.
    background_.set_parent(*this);
    content_.set_parent(*this);
}

BackgroundBin::~BackgroundBin() {
    background_.unparent();
    content_.unparent();
}

Gtk::SizeRequestMode BackgroundBin::get_request_mode_vfunc() const { return content_.get_request_mode(); }

void BackgroundBin::measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                                  int& minimum_baseline, int& natural_baseline) const {
    content_.measure(orientation, for_size, minimum, natural, minimum_baseline, natural_baseline);
}

void BackgroundBin::size_allocate_vfunc(int width, int height, int baseline) {
    background_.size_allocate(Gtk::Allocation(0, 0, width, height), -1);
    content_.size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
}

}  // namespace velra
