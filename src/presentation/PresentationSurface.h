#pragma once
// What a presentation shows: an image, a website or a prototype. The controller hosts the
// surface's widget in the presentation window; the surface reports readiness through onReady.

#include <gtkmm/widget.h>

#include <functional>

namespace velra {

class PresentationSurface {
public:
    virtual ~PresentationSurface() = default;

    // The content, filling the presentation window. Made once and kept for the surface's life.
    virtual Gtk::Widget& widget() = 0;

    // Called on the main loop when the content is ready to be seen.
    std::function<void()> onReady;
};

}  // namespace velra
