#pragma once
// The update sheet: the new version, its notes, a link to the changelog, a warning not to quit,
// and one main button that follows the update phase (download, continue, view details, progress
// capsule, restart, installing). UpdateDownloadOverlay slides it up over a dimmed backdrop while
// the updater's isShowingUpdateSheet is set.

#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/widget.h>

#include <variant>
#include <vector>

#include "ui/AnimationTicker.h"
#include "ui/PopupSheetModels.h"
#include "ui/PopupSheetOverlay.h"
#include "updates/VelraUpdater.h"

namespace velra {

class ContentShapeButton;
class UpdateDownloadProgressCapsule;

class UpdateDownloadSheet : public Gtk::Widget {
public:
    static constexpr double kWidth = 404;
    static constexpr double kMaxHeight = 322;
    // The sheet sits this far above the footer.
    static constexpr double kBottomPadding = 8;

    UpdateDownloadSheet(VelraUpdater& updater, std::function<void()> close);
    ~UpdateDownloadSheet() override;

    double sheetHeight() const;
    double descriptionContentHeight() const { return descriptionContentHeight_; }
    std::string mainButtonTitle() const;
    bool mainButtonTakesClicks() const;
    bool showsProgressCapsule() const;
    bool notesScroll() const;
    ContentShapeButton& closeButton() { return *closeButton_; }
    ContentShapeButton& mainButton() { return *mainButton_; }
    Gtk::Widget& notesArea() { return *notesScroll_; }
    // The title the main button shows (cross-fading to it while a change runs).
    std::string shownMainButtonTitle() const;
    bool isMainButtonTitleFading() const;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    class MainLabel;
    class NotesText;
    void adopt(Gtk::Widget& child);
    void releaseChildren();
    void refresh();

    VelraUpdater& updater_;
    std::function<void()> close_;
    double descriptionContentHeight_ = 38;
    AnimatedValue height_{0};
    AnimationTicker ticker_;
    Gtk::Widget* background_ = nullptr;
    Gtk::Widget* icon_ = nullptr;
    Gtk::Label* title_ = nullptr;
    Gtk::ScrolledWindow* notesScroll_ = nullptr;
    NotesText* notes_ = nullptr;
    Gtk::Widget* linkRegion_ = nullptr;
    Gtk::Widget* warning_ = nullptr;
    Gtk::Widget* closeRegion_ = nullptr;
    ContentShapeButton* closeButton_ = nullptr;
    Gtk::Widget* mainRegion_ = nullptr;
    ContentShapeButton* mainButton_ = nullptr;
    MainLabel* mainLabel_ = nullptr;
    std::vector<Gtk::Widget*> children_;
    std::vector<sigc::connection> connections_;
};

class UpdateDownloadOverlay : public PopupSheetOverlayFrame {
public:
    UpdateDownloadOverlay(VelraUpdater& updater, double height, double bottomInset);
    ~UpdateDownloadOverlay() override;

    UpdateDownloadSheet* sheet() const { return sheet_; }
    PopupSheetOverlayModel<std::monostate>& overlayModel() { return overlayModel_; }

private:
    void follow(bool show);
    void modelChanged(bool animated);
    void disconnectAll();

    VelraUpdater& updater_;
    PopupSheetOverlayModel<std::monostate> overlayModel_;
    UpdateDownloadSheet* sheet_ = nullptr;
    sigc::connection modelChange_;
};

}  // namespace velra
