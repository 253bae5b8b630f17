#pragma once
// The frame every popup sheet shares.
//
//   popupSheetBackground()        the sheet surface: ultra-thin material + "0D0D0D" at 0.8, radius 38,
//                                 continuous corners. Lay it under the sheet's content:
//                                     auto* sheet = Gtk::make_managed<BackgroundBin>(*popupSheetBackground(), content);
//   DismissiblePopupBackdrop      the dimming layer under a sheet; fills the overlay:
//                                     auto* dim = Gtk::make_managed<DismissiblePopupBackdrop>(false, 0.4, [this]{ close(); });
//                                     dim->setVisible(true, popupSheetMotion());
//   popupSheetCloseButtonLabel()  the 30 × 30 round close label (sheetCloseIcon in a 30-point frame);
//                                 the sheet owns the button around it:
//                                     closeButton.set_child(*popupSheetCloseButtonLabel());
//   popupSheetCloseButton(close)  that label in the permission press style, read as "Close".
//   PermissionAssetIcon           see PermissionAssetIcon.h
//   VelraPopupSheetSlide          moves a sheet vertically and holds the window still while it is
//                                 away from rest:
//                                     auto* slide = Gtk::make_managed<VelraPopupSheetSlide>(*sheet, 322);
//                                     slide->setTranslation(0, popupSheetMotion());
//                                 Views inside a sheet that animate their own changes ask
//                                 VelraPopupSheetSlide::animationFor(*this, anim): while the sheet moves
//                                 the answer is "no animation", so inner changes land at once.
//
// Window-motion leases are taken through WindowMotionLockSlot (the window shell installs the keeper).

#include <gtkmm/gestureclick.h>
#include <gtkmm/widget.h>

#include <functional>

#include "ui/AnimationTicker.h"
#include "ui/BackdropBlurs.h"
#include "ui/BackgroundBin.h"
#include "ui/EffectBin.h"
#include "ui/PermissionAssetIcon.h"
#include "ui/PopupSheetModels.h"
#include "ui/StyledButton.h"
#include "ui/WindowMotionLockSlot.h"

namespace velra {

// The sheet surface.
class PopupSheetBackground : public BackdropView {
public:
    PopupSheetBackground();
    static constexpr double kCornerRadius = 38;
    static VelraShape shape() { return VelraShape::roundedRectangle(kCornerRadius, true); }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
};

// A new (managed) sheet surface.
PopupSheetBackground* popupSheetBackground();

class DismissiblePopupBackdrop : public Gtk::Widget {
public:
    DismissiblePopupBackdrop(bool isVisible, double dimmingOpacity, std::function<void()> dismiss);

    DismissiblePopupBackdropModel& model() { return model_; }
    void setVisible(bool visible, const Animation& animation) { model_.setVisible(visible, animation); }
    void setDimmingOpacity(double opacity, const Animation& animation) { model_.setDimmingOpacity(opacity, animation); }
    void setDismiss(std::function<void()> dismiss) { model_.setDismiss(std::move(dismiss)); }
    bool holdsMotionLease() const { return lock_.holdsLease(); }

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    DismissiblePopupBackdropModel model_;
    WindowMotionLockSlot lock_;
    AnimationTicker ticker_;
    Glib::RefPtr<Gtk::GestureClick> click_;
};

// A white-0.1 circle with the "permission_close" icon (fallback "xmark", 20 points, white at 0.72).
// The circle fills whatever frame the icon is given.
class SheetCloseIcon : public Gtk::Widget {
public:
    SheetCloseIcon();
    ~SheetCloseIcon() override;

protected:
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    PermissionAssetIcon icon_;
};

SheetCloseIcon* sheetCloseIcon();
// sheetCloseIcon centred in a 30 × 30 frame.
SheetCloseIcon* popupSheetCloseButtonLabel();
// The sheet's close button: popupSheetCloseButtonLabel in the permission press style. It shows only
// a picture, so screen readers are given its name, "Close".
StyledButton popupSheetCloseButton(std::function<void()> close);

class VelraPopupSheetSlide : public EffectBin {
public:
    explicit VelraPopupSheetSlide(Gtk::Widget& sheet, double translation = 0);

    void setTranslation(double translation, const Animation& animation);
    PopupSheetSlideModel& slideModel() { return slide_; }
    bool holdsMotionLease() const { return lock_.holdsLease(); }

    // The animation a change inside `inner` should use: none while an enclosing sheet slide is away
    // from rest, else `requested`.
    static Animation animationFor(Gtk::Widget& inner, const Animation& requested);

private:
    void refreshLock();
    PopupSheetSlideModel slide_;
    WindowMotionLockSlot lock_;
};

}  // namespace velra
