/*
 * Parents two widgets to one custom widget and passes GTK's layout calls on to them: measuring
 * asks the content alone, allocation reaches both. Releasing the children nulls both pointers, so
 * the layout methods check them first.
 */
#include "ui/BackgroundBin.h"

namespace velra {

BackgroundBin::BackgroundBin(Gtk::Widget& background, Gtk::Widget& content)
    : Glib::ObjectBase("VelraBackgroundBin"), background_(&background), content_(&content) {
    // Children draw in order: the background first.
    background_->set_parent(*this);
    content_->set_parent(*this);
    // Children go back while the widget is disposed (a managed widget's destructor runs too late).
    signal_destroy().connect([this] { releaseChildren(); });
}

BackgroundBin::~BackgroundBin() { releaseChildren(); }

// Runs on destroy and again from the destructor; the nulled pointers make the second call do
// nothing. A child that has since moved to another parent is left there.
void BackgroundBin::releaseChildren() {
    for (Gtk::Widget** child : {&background_, &content_}) {
        if (*child && (*child)->get_parent() == this) (*child)->unparent();
        *child = nullptr;
    }
}

Gtk::SizeRequestMode BackgroundBin::get_request_mode_vfunc() const {
    return content_ ? content_->get_request_mode() : Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void BackgroundBin::measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                                  int& minimum_baseline, int& natural_baseline) const {
    minimum = natural = 0;
    minimum_baseline = natural_baseline = -1;
    if (content_) content_->measure(orientation, for_size, minimum, natural, minimum_baseline, natural_baseline);
}

void BackgroundBin::size_allocate_vfunc(int width, int height, int baseline) {
    // The baseline was measured from the content alone, so the background gets -1, GTK's value for
    // none.
    if (background_) background_->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
    if (content_) content_->size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
}

}  // namespace velra
