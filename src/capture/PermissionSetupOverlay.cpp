#include "capture/PermissionSetupOverlay.h"

#include <gtk/gtk.h>

#include "capture/PermissionSetupSheet.h"
#include "ui/PopupSheet.h"

namespace velra {

namespace {
constexpr double kDimming = 0.4;
}

PermissionSetupOverlay::PermissionSetupOverlay(Observable<std::optional<PermissionSetupKind>>& activeKind,
                                               double height, double bottomInset, std::function<void()> close,
                                               std::function<void()> allow, Observable<std::string>* help)
    : Glib::ObjectBase("PermissionSetupOverlay"),
      activeKind_(activeKind),
      height_(height),
      bottomInset_(bottomInset),
      close_(std::move(close)),
      allow_(std::move(allow)),
      help_(help) {
    set_overflow(Gtk::Overflow::HIDDEN);
    set_can_target(false);
    backdrop_ = Gtk::make_managed<DismissiblePopupBackdrop>(false, kDimming, [this] {
        if (close_) close_();
    });
    backdrop_->set_parent(*this);

    modelChange_ = model_.signalChanged().connect([this](bool animated) { modelChanged(animated); });
    kindChange_ = activeKind_.observe([this](const std::optional<PermissionSetupKind>& kind) {
        if (shownOnce_) model_.handlePermissionKindChange(kind);
    });
    // Children go when the widget is disposed, which for a managed overlay comes before the destructor.
    signal_destroy().connect([this] { releaseChildren(); });
    if (help_) {
        helpChange_ = help_->observe([this](const std::string& text) {
            if (sheet_) sheet_->setHelpText(text);
        });
    }
}

PermissionSetupOverlay::~PermissionSetupOverlay() { releaseChildren(); }

void PermissionSetupOverlay::releaseChildren() {
    kindChange_.disconnect();
    helpChange_.disconnect();
    modelChange_.disconnect();
    if (slide_ && slide_->get_parent() == this) slide_->unparent();
    if (backdrop_ && backdrop_->get_parent() == this) backdrop_->unparent();
    slide_ = nullptr;
    backdrop_ = nullptr;
    sheet_ = nullptr;
}

void PermissionSetupOverlay::on_map() {
    Gtk::Widget::on_map();
    if (shownOnce_) return;
    shownOnce_ = true;
    model_.handlePermissionKindChange(activeKind_.get());
}

void PermissionSetupOverlay::setGeometry(double height, double bottomInset) {
    height_ = height;
    bottomInset_ = bottomInset;
    if (slide_) slide_->setTranslation(model_.sheetOffset(bottomInset_), Animation::none());
    queue_resize();
}

void PermissionSetupOverlay::rebuildSheet() {
    builtKind_ = model_.displayedKind();
    if (!builtKind_) {
        if (slide_) slide_->setChild(nullptr);
        sheet_ = nullptr;
        return;
    }
    sheet_ = Gtk::make_managed<PermissionSetupSheet>(
        *builtKind_,
        [this] {
            if (close_) close_();
        },
        [this] {
            if (allow_) allow_();
        });
    if (help_) sheet_->setHelpText(help_->get());
    if (slide_) {
        slide_->setChild(sheet_);
        return;
    }
    slide_ = Gtk::make_managed<VelraPopupSheetSlide>(*sheet_, model_.sheetOffset(bottomInset_));
    slide_->setCompositingGroup(true);  // the sheet moves and fades as one picture
    slide_->set_parent(*this);
}

void PermissionSetupOverlay::modelChanged(bool animated) {
    // A new kind swaps the sheet's content at once; only the slide and the dimming move.
    if (model_.displayedKind() != builtKind_) rebuildSheet();
    const Animation animation = animated ? popupSheetMotion() : Animation::none();
    if (backdrop_) backdrop_->setVisible(model_.isSheetVisible(), animation);
    if (slide_) slide_->setTranslation(model_.sheetOffset(bottomInset_), animation);
    set_can_target(model_.takesHits());
    queue_allocate();
}

void PermissionSetupOverlay::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                           int& minimumBaseline, int& naturalBaseline) const {
    minimum = natural = static_cast<int>(
        orientation == Gtk::Orientation::HORIZONTAL ? PermissionSetupOverlayModel::kOverlayWidth : height_);
    minimumBaseline = naturalBaseline = -1;
}

void PermissionSetupOverlay::size_allocate_vfunc(int width, int height, int) {
    if (backdrop_) backdrop_->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
    const int w = static_cast<int>(PermissionSetupOverlayModel::kSheetWidth);
    const int h = static_cast<int>(PermissionSetupOverlayModel::kSheetHeight);
    if (slide_)
        slide_->size_allocate(Gtk::Allocation((width - w) / 2, height - static_cast<int>(bottomInset_) - h, w, h), -1);
}

void PermissionSetupOverlay::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (backdrop_) snapshot_child(*backdrop_, snapshot);
    if (slide_ && sheet_) snapshot_child(*slide_, snapshot);
}

}  // namespace velra
