/*
 * Declares the widgets of the settings popup, nested from the overlay through the sheet to the
 * period switcher. All three hold a reference to one RecentsSettingsModel, which they do not own
 * and which must outlive them. The switcher and the sheet observe its draft independently, so
 * neither has to tell the other about a step. The button accessors give callers the actual
 * controls, and the overlay's sheet pointer is null while no sheet is displayed.
 */
#pragma once
// The recents settings overlay: a dimming backdrop and the 404 × 290 settings sheet (auto-delete
// period, "Open Velra Folder", "Apply changes"), which slides up while the root view's
// `isShowingRecentsSettings` is set and parks below the visible area otherwise. What the controls
// do is RecentsSettingsModel's.

#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <variant>
#include <vector>

#include "recents/RecentsSettingsModel.h"
#include "ui/Animation.h"
#include "ui/AnimationTicker.h"
#include "ui/PopupSheetModels.h"
#include "ui/PopupSheetOverlay.h"

namespace velra {

// Only pointers and references to these appear here, so their headers are left to the source file.
class ContentShapeButton;
class MacCursorRegionView;

// The period label with its chevron pair: 194 × 40 points.
class RetentionPeriodSwitcher : public Gtk::Widget {
public:
    explicit RetentionPeriodSwitcher(RecentsSettingsModel& model);
    ~RetentionPeriodSwitcher() override;

    ContentShapeButton& leftChevron() { return *left_; }
    ContentShapeButton& rightChevron() { return *right_; }
    // The label shown (the one entering while a change animates).
    RecentRetentionPeriod shownPeriod() const { return shown_; }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void periodChanged(RecentRetentionPeriod period);
    void refreshChevrons();
    void release();

    RecentsSettingsModel& model_;
    RecentRetentionPeriod shown_;
    // The leaving label, drawn only while transition_ is below 1.
    RecentRetentionPeriod previous_;
    // Copied from the model at each change, so a running slide keeps the direction it began with.
    double direction_ = 1;
    // 0 when a slide begins, 1 at rest. It starts at 1, so a new switcher shows its label without
    // moving.
    AnimatedValue transition_{1};
    // Its condition reads transition_, so it is declared after it and destroyed before it.
    AnimationTicker ticker_;
    // The only direct child; the chevrons and the divider live inside it. Null after release().
    Gtk::Widget* pair_ = nullptr;
    ContentShapeButton* left_ = nullptr;
    ContentShapeButton* right_ = nullptr;
    MacCursorRegionView* leftRegion_ = nullptr;
    MacCursorRegionView* rightRegion_ = nullptr;
    // Kept as plain widgets and cast back to their icon type in refreshChevrons().
    Gtk::Widget* leftIcon_ = nullptr;
    Gtk::Widget* rightIcon_ = nullptr;
    sigc::connection draftChange_;
};

class RecentsSettingsSheet : public Gtk::Widget {
public:
    // Also the width the overlay gives its frame. Apply's 384 points leave 10 on either side.
    static constexpr double kWidth = 404;

    RecentsSettingsSheet(RecentsSettingsModel& model, double sheetHeight);
    ~RecentsSettingsSheet() override;

    ContentShapeButton& closeButton() { return *closeButton_; }
    ContentShapeButton& folderButton() { return *folderButton_; }
    ContentShapeButton& applyButton() { return *applyButton_; }
    RetentionPeriodSwitcher& switcher() { return *switcher_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void adopt(Gtk::Widget& child);
    void releaseChildren();
    void refreshApply();

    RecentsSettingsModel& model_;
    // Only the requested height; the layout works from the height it is actually allocated.
    double sheetHeight_;
    Gtk::Widget* background_ = nullptr;
    Gtk::Widget* badge_ = nullptr;
    Gtk::Label* title_ = nullptr;
    Gtk::Widget* closeRegion_ = nullptr;
    ContentShapeButton* closeButton_ = nullptr;
    Gtk::Widget* autoDeleteRow_ = nullptr;
    RetentionPeriodSwitcher* switcher_ = nullptr;
    Gtk::Widget* folderRegion_ = nullptr;
    ContentShapeButton* folderButton_ = nullptr;
    Gtk::Widget* applyRegion_ = nullptr;
    ContentShapeButton* applyButton_ = nullptr;
    class ApplyLabel;
    ApplyLabel* applyLabel_ = nullptr;
    // The direct children in painting order, background first. Empty once they have been released.
    std::vector<Gtk::Widget*> children_;
    std::vector<sigc::connection> connections_;
};

class RecentsSettingsOverlay : public PopupSheetOverlayFrame {
public:
    // Matches the 290 in the sheet's layout. A height of 310 would move the rows and Apply down by
    // 10.
    static constexpr double kSheetHeight = 290;
    static constexpr double kHiddenClearance = 48;

    RecentsSettingsOverlay(RecentsSettingsModel& model, double height, double bottomInset,
                           double sheetHeight = kSheetHeight, double hiddenClearance = kHiddenClearance);
    ~RecentsSettingsOverlay() override;

    PopupSheetOverlayModel<std::monostate>& overlayModel() { return overlayModel_; }
    // Changes as sheets come and go, so ask again rather than keep the pointer.
    RecentsSettingsSheet* sheet() const { return sheet_; }

private:
    void follow(bool presented);
    void modelChanged(bool animated);
    void disconnectAll();

    RecentsSettingsModel& model_;
    double sheetHeight_;
    PopupSheetOverlayModel<std::monostate> overlayModel_;
    // Not owned: set and cleared together with the frame's setSheet().
    RecentsSettingsSheet* sheet_ = nullptr;
    sigc::connection modelChange_;
};

}  // namespace velra
