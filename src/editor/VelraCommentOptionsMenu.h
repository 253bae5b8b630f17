#pragma once
// A comment's options menu: a dark panel 255 × 170 with the title field, the four theme swatches
// and "Delete Comment". It changes nothing but its bindings and its hover state; it fades in
// when shown (0 → 1 over 0.18 s, starting a main-queue turn later). Escape pressed anywhere in its
// window closes it, as it closes every menu and popover of the desktop.

#include <gtkmm/box.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <array>
#include <functional>
#include <optional>

#include "core/Task.h"
#include "editor/VelraEditorCommentTheme.h"
#include "ui/Animation.h"
#include "ui/AnimationTicker.h"
#include "ui/Binding.h"

namespace velra {

class PermissionAssetIcon;
class StableSingleLineTextField;

enum class VelraCommentMenuHoverTarget { colour, deleteButton };

class VelraCommentOptionsMenu : public Gtk::Widget {
public:
    static constexpr double kWidth = 255, kHeight = 170;

    VelraCommentOptionsMenu(int number, Binding<std::string> title, Binding<VelraEditorCommentTheme> theme,
                            std::function<void()> onDelete);
    ~VelraCommentOptionsMenu() override;

    // The comment's values changed elsewhere (undo, another card).
    void refresh();
    // The pointer over the whole panel.
    std::function<void(bool)> onHoverChanged;
    // Escape: the menu asks to be closed.
    std::function<void()> onDismiss;
    // The window's key press, also for tests: true when it closed the menu (and is consumed).
    bool handleKeyPressed(unsigned keyval, Gdk::ModifierType state);

    std::optional<VelraCommentMenuHoverTarget> hoveredTarget() const { return hovered_; }
    StableSingleLineTextField& titleField() { return *field_; }
    Gtk::Widget& swatch(VelraEditorCommentTheme theme) { return *swatches_[std::size_t(theme)]; }
    Gtk::Widget& deleteButton() { return *delete_; }
    double opacityNow() const { return opacity_.value(); }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    void on_map() override;
    void root_vfunc() override;
    void unroot_vfunc() override;

private:
    void setHovered(std::optional<VelraCommentMenuHoverTarget> target);
    void restyle();
    void release();
    void removeKeyWatch();

    Binding<std::string> title_;
    Binding<VelraEditorCommentTheme> theme_;
    std::function<void()> onDelete_;
    Gtk::Box* column_ = nullptr;
    StableSingleLineTextField* field_ = nullptr;
    PermissionAssetIcon* colourIcon_ = nullptr;
    Gtk::Label* colourLabel_ = nullptr;
    std::array<Gtk::Widget*, 4> swatches_{};
    // The circles themselves: a parent's redraw leaves its children's drawings as they were.
    std::array<Gtk::Widget*, 4> swatchFaces_{};
    Gtk::Widget* delete_ = nullptr;
    std::optional<VelraCommentMenuHoverTarget> hovered_;
    AnimatedValue colourHover_{0}, deleteHover_{0}, opacity_{1};
    AnimationTicker ticker_;
    // On the window, in the capture phase: the key reaches the menu wherever the focus is, its
    // title field included.
    Glib::RefPtr<Gtk::EventControllerKey> keyWatch_;
    Gtk::Widget* watchedWindow_ = nullptr;
    Lifetime lifetime_;
};

}  // namespace velra
