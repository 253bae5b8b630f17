#pragma once
// A content widget with a background widget laid beneath it: the content gives the size, the
// background is stretched over the content's allocation (SwiftUI's `.background(...)`).

#include <gtkmm/widget.h>

namespace velra {

class BackgroundBin : public Gtk::Widget {
public:
    BackgroundBin(Gtk::Widget& background, Gtk::Widget& content);
    ~BackgroundBin() override;

    Gtk::Widget* background() { return background_; }
    Gtk::Widget* content() { return content_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    void releaseChildren();
    Gtk::Widget* background_;
    Gtk::Widget* content_;
};

}  // namespace velra
