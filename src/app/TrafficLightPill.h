#pragma once
// The close-and-minimise pill at the top-left corner of the main window: two small circles on a
// glass pill; hovering the pill shows their marks. Close quits the application, minimise
// minimises the key window (when there is one).

#include <gtkmm/box.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/widget.h>

#include <functional>

namespace velra {

class TrafficLightPill : public Gtk::Widget {
public:
    enum class Control { close, minimise };

    TrafficLightPill();
    ~TrafficLightPill() override;

    bool isHovering() const { return isHovering_; }
    void setHovering(bool hovering);

    // What the controls do; replaceable for tests.
    std::function<void()> onClose;
    std::function<void()> onMinimise;

    // Quits the application; minimises the active window of the application, if any.
    static void terminateApplication();
    static void minimiseKeyWindow();

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    Gtk::Widget* background_ = nullptr;
    Gtk::Box* row_ = nullptr;
    bool isHovering_ = false;
    Glib::RefPtr<Gtk::EventControllerMotion> hover_;
};

}  // namespace velra
