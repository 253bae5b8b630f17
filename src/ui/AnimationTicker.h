#pragma once
// Keeps a widget redrawing (or re-allocating) on every frame while its animated values move.

#include <gtkmm/widget.h>

#include <functional>

namespace velra {

class AnimationTicker {
public:
    // Draw: only what is drawn moves. Allocate: children move inside. Resize: the widget's own size
    // request changes (a height that animates), so its container lays out again.
    enum class Work { Draw, Allocate, Resize };
    // `isAnimating` is asked on every frame; the ticker stops when it answers false (after one last
    // frame that shows the final values).
    AnimationTicker(Gtk::Widget& widget, std::function<bool()> isAnimating, std::function<Work()> work = {});
    ~AnimationTicker();
    AnimationTicker(const AnimationTicker&) = delete;
    AnimationTicker& operator=(const AnimationTicker&) = delete;

    // A change started: redraw now and follow the motion.
    void kick();

private:
    void apply(Work w);
    Work atLeastAllocate() const;
    Gtk::Widget& widget_;
    std::function<bool()> isAnimating_;
    std::function<Work()> work_;
    guint tickId_ = 0;
    bool disposed_ = false;
    sigc::connection destroy_;
};

}  // namespace velra
