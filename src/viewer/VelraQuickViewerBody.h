#pragma once
// The widget of the quick viewer: draws a VelraQuickViewerView and hands it the user's actions.
// Its layers fill the window and are drawn and picked by z-index (equal ones in the order below),
// back to front: the backdrop (the ultra-thin material, a dark tint fading out and a light grey
// fading in as the editor takes over), the stage 27 points down (the Quick Look picture and the
// editor canvas, cross-faded), the header row, the editor toolbar, the export button (60; 90 over
// the export panel's dismiss layer), the duplicate-comment tip (72), the page menu (74, 75), the
// colour picker (79, 80), the export panel (88, 89), the notice (110) and the move handle. A
// dismiss layer claims every click and drag outside its menu (the picker's lets the toolbar's
// colour and stroke section through). The window's inner edge is stroked over everything; the
// shortcut monitor sits behind.
//
// The header row is VelraQuickViewerHeader, the toolbar the editor's (VelraEditorToolbar), the picker
// layer the colour picker panel framed around its centre; the tip, menu, export button and export
// panel hold their own views.

#include <gtkmm/box.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/Geometry.h"
#include "ui/Animation.h"
#include "ui/AnimationTicker.h"
#include "ui/StateBindings.h"

namespace velra {

class VelraQuickViewerView;
class VelraEditorShortcutMonitor;
class VelraEditorCanvas;
class VelraCanvasLayerImageView;
class VelraExportNoticeCapsule;
class VelraColourPickerPanel;
class VelraEditorToolbar;
class VelraQuickViewerStage;
class VelraCanvasZoomInput;
class VelraQuickViewerWindowMoveHandle;
class VelraQuickViewerHeader;
class EffectBin;
class VelraDuplicateCommentTip;
class VelraPictureRaster;

class VelraQuickViewerBody : public Gtk::Widget {
public:
    enum class Layer {
        backdrop,
        stage,
        header,
        toolbar,
        exportButton,
        tip,
        menuDismiss,
        menu,
        exportDismiss,
        exportPanel,
        notice,
        pickerDismiss,
        picker,
        moveHandle,
    };

    // The model must outlive the body.
    explicit VelraQuickViewerBody(VelraQuickViewerView& viewer);
    ~VelraQuickViewerBody() override;

    // The host of a layer (its content, for the hosts, comes later).
    Gtk::Widget& layer(Layer which) const;
    int zIndex(Layer which) const;
    bool isShown(Layer which) const;
    // The frame the layer was last given, in the body.
    Rect frameOf(Layer which) const;
    // The layers shown now, back to front as drawn (the last one is picked first).
    std::vector<Layer> drawingOrder() const;

    VelraEditorShortcutMonitor& shortcutMonitor() { return *monitor_; }
    VelraQuickViewerStage& stage() { return *stage_; }
    VelraExportNoticeCapsule& notice() { return *notice_; }
    VelraEditorToolbar& toolbar() { return *toolbar_; }
    VelraQuickViewerWindowMoveHandle& moveHandle() { return *moveHandle_; }
    VelraColourPickerPanel& colourPicker() { return *picker_; }
    VelraDuplicateCommentTip& duplicateCommentTip() { return *tip_; }
    VelraQuickViewerHeader& header() { return *header_; }

    // What a click outside the export panel does (the panel's work provides it).
    std::function<void()> onExportPanelDismiss;

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    void on_unmap() override;

private:
    struct Entry {
        Layer which;
        Gtk::Widget* widget;
        std::function<int()> z;
        std::function<bool()> shown;
        std::function<Rect(Size)> frame;
        Rect last;
    };
    void add(Layer which, Gtk::Widget& widget, std::function<Rect(Size)> frame, std::function<bool()> shown = {},
             std::function<int()> z = {});
    const Entry& entry(Layer which) const;
    // Orders the children by z-index, so that GTK draws and picks them that way.
    void restack();
    void bind();
    void release();
    bool isAnyTransitionRunning() const;
    // The page menu for the open selection, made anew each time one opens; empty when none is.
    void fillScreenshotMenu();
    // Points the tip at its page as the canvas draws it now, or takes it away.
    void retargetTip();

    VelraQuickViewerView& viewer_;
    std::vector<Entry> layers_;
    std::vector<Layer> order_;
    VelraEditorShortcutMonitor* monitor_ = nullptr;
    VelraQuickViewerStage* stage_ = nullptr;
    VelraExportNoticeCapsule* notice_ = nullptr;
    VelraEditorToolbar* toolbar_ = nullptr;
    EffectBin* noticeBin_ = nullptr;
    EffectBin* exportPanelBin_ = nullptr;
    EffectBin* tipBin_ = nullptr;
    VelraDuplicateCommentTip* tip_ = nullptr;
    sigc::connection tipFollowsCanvas_;  // while the tip shows: the canvas's every placing of its pages
    EffectBin* pickerBin_ = nullptr;
    VelraColourPickerPanel* picker_ = nullptr;
    VelraQuickViewerWindowMoveHandle* moveHandle_ = nullptr;
    VelraQuickViewerHeader* header_ = nullptr;
    AnimatedValue toolbarOffset_{-72};
    AnimatedValue toolbarOpacity_{0};
    AnimatedValue edgeEditor_{0};  // 0: Quick Look's white edge, 1: the editor's dark one
    StateBindings bindings_;
    AnimationTicker ticker_;
};

// The stage: the Quick Look picture and the editor canvas, each while mounted, cross-faded by the
// surface progress; nothing until the canvas is ready. Reports the stage size (its own less
// 120 × 140) to the model in both modes. In Quick Look its own gestures zoom and pan the picture
// (pinch and Ctrl+wheel, a drag, a double click); in the editor the canvas's do.
class VelraQuickViewerStage : public Gtk::Widget {
public:
    explicit VelraQuickViewerStage(VelraQuickViewerView& viewer);
    ~VelraQuickViewerStage() override;

    VelraEditorCanvas* editorCanvas() const { return canvas_; }
    VelraCanvasLayerImageView* quickLookImage() const { return image_; }
    // The Quick Look picture's frame in the stage at rest (before zoom, pan and the change's motion).
    Rect quickLookFrame() const { return quickLookFrame_; }
    // The Quick Look picture's bitmap of its shown size.
    const VelraPictureRaster& quickLookRaster() const { return *raster_; }
    double surfaceProgress() const { return progress_.value(); }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void mountSurfaces();
    void release();
    // The Quick Look picture, `fade` its opacity in the change of mode.
    void snapshotQuickLook(const Glib::RefPtr<Gtk::Snapshot>& snapshot, double fade);
    // Asks for the screenshot's level at the zoom now, and for its neighbours'.
    void updateQuickLookLevels();
    void attachQuickLookGestures();

    VelraQuickViewerView& viewer_;
    VelraEditorCanvas* canvas_ = nullptr;
    VelraCanvasLayerImageView* image_ = nullptr;
    std::unique_ptr<VelraPictureRaster> raster_;
    bool appeared_ = false;
    Size stageSize_;
    Rect quickLookFrame_;
    AnimatedValue progress_;
    AnimatedValue zoom_{1}, offsetX_{0}, offsetY_{0};
    AnimatedValue scale_{1}, slide_{0}, opacity_{1};
    std::unique_ptr<VelraCanvasZoomInput> zoomInput_;
    Glib::RefPtr<Gtk::GestureDrag> drag_;
    Glib::RefPtr<Gtk::GestureClick> click_;
    bool panning_ = false;
    StateBindings bindings_;
    AnimationTicker ticker_;
};

}  // namespace velra
