#pragma once
// The permission sheet's overlay: a dimming backdrop and the sheet, which slides up from below the
// overlay's bottom edge when the root view opens a permission and down again when it closes it.
// The overlay follows the root view's active kind and never changes it: the sheet's close button
// and a tap on the backdrop both call `close`, which makes the root view clear it.

#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string>

#include "capture/PermissionSetupKind.h"
#include "capture/PermissionSetupSheetModel.h"
#include "core/Observable.h"

namespace velra {

class DismissiblePopupBackdrop;
class PermissionSetupSheet;
class VelraPopupSheetSlide;

class PermissionSetupOverlay : public Gtk::Widget {
public:
    // `help`: the set-up flow's explanation for a refused permission without settings (optional).
    PermissionSetupOverlay(Observable<std::optional<PermissionSetupKind>>& activeKind, double height,
                           double bottomInset, std::function<void()> close, std::function<void()> allow,
                           Observable<std::string>* help = nullptr);
    ~PermissionSetupOverlay() override;

    // The height of the area the overlay covers and the space kept below the sheet.
    void setGeometry(double height, double bottomInset);

    PermissionSetupOverlayModel& model() { return model_; }
    PermissionSetupSheet* sheet() const { return sheet_; }
    DismissiblePopupBackdrop& backdrop() { return *backdrop_; }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    void on_map() override;

private:
    void modelChanged(bool animated);
    void rebuildSheet();
    void releaseChildren();

    Observable<std::optional<PermissionSetupKind>>& activeKind_;
    double height_, bottomInset_;
    std::function<void()> close_, allow_;
    Observable<std::string>* help_;
    PermissionSetupOverlayModel model_;
    DismissiblePopupBackdrop* backdrop_ = nullptr;
    VelraPopupSheetSlide* slide_ = nullptr;
    PermissionSetupSheet* sheet_ = nullptr;
    std::optional<PermissionSetupKind> builtKind_;
    bool shownOnce_ = false;
    sigc::connection kindChange_, helpChange_, modelChange_;
};

}  // namespace velra
