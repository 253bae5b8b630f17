#pragma once
// The quick viewer's model: the Quick Look side's state (the screenshot change, the switch between
// Quick Look and the editor, the toolbar's sequences, the colour picker's place, the notice) and the
// models it composes: the editor's (`editor()`, src/editor) and the export's (`editorExport()`,
// src/export). Members are split by concern into the VelraQuickViewerView+*.cpp files beside this.
//
// Scalar interface state is published (Observable) for the widgets that bind to it. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "core/Observable.h"
#include "core/Scheduler.h"
#include "core/Task.h"
#include "core/Uuid.h"
#include "editor/VelraEditorModel.h"
#include "editor/VelraEditorProgressStore.h"
#include "editor/VelraEditorShortcut.h"
#include "editor/VelraEditorTool.h"
#include "editor/VelraQuickViewerItem.h"
#include "export/VelraEditorExport.h"
#include "export/VelraEditorExportModel.h"
#include "platform/VelraScreenColourSampler.h"
#include "ui/Binding.h"

namespace velra {

class ShellWindow;

// What later work provides, and what tests replace: the editor's and the export's seams, and the
// eyedropper's sampler (none: the desktop's).
struct VelraQuickViewerViewSeams : VelraEditorSeams, VelraEditorExportSeams {
    std::function<std::shared_ptr<VelraScreenColourSampler>()> makeScreenColourSampler;
};


class VelraQuickViewerView : private VelraEditorHost {
public:
    struct Inputs {
        Uuid sessionID;
        std::vector<VelraQuickViewerItem> items;  // the session's screenshots; never empty
        bool startsInEditor = false;
        std::function<void()> onClose;
        std::function<void(bool)> onEditorModeChange;
        std::function<void(int)> onIndexChange;
    };

    using Seams = VelraQuickViewerViewSeams;
    using CanvasCursor = VelraEditorModel::CanvasCursor;

    // Built from the session's saved progress, showing `startIndex` (clamped into the items).
    VelraQuickViewerView(Inputs inputs, const VelraEditorProgressStore::Progress& progress, int startIndex,
                         Seams seams = {});
    VelraQuickViewerView(const VelraQuickViewerView&) = delete;
    VelraQuickViewerView& operator=(const VelraQuickViewerView&) = delete;

    // ---- Inputs ----
    const Uuid sessionID;
    const std::vector<VelraQuickViewerItem> items;
    const bool startsInEditor;
    std::function<void()> onClose;
    std::function<void(bool)> onEditorModeChange;
    std::function<void(int)> onIndexChange;

    Seams seams;

private:
    // Before the state below: its tasks reach these, and die first.
    VelraEditorModel editor_;
    VelraEditorExportModel export_;

public:
    // The editor's pages, stage, annotations and history, and the export panel's state.
    VelraEditorModel& editor() { return editor_; }
    const VelraEditorModel& editor() const { return editor_; }
    VelraEditorExportModel& editorExport() { return export_; }
    const VelraEditorExportModel& editorExport() const { return export_; }

    // ---- Screenshot change (Quick Look) ----
    Observable<double> screenshotTransitionScale{1.0};
    Observable<double> screenshotTransitionOffset{0.0};
    Observable<double> screenshotTransitionOpacity{1.0};
    Observable<bool> isScreenshotTransitioning{false};
    Task screenshotTransitionTask;

    // ---- Mode ----
    Observable<double> editorSurfaceProgress;
    Observable<bool> isQuickLookSurfaceMounted;
    Observable<bool> isEditorCanvasMounted;
    // The pending removal of the surface no longer shown after a mode switch.
    Task surfaceTransitionTask;
    Observable<bool> isEditorEntryVisible;

    // ---- Toolbar ----
    Observable<bool> isEditorToolbarVisible{false};
    Observable<bool> isEditorToolbarExpanded{false};
    Observable<double> editorToolbarOffsetX{-72.0};
    Observable<int> editorToolbarRevealCount{0};
    Observable<std::optional<VelraEditorTool>> hoveredEditorTool;

    // ---- Colour picker ----
    Observable<std::optional<Point>> editorColourPickerPosition;
    std::optional<Point> editorColourPickerDragOrigin;
    std::shared_ptr<VelraScreenColourSampler> editorColourSampler;

    // The running editor entry, exit, opening reveal or toolbar expand and collapse.
    Task editorTransitionTask;

    // ---- Notice ----
    Observable<std::optional<VelraEditorExportNotice>> editorExportNotice;
    Task editorExportNoticeTask;

    // ---- The Quick Look picture's size ----

    // The current item's picture fitted into a Quick Look reader of `reader` points (0 × 0 when
    // either has no area).
    Size quickLookFittedSize(Size reader) const { return quickLookFittedSize(reader, editor_.currentItem()); }
    // The scale a screenshot change presses the shown screenshot to; the next one arrives at it.
    static constexpr double screenshotPressedScale = 0.972;
    Size quickLookFittedSize(Size reader, const VelraQuickViewerItem& item) const;
    // The zoom the Quick Look picture is shown at, which picks its image level.
    double quickLookLevelZoom() const { return editor_.committedZoom.get() * screenshotTransitionScale.get(); }

    // ---- Layout (VelraQuickViewerView+Layout.cpp) ----
    // Commits what is being drawn, saves, and cancels the running sequences; once per view.
    void handleViewerDisappear();
    // The duplicate-comment tip's icon point in the window, when the tip's page is laid out; with
    // the canvas drawn at `zoom` and `offset` (mid-animation), else at the committed ones.
    std::optional<Point> duplicateCommentTipPoint(Size window) const;
    std::optional<Point> duplicateCommentTipPoint(Size window, double zoom, Size offset) const;
    // The open page action menu's frame in the window, when its page is laid out.
    std::optional<Rect> screenshotMenuFrame(Size window) const;

    // ---- Shortcuts (VelraQuickViewerView+Shortcuts.cpp) ----
    // Whether the shortcut monitor listens: not while the export panel is shown or leaving.
    bool isEditorShortcutMonitorEnabled() const;
    void handleEditorShortcut(VelraEditorShortcut shortcut);
    // Escape: closes the topmost of an open menu, the export panel and the viewer; whether it did.
    bool handleEscape();

    // ---- Screenshot navigation (VelraQuickViewerView+Navigation.cpp) ----
    // Slides from the shown screenshot to `index` of the items (direction -1 or +1); refused while
    // a change runs or for an index outside the items.
    void navigateToScreenshot(int index, int direction);
    // Whether the header's button of `step` (-1 previous, +1 next) may act now.
    bool canNavigate(int step) const;

    // ---- Header (VelraQuickViewerView+Header.cpp) ----
    // "Screenshot N" for the shown screenshot.
    std::string screenshotCounterText() const;
    // The mode switch's segments: the selected one does nothing, the other enters or leaves.
    void chooseEditorMode(bool editor);
    // Shows the current screenshot's file in the file manager; nothing without a file.
    void revealCurrentScreenshot();
    bool canRevealCurrentScreenshot() const { return editor_.currentItem().fileURL.has_value(); }

    // ---- Entry and exit (VelraQuickViewerView+Modes.cpp) ----
    void enterEditorMode();
    void leaveEditorMode();
    // The toolbar's opening reveal of a viewer opened in the editor, once its canvas is laid out.
    void startEditorEntryIfNeeded();
    void scheduleQuickLookSurfaceUnmount();
    // The editor page whose centre is drawn nearest the canvas centre (the earlier one on a tie).
    int nearestEditorPageIndex() const;

    // ---- Toolbar, stroke and fill (VelraQuickViewerView+Toolbar.cpp) ----
    // Closes the page menu and the stroke popover; a new tool also drops the comment selection and
    // has the pointer's cursor looked at again.
    void selectEditorTool(VelraEditorTool tool);
    void setHoveredEditorTool(VelraEditorTool tool, bool isHovering);
    // Collapses the toolbar to its round button, or expands it, in Editor mode when no sequence runs.
    void toggleEditorToolbarExpansion();
    // Resolves the cursor under the pointer in a posted step, so the tool's cursor shows before the
    // pointer moves.
    void scheduleCursorRefresh();
    void toggleColourPicker();
    void toggleStrokeWidthPopover();
    // The window whose cursor a change of tool refreshes; none: the shared coordinator's viewer
    // window while it shows this view.
    std::function<ShellWindow*()> cursorRefreshWindow;

    // ---- Colour picker (VelraQuickViewerView+ColourPicker.cpp) ----
    // The panel's centre in an area of `container`: where it was moved to, else its default place,
    // kept inside the area either way (the stored position itself is left as it is).
    Point colourPickerCentre(Size container) const;
    // The drags in the field (field coordinates), the hue and the opacity slider (slider x).
    void setColourFromField(Point location);
    void setHueFromSlider(double x);
    void setOpacityFromSlider(double x);
    // The move handle's drag: `translation` since it began, in the window.
    void moveColourPicker(Size translation, Size container);
    void endColourPickerMove();
    // The eyedropper: a new sampler held in `editorColourSampler` until it completes.
    void startScreenColourSampling();
    void applySampledColour(const std::optional<VelraSampledColour>& colour);

    // ---- Notice (VelraQuickViewerView+Notice.cpp) ----
    // Shows the line at the top of the window for 2.8 s, replacing the one shown.
    void showExportNotice(const std::string& message, bool isSuccess);

private:
    // ---- The sequences behind the entry points above, each in its entry point's file ----

    // The toolbar coming in: with the editor's entry, in a viewer opened in the editor, or expanding
    // from its round button (the widening and the reveal steps they share).
    enum class ToolbarEntry { editorEntry, opening, expansion };
    Task runEditorEntry(ToolbarEntry kind);
    Task runToolbarCollapse();
    Task runEditorExit();
    Task unmountSurfaceLater(bool quickLook);
    Task hideExportNoticeLater();
    Task runScreenshotChange(int index, int direction);
    bool hasDisappeared_ = false;
    StepHandle cursorRefreshStep_;

    // ---- What the editor asks of the window (VelraQuickViewerView.cpp) ----
    void editorDidShowScreenshot(int index) override;
    void showEditorNotice(const std::string& message, bool isSuccess) override;
    void editorCanvasDidAppear() override;
};

}  // namespace velra
