#pragma once
// Cursor regions in the widget tree. A region view wraps its content and lies exactly over it; it
// never takes a click itself, so the content keeps all its interaction.
//
//   box.append(macCursorModifier(button, Cursor::pointingHand()));

#include <gtkmm/widget.h>

#include <optional>

#include "ui/VelraCursorCoordinator.h"

namespace velra {

// A widget that is a cursor region: registers when it enters a window, asks for a resolution when
// its size changes, and answers the coordinator's questions from the widget tree. It lays out at
// most one child to fill it.
class CursorRegionWidget : public Gtk::Widget, public CursorRegion {
public:
    CursorRegionWidget(Cursor cursor, std::optional<int> priority,
                       VelraCursorCoordinator& coordinator = VelraCursorCoordinator::shared());
    ~CursorRegionWidget() override;

    void setContent(Gtk::Widget* content);
    Gtk::Widget* content() const { return content_; }

    ShellWindow* regionWindow() const override;
    bool isHiddenOrHasHiddenAncestor() const override;
    double minimumOpacity() const override;
    Rect visibleRectInWindow() const override;

protected:
    void root_vfunc() override;
    void unroot_vfunc() override;
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    bool contains_vfunc(double, double) const override { return false; }

private:
    Gtk::Widget* content_ = nullptr;
    int width_ = -1, height_ = -1;
};

// MacCursorRegionView: the region behind MacCursorModifier. Enabled while its widget is sensitive
// (insensitive ancestors included).
class MacCursorRegionView : public CursorRegionWidget {
public:
    MacCursorRegionView(Gtk::Widget& content, Cursor cursor, std::optional<int> priority = std::nullopt);

    // One update from the inputs, as the modifier's owner changes them.
    void setRegion(const Cursor& cursor, std::optional<int> priority);

protected:
    void on_state_flags_changed(Gtk::StateFlags previous) override;
};

// Gives any widget a cursor: returns the managed region view that now holds `content`; put it
// where the content was.
MacCursorRegionView& macCursorModifier(Gtk::Widget& content, const Cursor& cursor,
                                       std::optional<int> priority = std::nullopt);

}  // namespace velra
