#pragma once
// One animated value of a presentation view, stepped on the widget's frame clock. A change without
// animation, under reduced motion or while the widget is not mapped lands at once.

#include <gtkmm/widget.h>

#include <functional>
#include <optional>

#include "ui/ViewAnimation.h"

namespace velra {

class PresentationTween {
public:
    PresentationTween(Gtk::Widget& owner, double initial, std::function<void(double)> apply);
    ~PresentationTween();
    PresentationTween(const PresentationTween&) = delete;
    PresentationTween& operator=(const PresentationTween&) = delete;

    // Moves towards target along the animation (none: at once).
    void set(double target, std::optional<Animation> animation);
    // Runs between `from` and `to` forever, back and forth, each way taking the animation's duration.
    void repeatForever(double from, double to, Animation animation);

    double value() const { return value_; }
    double target() const { return to_; }
    bool isRunning() const { return tickId_ != 0; }

    // Called once the value reaches its target (also when it lands at once).
    std::function<void()> onFinished;

private:
    bool onTick(const Glib::RefPtr<Gdk::FrameClock>& clock);
    void stopTicking();
    void land();

    Gtk::Widget& owner_;
    std::function<void(double)> apply_;
    double value_, from_, to_;
    Animation animation_;
    bool repeats_ = false;
    gint64 startedAt_ = -1;
    guint tickId_ = 0;
};

// The desktop asks for less motion.
bool presentationReducesMotion();

}  // namespace velra
