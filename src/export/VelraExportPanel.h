#pragma once
// The export views of the editor window: the toolbar's export button and the export panel (kind
// selector, preview strip, option rows, Export button), drawn from the viewer's export state. They
// hold no state of their own.

#include <gtkmm/adjustment.h>
#include <gtkmm/widget.h>

#include <functional>
#include <memory>

#include "core/Task.h"
#include "ui/Animation.h"
#include "ui/AnimationTicker.h"
#include "ui/StateBindings.h"

namespace velra {

class VelraQuickViewerView;
class FrameStack;

// The toolbar's "Export" / "Cancel" button: 103 × 40, opens the panel or asks it to close.
class VelraExportButton : public Gtk::Widget {
public:
    explicit VelraExportButton(VelraQuickViewerView& viewer);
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
    Glib::RefPtr<Gtk::Adjustment> observed_;
    std::optional<double> initialOriginY_;
    sigc::connection valueChanged_;
    Lifetime lifetime_;
};

// The panel: 382 wide, 547 high plus what a tall preview adds; shown with a kind set.
class VelraExportPanel : public Gtk::Widget {
public:
    explicit VelraExportPanel(VelraQuickViewerView& viewer);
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
