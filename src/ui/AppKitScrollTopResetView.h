#pragma once
// An invisible widget placed in the content of a scrolled window: each new request token scrolls
// the nearest Gtk::ScrolledWindow around it back to its top (see ScrollTopResetModel). It draws
// nothing, takes no room and never takes the pointer.

#include <gtkmm/widget.h>

#include "ui/ScrollTopResetModel.h"

namespace velra {

class AppKitScrollTopResetView : public Gtk::Widget {
public:
    AppKitScrollTopResetView();

    void update(int requestToken, std::function<void()> onReset) { model_.update(requestToken, std::move(onReset)); }
    int handledRequestToken() const { return model_.handledRequestToken(); }

    // Scrolls the nearest scrolled window around `widget` to its top, leaving its horizontal position;
    // false when there is none or it shows nothing.
    static bool scrollEnclosingScrollViewToTop(Gtk::Widget& widget);

protected:
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;

private:
    ScrollTopResetModel model_;
};

}  // namespace velra
