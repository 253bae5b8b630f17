/*
 * Shows the updater's state as a bottom-anchored card and sends the user's choices back to the
 * updater. Observed changes funnel into UpdateDownloadSheet::refresh(), which re-reads the
 * updater, measures the notes, restyles the main button and animates the card's height if its
 * target moved. The widget itself keeps a fixed size, so that animation needs only new
 * allocations. The overlay creates and removes the sheet by following the updater's
 * isShowingUpdateSheet flag; closing merely clears that flag, and the change comes back through
 * the overlay model.
 */
#include "updates/UpdateDownloadSheet.h"

#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/snapshot.h>

#include <algorithm>
#include <cmath>

#include "ui/AssetImage.h"
#include "ui/RendererCache.h"
#include "ui/ColorFromHex.h"
#include "ui/ContentShapeButton.h"
#include "ui/CrossFadeLabel.h"
#include "ui/DarkNativeSpinner.h"
#include "ui/PermissionAssetIcon.h"
#include "ui/PermissionPressButtonStyle.h"
#include "ui/PopupSheet.h"
#include "ui/ShapeSurface.h"
#include "ui/TextLabel.h"
#include "ui/VelraShape.h"
#include "updates/UpdatePresentation.h"
#include "updates/UpdateProgressViews.h"
#include "web/ExternalURLOpener.h"

namespace velra {

namespace {

using Phase = VelraUpdater::Phase;


constexpr double kNotesWidth = 274;
// Room for the tallest card, so a shorter one can grow inside the widget without a new size
// request.
constexpr double kWidgetHeight = UpdateDownloadSheet::kMaxHeight + UpdateDownloadSheet::kBottomPadding;

// An icon and a 14-point line of text, white at 0.5.
Gtk::Widget* iconLine(const char* symbol, const char* text) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* icon = Gtk::make_managed<PermissionAssetIcon>("", symbol, 14);
    icon->setForeground(white(0.5));
    box->append(*icon);
    box->append(*makeTextLabel(text, {14, PANGO_WEIGHT_NORMAL, white(0.5)}));
    return box;
}

// Gives a child its natural size at a position. The height is measured for the width just found,
// since wrapped text depends on it, and GTK expects a widget to be measured before it is
// allocated.
void allocateNatural(Gtk::Widget& child, int x, int y) {
    int min = 0, w = 0, h = 0, b1 = 0, b2 = 0;
    child.measure(Gtk::Orientation::HORIZONTAL, -1, min, w, b1, b2);
    child.measure(Gtk::Orientation::VERTICAL, w, min, h, b1, b2);
    child.size_allocate(Gtk::Allocation(x, y, w, h), -1);
}

// A width of -1 asks for the height without a width constraint.
int naturalHeight(Gtk::Widget& child, int forWidth = -1) {
    int min = 0, h = 0, b1 = 0, b2 = 0;
    child.measure(Gtk::Orientation::VERTICAL, forWidth, min, h, b1, b2);
    return h;
}

}  // namespace

// The release notes: wrapped plain text that, while it overflows its scroll area, fades out at both
// edges of what is in view (clear at the edges, full from a tenth in). GTK 4.8 has no mask node, so
// the text is drawn through cairo under a gradient mask in the view's own coordinates.
class UpdateDownloadSheet::NotesText : public Gtk::Widget {
public:
    NotesText() : Glib::ObjectBase("UpdateSheetNotesText") {
        layout_ = create_pango_layout("");
        layout_->set_wrap(Pango::WrapMode::WORD_CHAR);
        // Pango counts in units of 1/1024 pixel, so 274 becomes 280576.
        layout_->set_width(int(kNotesWidth * PANGO_SCALE));
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_size_new_absolute(14 * PANGO_SCALE));
        // Lines are 14 * 1.2 + 1 = 17.8 pixels apart. The absolute attributes take device units,
        // so the font's point-to-pixel resolution does not scale them.
        pango_attr_list_insert(attrs, pango_attr_line_height_new_absolute(int((14 * 1.2 + 1) * PANGO_SCALE)));
        pango_layout_set_attributes(layout_->gobj(), attrs);
        // The layout holds its own reference to the list, and the list owns the inserted
        // attributes, so only the local reference is dropped here.
        pango_attr_list_unref(attrs);
    }
    void setText(const std::string& text) {
        // refresh() passes the notes again on each download progress change; returning early
        // spares a new layout and resize every time.
        if (text == text_) return;
        text_ = text;
        layout_->set_text(text);
        queue_resize();
    }
    const std::string& text() const { return text_; }
    void setFaded(bool faded) {
        if (faded == faded_) return;
        faded_ = faded;
        queue_draw();
    }
    // The visible window of the scroll area: offset and height.
    void setView(Glib::RefPtr<Gtk::Adjustment> adjustment) {
        adjustment_ = std::move(adjustment);
        // The mask is fixed to the visible part while the text moves, so each scroll step needs a
        // redraw, but only while the fade is on.
        adjustment_->signal_value_changed().connect([this] { if (faded_) queue_draw(); });
    }
    // Taken from the layout rather than the allocation, so refresh() can use it right after
    // setText(), before the widget has been given a size.
    int textHeight() const {
        int w = 0, h = 0;
        layout_->get_pixel_size(w, h);
        return h;
    }

protected:
    void measure_vfunc(Gtk::Orientation o, int, int& minimum, int& natural, int& mb, int& nb) const override {
        minimum = natural = o == Gtk::Orientation::HORIZONTAL ? int(kNotesWidth) : textHeight();
        mb = nb = -1;
    }
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const double w = get_width(), h = get_height();
        if (w <= 0 || h <= 0 || text_.empty()) return;
        const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
        cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.3);
        if (!faded_ || !adjustment_) {
            pango_cairo_show_layout(cr, layout_->gobj());
        } else {
            // This widget is as tall as the whole text, so the visible part begins at the scroll
            // offset. With a page of 100 scrolled by 40, the mask is clear at 40, full from 50 to
            // 130 and clear again at 140.
            const double top = adjustment_->get_value(), page = adjustment_->get_page_size();
            cairo_push_group(cr);
            cairo_set_source_rgba(cr, 1, 1, 1, 0.3);
            pango_cairo_show_layout(cr, layout_->gobj());
            // The drawn text becomes the source, and the mask below decides how much of it is
            // painted. Beyond its ends the gradient stays clear, so text outside the view paints
            // nothing.
            cairo_pop_group_to_source(cr);
            cairo_pattern_t* mask = cairo_pattern_create_linear(0, top, 0, top + page);
            cairo_pattern_add_color_stop_rgba(mask, 0, 0, 0, 0, 0);
            cairo_pattern_add_color_stop_rgba(mask, 0.1, 0, 0, 0, 1);
            cairo_pattern_add_color_stop_rgba(mask, 0.9, 0, 0, 0, 1);
            cairo_pattern_add_color_stop_rgba(mask, 1, 0, 0, 0, 0);
            cairo_mask(cr, mask);
            cairo_pattern_destroy(mask);
        }
        cairo_destroy(cr);
    }

private:
    Glib::RefPtr<Pango::Layout> layout_;
    Glib::RefPtr<Gtk::Adjustment> adjustment_;
    std::string text_;
    bool faded_ = false;
};

// The main button's face: the progress capsule while downloading or preparing, else a white
// rounded rectangle with the phase's icon and title.
class UpdateDownloadSheet::MainLabel : public Gtk::Widget {
public:
    MainLabel()
        : Glib::ObjectBase("UpdateSheetMainLabel"),
          ticker_(*this, [this] { return capsuleOpacity_.isAnimating() || faceOpacity_.isAnimating(); },
                  [] { return AnimationTicker::Work::Draw; }) {
        capsule_ = Gtk::make_managed<UpdateDownloadProgressCapsule>();
        capsule_->set_parent(*this);
        title_ = Gtk::make_managed<CrossFadeLabel>("", TextStyle{16, PANGO_WEIGHT_SEMIBOLD, colorFromHex("000000")},
                                                   CrossFadeLabel::Alignment::centre);
        title_->set_parent(*this);
        // Children attached with set_parent() must be unparented before their parent is finalized.
        // Destruction may come through this signal or the destructor; release() clears its
        // pointers, so the second call finds nothing to do.
        signal_destroy().connect([this] { release(); });
    }
    ~MainLabel() override { release(); }

    // Every change of phase moves on the shared curve over 0.6 s: the capsule and the white face
    // fade into each other and a new title cross-fades.
    void show(Phase phase, const std::string& title, double capsuleProgress) {
        // While unmapped there is nothing to watch, so changes are applied at once.
        const Animation motion = get_mapped() ? Animation::timingCurve(kSharedEasing, 0.6) : Animation::none();
        const bool capsule = updates::isUpdateDownloading(phase);
        // The first call always sets both opacities, without motion, whatever phase the sheet
        // opens in. Later calls start a fade only when the face really switches, so progress
        // changes do not restart it.
        if (capsule != showsCapsule_ || !shownOnce_) {
            capsuleOpacity_.animateTo(capsule ? 1 : 0, shownOnce_ ? motion : Animation::none());
            faceOpacity_.animateTo(capsule ? 0 : 1, shownOnce_ ? motion : Animation::none());
            ticker_.kick();
        }
        showsCapsule_ = capsule;
        shownOnce_ = true;
        capsule_->set(capsuleProgress, phase == Phase::extracting);
        title_->setText(title, motion);
        const char* symbol = phase == Phase::available ? "arrow.down.circle" : phase == Phase::ready ? "arrow.clockwise" : "";
        // symbol_ is a std::string, so this compares text, not pointers. Its initial "-" equals
        // none of the three choices, which makes the first call build an icon even when the choice
        // is the empty string.
        if (symbol != symbol_) {
            // The parent holds the managed icon, so unparenting lets the old one go before the
            // pointer is replaced.
            if (icon_) icon_->unparent();
            if (*symbol) {
                auto* icon = Gtk::make_managed<PermissionAssetIcon>("", symbol, 18);
                icon->setForeground(colorFromHex("000000"));
                icon_ = icon;
            } else {
                // Phases without a symbol show a spinner in the icon's place.
                icon_ = Gtk::make_managed<DarkNativeSpinner>();
            }
            icon_->set_parent(*this);
            symbol_ = symbol;
        }
        queue_allocate();
        queue_draw();
    }
    bool showsCapsule() const { return showsCapsule_; }
    std::string title() const { return title_ ? title_->text() : std::string(); }
    bool isTitleFading() const { return title_ && title_->isFading(); }

protected:
    void measure_vfunc(Gtk::Orientation o, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        minimum = natural = o == Gtk::Orientation::HORIZONTAL ? 384 : 60;
        minimumBaseline = naturalBaseline = -1;
    }
    void size_allocate_vfunc(int width, int height, int) override {
        // release() leaves the pointers null, and a late layout pass may still arrive after it.
        if (!title_) return;
        capsule_->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
        int min = 0, tw = 0, b1 = 0, b2 = 0;
        title_->measure(Gtk::Orientation::HORIZONTAL, -1, min, tw, b1, b2);
        const int th = naturalHeight(*title_, tw);
        const int iconSize = 18, spacing = 10;
        // Icon, gap and title are centred as one group. At width 384 with a 120-point title, x is
        // (384 - 148) / 2 = 118 and the title starts at 146.
        const int x = (width - (iconSize + spacing + tw)) / 2;
        if (icon_) icon_->size_allocate(Gtk::Allocation(x, (height - iconSize) / 2, iconSize, iconSize), -1);
        title_->size_allocate(Gtk::Allocation(x + iconSize + spacing, (height - th) / 2, tw, th), -1);
    }
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        if (!title_) return;
        const double face = faceOpacity_.value(), capsule = capsuleOpacity_.value();
        // During a change both layers are drawn, the capsule on top; a layer that has practically
        // faded out is skipped. The cap at 1 keeps an overshooting value from reaching GTK, and
        // every opacity push needs its pop within the same branch.
        if (face > 0.001) {
            gtk_snapshot_push_opacity(snapshot->gobj(), std::min(face, 1.0));
            const Rect b{0, 0, double(get_width()), double(get_height())};
            const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(b.width), float(b.height));
            cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
            ShapeSurface::draw(cr, VelraShape::roundedRectangle(30, true), b, ShapeFill::solid(white(0.94)), std::nullopt);
            cairo_destroy(cr);
            if (icon_) snapshot_child(*icon_, snapshot);
            snapshot_child(*title_, snapshot);
            gtk_snapshot_pop(snapshot->gobj());
        }
        if (capsule > 0.001) {
            gtk_snapshot_push_opacity(snapshot->gobj(), std::min(capsule, 1.0));
            snapshot_child(*capsule_, snapshot);
            gtk_snapshot_pop(snapshot->gobj());
        }
    }

private:
    void release() {
        // The parent check skips children that were already detached, since unparenting those
        // again would be an error.
        for (Gtk::Widget* child : {static_cast<Gtk::Widget*>(capsule_), static_cast<Gtk::Widget*>(title_), icon_})
            if (child && child->get_parent() == this) child->unparent();
        capsule_ = nullptr;
        title_ = nullptr;
        icon_ = nullptr;
    }
    UpdateDownloadProgressCapsule* capsule_ = nullptr;
    CrossFadeLabel* title_ = nullptr;
    Gtk::Widget* icon_ = nullptr;
    std::string symbol_ = "-";
    bool showsCapsule_ = false;
    bool shownOnce_ = false;
    AnimatedValue capsuleOpacity_{0}, faceOpacity_{1};
    AnimationTicker ticker_;
};

UpdateDownloadSheet::UpdateDownloadSheet(VelraUpdater& updater, std::function<void()> close)
    : Glib::ObjectBase("UpdateDownloadSheet"),
      updater_(updater),
      close_(std::move(close)),
      ticker_(*this, [this] { return height_.isAnimating(); }, [] { return AnimationTicker::Work::Allocate; }) {
    background_ = popupSheetBackground();
    // The order of adoption is also the drawing order, so the background goes first and later
    // children lie above it.
    adopt(*background_);
    icon_ = Gtk::make_managed<AssetImage>("velra-app-icon");
    adopt(*icon_);
    title_ = makeTextLabel("", {16, PANGO_WEIGHT_NORMAL, white(0.8)});
    adopt(*title_);

    // Plain text, never markup: the notes come from the feed.
    notes_ = Gtk::make_managed<NotesText>();
    notesScroll_ = Gtk::make_managed<Gtk::ScrolledWindow>();
    // EXTERNAL allows vertical scrolling without showing a scrollbar, and NEVER keeps the width
    // tied to the text.
    notesScroll_->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::EXTERNAL);
    notesScroll_->set_child(*notes_);
    notes_->setView(notesScroll_->get_vadjustment());
    adopt(*notesScroll_);

    const auto link = PermissionPressButtonStyle{}.makeButton(*iconLine("globe", "Visit our webpage to know more"), [this] {
        // The address is read at the click, so a value that arrived or vanished since construction
        // is respected.
        if (updater_.informationURL.get()) openURLExternally(*updater_.informationURL.get());
    });
    linkRegion_ = link.region;
    adopt(*linkRegion_);
    warning_ = iconLine("xmark.circle", "Please do not quit or close the app");
    adopt(*warning_);

    const auto closeButton = popupSheetCloseButton([this] {
        if (close_) close_();
    });
    closeButton_ = closeButton.button;
    closeRegion_ = closeButton.region;
    adopt(*closeRegion_);

    mainLabel_ = Gtk::make_managed<MainLabel>();
    const auto main = PermissionPressButtonStyle{}.makeButton(*mainLabel_, [this] {
        // The phase is also read at the click: one button starts the download or the installation,
        // and does nothing in other phases.
        if (updater_.phase.get() == Phase::available) updater_.downloadUpdate();
        else if (updater_.phase.get() == Phase::ready) updater_.installAndRelaunch();
    });
    mainButton_ = main.button;
    mainRegion_ = main.region;
    adopt(*mainRegion_);

    // A generic lambda because the observables carry different value types. The value passed along
    // is ignored, as refresh() reads everything afresh and so handles changes in any order.
    auto watch = [this](auto& observable) {
        connections_.push_back(observable.signalChanged().connect([this](const auto&) { refresh(); }));
    };
    watch(updater_.phase);
    watch(updater_.version);
    watch(updater_.releaseNotes);
    watch(updater_.informationURL);
    watch(updater_.downloadProgress);
    watch(updater_.isInformationOnly);
    watch(updater_.wasAlreadyDownloaded);
    refresh();
    // refresh() has measured the notes by now, so the card can be placed at its proper height
    // instead of growing from its initial one.
    height_.set(sheetHeight());
    signal_destroy().connect([this] { releaseChildren(); });
}

UpdateDownloadSheet::~UpdateDownloadSheet() { releaseChildren(); }

// Children are kept as plain pointers next to their GTK parent link; both are undone in
// releaseChildren().
void UpdateDownloadSheet::adopt(Gtk::Widget& child) {
    child.set_parent(*this);
    children_.push_back(&child);
}

void UpdateDownloadSheet::releaseChildren() {
    // The updater is disconnected first, so no change can call refresh() while the children are
    // being taken away.
    for (auto& c : connections_) c.disconnect();
    connections_.clear();
    for (auto* child : children_)
        if (child->get_parent() == this) child->unparent();
    // With the list empty, a second call does nothing and size_allocate_vfunc() returns early.
    children_.clear();
}

double UpdateDownloadSheet::sheetHeight() const {
    // Height, overflow and the notes' allocation are all worked out from the same two inputs.
    // Change them together, or the card and its contents stop fitting.
    return updates::updateSheetMetrics(updater_.informationURL.get().has_value(), descriptionContentHeight_).sheetHeight;
}

bool UpdateDownloadSheet::notesScroll() const {
    return updates::updateSheetMetrics(updater_.informationURL.get().has_value(), descriptionContentHeight_).notesOverflow;
}

std::string UpdateDownloadSheet::mainButtonTitle() const {
    return updates::updateSheetButtonTitle(updater_.phase.get(), updater_.isInformationOnly.get(),
                                           updater_.wasAlreadyDownloaded.get(), updater_.downloadProgress.get());
}

bool UpdateDownloadSheet::mainButtonTakesClicks() const {
    // Must name the same phases as the main button's click handler, or a phase would accept clicks
    // that do nothing or ignore clicks that should act.
    return updater_.phase.get() == Phase::available || updater_.phase.get() == Phase::ready;
}

std::string UpdateDownloadSheet::shownMainButtonTitle() const { return mainLabel_ ? mainLabel_->title() : std::string(); }
bool UpdateDownloadSheet::isMainButtonTitleFading() const { return mainLabel_ && mainLabel_->isTitleFading(); }

bool UpdateDownloadSheet::showsProgressCapsule() const { return mainLabel_ && mainLabel_->showsCapsule(); }

void UpdateDownloadSheet::refresh() {
    if (!title_) return;
    title_->set_text("Update to V " + updater_.version.get());
    const std::string notes = updates::updateSheetNotes(updater_.releaseNotes.get());
    notes_->setText(notes);
    // This has to follow setText() and precede the calls to notesScroll() and sheetHeight(), which
    // depend on the stored height.
    descriptionContentHeight_ = notes_->textHeight();
    notesScroll_->set_can_target(notesScroll());
    notes_->setFaded(notesScroll());
    // Shorter notes may replace ones that were scrolled down; without the reset their beginning
    // could stay out of view.
    if (!notesScroll()) notesScroll_->get_vadjustment()->set_value(0);
    linkRegion_->set_visible(updater_.informationURL.get().has_value());

    const Phase phase = updater_.phase.get();
    // Preparation shows a full capsule, and a download whose progress is still unknown shows an
    // empty one.
    const double capsuleProgress = phase == Phase::extracting ? 1 : updater_.downloadProgress.get().value_or(0);
    mainLabel_->show(phase, mainButtonTitle(), capsuleProgress);
    // In the other phases the button lets clicks through and shows no press.
    mainRegion_->set_can_target(mainButtonTakesClicks());

    // The comparison uses the animation's target, not its current value, so progress changes
    // arriving mid-animation do not start it over.
    if (std::fabs(height_.target() - sheetHeight()) > 0.01) {
        height_.animateTo(sheetHeight(), Animation::easeInOut(0.36));
        ticker_.kick();
    }
    queue_allocate();
}

// Width and height are independent constants here, so GTK need not ask for one in terms of the
// other.
Gtk::SizeRequestMode UpdateDownloadSheet::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void UpdateDownloadSheet::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                        int& minimumBaseline, int& naturalBaseline) const {
    minimum = natural = static_cast<int>(orientation == Gtk::Orientation::HORIZONTAL ? kWidth : kWidgetHeight);
    minimumBaseline = naturalBaseline = -1;
}

void UpdateDownloadSheet::size_allocate_vfunc(int width, int height, int) {
    if (children_.empty()) return;
    const double cardHeight = height_.value();
    // The card's bottom edge stays fixed above the padding, so a growing height moves its top edge
    // upwards, and the contents placed from top move with it.
    const int top = int(std::lround(height - kBottomPadding - cardHeight));
    background_->size_allocate(Gtk::Allocation(0, top, width, int(std::lround(cardHeight))), -1);
    icon_->size_allocate(Gtk::Allocation(20, top + 20, 40, 40), -1);
    // A margin of 20, the 40-point icon and a gap of 12 put the text column at 72.
    const int x = 20 + 40 + 12;
    int y = top + 20 + 10;
    allocateNatural(*title_, x, y);
    y += naturalHeight(*title_) + 6;
    const auto m = updates::updateSheetMetrics(updater_.informationURL.get().has_value(), descriptionContentHeight_);
    // The notes take their final height at once, even while the card is still animating towards
    // its own.
    notesScroll_->size_allocate(Gtk::Allocation(x, y, int(kNotesWidth), int(m.notesHeight)), -1);
    y += int(m.notesHeight);
    // A visible link adds its own height and 10 points below it; without one, only the 14-point
    // gap remains before the warning.
    if (linkRegion_->get_visible()) {
        y += 14;
        allocateNatural(*linkRegion_, x, y);
        y += naturalHeight(*linkRegion_) + 10;
    } else {
        y += 14;
    }
    allocateNatural(*warning_, x, y);
    closeRegion_->size_allocate(Gtk::Allocation(width - 20 - 30, top + 20, 30, 30), -1);
    // Placed from the bottom rather than from y, so the button stays still while the card's height
    // animates.
    mainRegion_->size_allocate(Gtk::Allocation(10, int(std::lround(height - kBottomPadding - 10 - 60)), 384, 60), -1);
}

void UpdateDownloadSheet::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    snapshotPopupSheetFrame(*this, *background_, snapshot);
    // The background has been handed to the frame helper above, so the loop passes over it. Hidden
    // children, such as the link region without an address, are skipped.
    for (auto* child : children_)
        if (child != background_ && child->get_visible()) snapshot_child(*child, snapshot);
}

// ---- Overlay ----

UpdateDownloadOverlay::UpdateDownloadOverlay(VelraUpdater& updater, double height, double bottomInset)
    : Glib::ObjectBase("UpdateDownloadOverlay"),
      PopupSheetOverlayFrame(UpdateDownloadSheet::kWidth, kWidgetHeight, 0, height, bottomInset,
                             [this] { updater_.isShowingUpdateSheet = false; }),
      updater_(updater),
      overlayModel_(kWidgetHeight, 0) {
    modelChange_ = overlayModel_.signalChanged().connect([this](bool animated) { modelChanged(animated); });
    followFromFirstMap<bool>(updater_.isShowingUpdateSheet, [this](const bool& show) { follow(show); });
    signal_destroy().connect([this] { disconnectAll(); });
}

UpdateDownloadOverlay::~UpdateDownloadOverlay() { disconnectAll(); }

void UpdateDownloadOverlay::disconnectAll() {
    modelChange_.disconnect();
    // Only the pointer is forgotten here, as the sheet is a managed widget.
    sheet_ = nullptr;
}

void UpdateDownloadOverlay::follow(bool show) {
    // The model works with optional values, and this sheet has no data of its own to show, so an
    // empty value stands for "shown" and nullopt for "not shown".
    if (show) overlayModel_.follow(std::monostate{});
    else overlayModel_.follow(std::nullopt);
}

void UpdateDownloadOverlay::modelChanged(bool animated) {
    const bool wantsSheet = overlayModel_.displayed().has_value();
    // The sheet's existence follows displayed(), while its visibility follows isSheetVisible().
    // Checking sheet_ as well keeps repeated notifications from building a second sheet or
    // removing one twice.
    if (wantsSheet && !sheet_) {
        sheet_ = Gtk::make_managed<UpdateDownloadSheet>(updater_, [this] { updater_.isShowingUpdateSheet = false; });
        setSheet(sheet_);
    } else if (!wantsSheet && sheet_) {
        sheet_ = nullptr;
        setSheet(nullptr);
    }
    // Comes last so that a new sheet is already in place when the overlay is told to present it.
    present(overlayModel_.isSheetVisible(), animated);
}

}  // namespace velra
