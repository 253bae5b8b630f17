#pragma once
// The export views of the editor window: the toolbar's export button and the export panel (kind
// selector, preview strip, option rows, Export button), drawn from the export's model. They
// hold no state of their own.

#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/widget.h>

#include <functional>
#include <memory>

#include "core/Geometry.h"
#include "core/Task.h"
#include "ui/Animation.h"
#include "ui/AnimationTicker.h"
#include "ui/StateBindings.h"

namespace velra {

class VelraEditorExportModel;
class FrameStack;
struct VelraQuickViewerItem;

// The preview strip's geometry, in points: a page's aspect (width over height, or the width alone
// for a page a pixel high), the strip's height with such a page in the middle, and a page's size
// in a strip of that height, in the middle or beside it.
double exportPreviewAspect(const VelraQuickViewerItem& item);
double exportStripHeight(double middleAspect);
Size exportStripPageSize(double aspect, double stripHeight, bool middle);

// The toolbar's "Export" / "Cancel" button: 103 × 40, opens the panel or asks it to close.
class VelraExportButton : public Gtk::Widget {
public:
    explicit VelraExportButton(VelraEditorExportModel& model);
    ~VelraExportButton() override;
    Gtk::Widget& button() const;

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    void release();
    struct Parts;
    std::unique_ptr<Parts> parts_;
    StateBindings bindings_;
};

class EffectBin;

// A vertical scroller whose content, where it can scroll no further (a column shorter than the
// scroller included), follows the wheel a resisted distance past the end and springs back once the
// wheel rests, as the platform's scroll views do.
class VelraElasticScroller : public Gtk::ScrolledWindow {
public:
    VelraElasticScroller();
    ~VelraElasticScroller() override;
    void setContent(Gtk::Widget& content);
    // How far the content stands past the scroller's end, in points: below 0 pulled down past the
    // top, above 0 pushed up past the bottom. Added to the adjustment's value, it is the origin.
    double overscroll() const { return overscroll_.value(); }
    sigc::signal<void()>& signalOverscrollChanged() { return overscrollChanged_; }
    // The wheel's resistance: `distance` past the end shows this far for a scroller `extent` high.
    static double rubberBand(double distance, double extent);
    // The distance past the end that shows `shown`.
    static double pulledFor(double shown, double extent);

private:
    bool onScroll(double dx, double dy);
    void rest();
    void apply();
    EffectBin* bin_ = nullptr;
    AnimatedValue overscroll_;
    double pulled_ = 0;  // the wheel's distance past the end, before the resistance
    unsigned wheelTurn_ = 0;
    guint tick_ = 0;
    sigc::signal<void()> overscrollChanged_;
    Lifetime lifetime_;
};

// Watches the scrolled window it is placed in and reports how far its content has moved since it
// attached (on a later turn of the main loop after it is mapped; nothing once unmapped).
class VelraEditorExportScrollObserver : public Gtk::Widget {
public:
    explicit VelraEditorExportScrollObserver(std::function<void(double)> onOffsetChange);
    ~VelraEditorExportScrollObserver() override;
    std::function<void(double)> onOffsetChange;
    void attachToClipView();
    void detachFromClipView();

protected:
    void on_map() override;
    void on_unmap() override;
    bool contains_vfunc(double, double) const override { return false; }

private:
    double originY() const;
    Glib::RefPtr<Gtk::Adjustment> observed_;
    VelraElasticScroller* elastic_ = nullptr;  // the observed scroller when it is elastic
    std::optional<double> initialOriginY_;
    sigc::connection valueChanged_, overscrollChanged_;
    Lifetime lifetime_;
};

// The panel: 382 wide, 547 high plus what a tall preview adds; shown with a kind set.
class VelraExportPanel : public Gtk::Widget {
public:
    explicit VelraExportPanel(VelraEditorExportModel& model);
    ~VelraExportPanel() override;

    static constexpr double kWidth = 382;
    double panelHeight() const;
    // The scrolled window of the PDF column (null for separate images).
    Gtk::Widget* pdfScroller() const;

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void release();
    void rebuildColumn();
    struct Parts;
    std::unique_ptr<Parts> parts_;
    StateBindings bindings_;
};

}  // namespace velra
