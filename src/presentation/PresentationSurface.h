#pragma once
// What a presentation shows: an image, a website or a prototype. The controller hosts the
// surface's widget in the presentation window; the surface reports readiness through onReady.

#include <gtkmm/widget.h>

#include <functional>
#include <string>

#include "web/WebContentTermination.h"

namespace velra {

class PresentationSurface {
public:
    virtual ~PresentationSurface() = default;

    // The content, filling the presentation window. Made once and kept for the surface's life.
    virtual Gtk::Widget& widget() = 0;

    // Called on the main loop when the content is ready to be seen.
    std::function<void()> onReady;

    // Called on the main loop when the page the content shows ended with its web process (a
    // crash, or ended for the memory it took). `reloading`: the surface is loading it again and
    // reports ready anew; otherwise the content is gone for good. The presenter sets it.
    std::function<void(bool reloading)> onContentTerminated;

    // Called on the main loop when the content could not be loaded before it was ever ready (no
    // answer from the address, a refused connection or certificate): `reason` in the web engine's
    // words, possibly empty; `requestWentOut` false when the content was never asked for (the web
    // engine did not start), so no server is to blame. The presenter sets it; a readiness report
    // may follow and is moot.
    std::function<void(const std::string& reason, bool requestWentOut)> onLoadFailed;

protected:
    // The page ended with its process: the first time the surface reloads it (true), later ones
    // it leaves as it is (a page that ends its process every time would otherwise load for ever).
    // Tells onContentTerminated which.
    bool reportContentTermination() {
        const bool reload = termination_.pageEnded();
        if (onContentTerminated) onContentTerminated(reload);
        return reload;
    }

private:
    WebContentTermination termination_;
};

}  // namespace velra
