#pragma once
// The frame every popup overlay shares: the dimming backdrop over the whole overlay and one sheet,
// centred, `bottomInset` above the overlay's bottom edge, slid down out of sight while it is not
// visible. 420 points wide and `height` high, clipped to its bounds, taking clicks only while the
// sheet is up. The overlay that owns the frame decides which sheet it holds (usually following a
// PopupSheetOverlayModel) and calls `present` after every change.
//
//   frame.setSheet(Gtk::make_managed<MySheet>(...));
//   frame.present(model.isSheetVisible(), animated);

#include <gtkmm/widget.h>

#include <functional>

#include "core/Observable.h"
#include "ui/BackgroundBin.h"

namespace velra {

class DismissiblePopupBackdrop;
class VelraPopupSheetSlide;

// Draws a popup sheet's frame under its content: the black shadow (0.32, blur 32.8), the sheet
// surface `background` (a child of `sheet`) and the 1-point white outline at 0.1, radius 38.
void snapshotPopupSheetFrame(Gtk::Widget& sheet, Gtk::Widget& background, const Glib::RefPtr<Gtk::Snapshot>& snapshot);

// A sheet made of one content widget: the sheet surface under it, with the frame's shadow and outline.
class PopupSheetCard : public BackgroundBin {
public:
    explicit PopupSheetCard(Gtk::Widget& content);

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
};

class PopupSheetOverlayFrame : public Gtk::Widget {
public:
    static constexpr double kOverlayWidth = 420;
    static constexpr double kDimmingOpacity = 0.4;

    // `hiddenClearance`: how far below the overlay's bottom edge the hidden sheet waits.
    PopupSheetOverlayFrame(double sheetWidth, double sheetHeight, double hiddenClearance, double height,
                           double bottomInset, std::function<void()> dismiss);
    ~PopupSheetOverlayFrame() override;

    // The height of the area the overlay covers and the space kept below the sheet.
    void setGeometry(double height, double bottomInset);
    double overlayHeight() const { return height_; }
    double bottomInset() const { return bottomInset_; }

    // Sheets whose height follows their content (a list that grows) give it here.
    void setSheetHeight(double sheetHeight);
    double sheetHeight() const { return sheetHeight_; }

    // Replaces the sheet (null: none). The new one stands where the old one stood.
    void setSheet(Gtk::Widget* sheet);
    Gtk::Widget* sheetWidget() const { return sheet_; }

    // Shows or hides the sheet and the dimming, with the popup sheet motion or at once. Asked to
    // stay hidden, a sheet that is on its way down goes on from where it is.
    void present(bool visible, bool animated);
    bool isPresented() const { return visible_; }
    // Escape on the window: a sheet that is up goes as its dimming would send it (its close). Whether
    // there was one.
    bool dismissFromKeyboard();
    // How far the sheet is asked to sit below its resting place.
    double sheetOffset() const { return visible_ ? 0 : bottomInset_ + sheetHeight_ + hiddenClearance_; }

    DismissiblePopupBackdrop& backdrop() { return *backdrop_; }
    VelraPopupSheetSlide* slide() const { return slide_; }

protected:
    // Calls `follow` with the source's value when the overlay is first shown and after each change
    // from then on, so that a sheet asked for before the overlay is on screen slides in as it appears.
    template <class T>
    void followFromFirstMap(Observable<T>& source, std::function<void(const T&)> follow) {
        followCurrent_ = [&source, follow] { follow(source.get()); };
        followChange_ = source.observe([this, follow](const T& value) {
            if (mappedOnce_) follow(value);
        });
    }

    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    void on_map() override;

private:
    void releaseChildren();

    std::function<void()> followCurrent_;
    sigc::connection followChange_;
    bool mappedOnce_ = false;

    double sheetWidth_, sheetHeight_, hiddenClearance_;
    double height_, bottomInset_;
    std::function<void()> dismiss_;
    bool visible_ = false;
    DismissiblePopupBackdrop* backdrop_ = nullptr;
    VelraPopupSheetSlide* slide_ = nullptr;
    Gtk::Widget* sheet_ = nullptr;
};

}  // namespace velra
