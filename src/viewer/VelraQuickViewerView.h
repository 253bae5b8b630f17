#pragma once
// The quick viewer's model: the state the viewer window and its editor draw, and the members the
// canvas, the toolbar and the export call. Members are split by concern: the history and the
// progress save in src/editor/VelraQuickViewerView+History.cpp, drawing input in +Drawing.cpp, the
// page layer's decisions and pan and zoom in +Canvas.cpp.
//
// Scalar interface state is published (Observable) for the widgets that bind to it; the pages and
// annotations are plain members, published together through `annotationsChanged` after each change,
// since a drag appends to them dozens of times a second. Main thread only.

#include <sigc++/sigc++.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Geometry.h"
#include "core/Observable.h"
#include "core/Image.h"
#include "core/Scheduler.h"
#include "core/Task.h"
#include "core/Uuid.h"
#include "editor/VelraCommentCardDragInteraction.h"
#include "editor/VelraCommentResizeInteraction.h"
#include "editor/VelraEditorArrangement.h"
#include "editor/VelraEditorComment.h"
#include "editor/VelraEditorDuplicateDirection.h"
#include "editor/VelraEditorHistoryAction.h"
#include "editor/VelraEditorProgressStore.h"
#include "editor/VelraEditorScreenshotMenuSelection.h"
#include "editor/VelraEditorShortcut.h"
#include "editor/VelraEditorStroke.h"
#include "editor/VelraEditorTool.h"
#include "editor/VelraQuickViewerItem.h"
#include "export/VelraEditorExport.h"

namespace velra {

class VelraHistoryButtons;
// The running screen colour sampler of the colour picker; it arrives with the picker.
class VelraScreenColourSampler;

// A drag on a page, in the page's own points (its fitted size; the zoom does not change them).
struct VelraCanvasDragValue {
    Point startLocation;
    Point location;
};

// What later work provides; until then no card can be hit and no tip is offered.
struct VelraQuickViewerViewSeams {
    // The store saves go to; none: the shared store.
    VelraEditorProgressStore* progressStore = nullptr;
    // True when the duplicate-comment tip may be shown now (recording that it was).
    std::function<bool()> consumeDuplicateRecommendation;
    // The comment's card frame in page points, and the height of its connector.
    std::function<std::optional<Rect>(const VelraEditorComment&, Size pageSize)> commentCardFrame;
    std::function<double(const VelraEditorComment&, Size pageSize)> commentConnectorY;
};


class VelraQuickViewerView {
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

    // ---- Pages ----
    Observable<int> selectedIndex;
    std::vector<VelraQuickViewerItem> editorItems;
    std::unordered_map<Uuid, Uuid> editorDuplicateParents;
    std::unordered_map<Uuid, Uuid> editorDuplicateRoots;
    std::unordered_map<Uuid, VelraEditorDuplicateDirection> editorDuplicateDirections;
    Observable<std::optional<VelraEditorScreenshotMenuSelection>> editorScreenshotMenu;
    Observable<bool> isEditorScreenshotMenuHovered{false};

    // ---- Stage ----
    Observable<double> committedZoom{1.0};
    Observable<Size> committedOffset;
    Observable<Size> canvasSize;
    Observable<bool> isMagnifying{false};
    double magnificationStartZoom = 1;
    Size magnificationStartOffset;
    Observable<Size> livePanOffset;

    // ---- Screenshot change (Quick Look) ----
    Observable<double> screenshotTransitionScale{1.0};
    Observable<double> screenshotTransitionOffset{0.0};
    Observable<double> screenshotTransitionOpacity{1.0};
    Observable<bool> isScreenshotTransitioning{false};
    Task screenshotTransitionTask;

    // ---- Mode ----
    Observable<bool> isEditorMode;
    Observable<double> editorSurfaceProgress;
    Observable<bool> isQuickLookSurfaceMounted;
    Observable<bool> isEditorCanvasMounted;
    // The pending removal of the surface no longer shown after a mode switch.
    Task surfaceTransitionTask;
    Observable<bool> isCanvasReady;
    Observable<bool> isEditorEntryVisible;

    // ---- Toolbar ----
    Observable<bool> isEditorToolbarVisible{false};
    Observable<bool> isEditorToolbarExpanded{false};
    Observable<double> editorToolbarOffsetX{-72.0};
    Observable<int> editorToolbarRevealCount{0};
    Observable<std::optional<VelraEditorTool>> selectedEditorTool{VelraEditorTool::move};
    Observable<std::optional<VelraEditorTool>> hoveredEditorTool;
    Observable<bool> isCanvasDragging{false};
    int editorAnchorIndex = 0;
    Size editorReferenceViewportSize;

    // ---- History ----
    Observable<int> editorUndoDepth{0};
    Observable<int> editorRedoDepth{0};
    VelraEditorStrokeList editorStrokes;
    VelraEditorStrokeList editorRedoStrokes;
    std::optional<VelraEditorStroke> activeEditorStroke;
    std::vector<VelraEditorComment> editorComments;
    std::vector<VelraEditorComment> editorRedoComments;
    std::vector<VelraEditorHistoryAction> editorUndoActions;
    std::vector<VelraEditorHistoryAction> editorRedoActions;
    std::optional<VelraEditorComment> activeEditorComment;
    std::optional<Point> editorCommentDragStart;  // normalised

    // ---- Comment interface ----
    Observable<std::optional<Uuid>> selectedEditorCommentID;
    std::optional<VelraCommentResizeInteraction> editorCommentResizeInteraction;
    std::optional<VelraCommentCardDragInteraction> editorCommentCardDragInteraction;
    bool editorCommentBlocksCanvasPan = false;
    bool editorCommentCanvasDismissesSelection = false;
    std::optional<Uuid> pendingEmptyEditorCommentID;
    Observable<std::optional<Uuid>> duplicateCommentTipItemID;
    Observable<std::optional<Uuid>> focusedEditorCommentID;
    Observable<std::optional<Uuid>> editorCommentMenuID;
    Observable<bool> isEditorCommentMenuHovered{false};

    // ---- Colour and width ----
    Observable<double> editorColourHue{0.73};
    Observable<double> editorColourSaturation{0.86};
    Observable<double> editorColourBrightness{1.0};
    Observable<double> editorColourOpacity{1.0};
    Observable<bool> isEditorColourPickerVisible{false};
    Observable<bool> isEditorStrokeMenuVisible{false};
    Observable<double> editorStrokeWidth{16.0};
    Observable<std::optional<Point>> editorColourPickerPosition;
    std::optional<Point> editorColourPickerDragOrigin;
    std::shared_ptr<VelraScreenColourSampler> editorColourSampler;

    // The running editor entry, exit, opening reveal or toolbar expand and collapse.
    Task editorTransitionTask;

    // ---- Export ----
    Observable<bool> isEditorExportChoiceVisible{false};
    Task editorExportDismissTask;
    Task editorExportCacheTask;
    Observable<std::optional<VelraEditorExportKind>> editorExportKind;
    Observable<VelraEditorExportScope> editorExportScope{VelraEditorExportScope::all};
    Observable<VelraEditorExportImageFormat> editorExportImageFormat{VelraEditorExportImageFormat::png};
    int editorExportPreviewIndex = 0;
    Observable<bool> isEditorExportPDFScrolled{false};
    std::unordered_map<Uuid, ImageRef> editorExportPreviewCache;
    Observable<bool> isEditorExportWorking{false};
    Observable<std::optional<VelraEditorExportNotice>> editorExportNotice;
    Task editorExportNoticeTask;

    // Emitted after each change of the pages, strokes or comments.
    sigc::signal<void()> annotationsChanged;

    // The page on show: in Editor mode the editor page at `selectedIndex` when there is one, else
    // the input item at `selectedIndex` clamped into the items.
    const VelraQuickViewerItem& currentItem() const;
    // The current item's picture fitted into a Quick Look reader of `reader` points (0 × 0 when
    // either has no area).
    Size quickLookFittedSize(Size reader) const;
    // The zoom the Quick Look picture is shown at, which picks its image level.
    double quickLookLevelZoom() const { return committedZoom.get() * screenshotTransitionScale.get(); }

    // ---- History and progress (VelraQuickViewerView+History.cpp) ----
    void commitActiveStroke();
    void commitActiveComment();
    void undoEditorAction();
    void redoEditorAction();
    void updateHistoryDepthsAndSaveProgress();
    void saveEditorProgress();
    // Deletes a live comment; it waits in the comment redo list so that undo can bring it back.
    void deleteEditorComment(const Uuid& commentID);
    // Removes the still-empty comment just made, leaving no undo step. False when `id` is not it.
    bool discardComment(const std::optional<Uuid>& id);
    // The toolbar's Redo and Undo buttons (a managed widget that must not outlive this model).
    VelraHistoryButtons* historyButtons();

    // ---- Drawing input (VelraQuickViewerView+Drawing.cpp) ----
    void handleCanvasDrag(const VelraCanvasDragValue& value, const VelraQuickViewerItem& item, Size pageSize);
    void endCanvasDrag(const VelraCanvasDragValue& value, const VelraQuickViewerItem& item);
    void updateCommentDraft(const VelraCanvasDragValue& value, const VelraQuickViewerItem& item, Size pageSize);
    std::optional<Uuid> commentIDAtPagePoint(Point point, const Uuid& pageID, Size pageSize) const;
    void closeCommentMenu();
    void closeStrokeMenu();
    void closeScreenshotMenu();
    void showDuplicateCommentTip(const Uuid& pageID);

    // ---- Pages (VelraQuickViewerView+Canvas.cpp) ----
    VelraEditorArrangement editorArrangement(Size viewport) const;
    // The page's size at zoom 1 for a canvas of `canvas`.
    Size fittedPageSize(const VelraQuickViewerItem& item, Size canvas) const;
    bool isPageNearViewport(Size pageSize, Point pageCentre, Size viewport) const;
    // The same for a zoom and pan other than the committed ones (as drawn mid-animation).
    bool isPageNearViewport(Size pageSize, Point pageCentre, Size viewport, double zoom, Size offset) const;
    // Finished strokes of the page in list order, then the stroke in progress when it is the page's.
    std::vector<const VelraEditorStroke*> strokesOfPage(const Uuid& pageID) const;
    std::vector<const VelraEditorComment*> commentsOfPage(const Uuid& pageID) const;
    std::string pageTitleText(const VelraQuickViewerItem& item, int index) const;
    void toggleScreenshotMenu(const VelraQuickViewerItem& item, VelraEditorScreenshotMenuKind kind);
    void setScreenshotMenuHovered(bool hovered) { isEditorScreenshotMenuHovered = hovered; }
    void selectPage(int index, const VelraQuickViewerItem& item);
    void closeEditorMenus();
    void reportOriginalIndex(const Uuid& pageID);
    std::optional<int> editorIndexOf(const Uuid& pageID) const;

    // ---- Pan and zoom (VelraQuickViewerView+Canvas.cpp) ----
    // A content point p is drawn at canvas centre + committedOffset + livePanOffset + zoom × p.
    Size canvasContentSize(Size canvas) const;
    Size clampedCanvasOffset(Size offset, double zoom, bool allowsRubberBand) const;
    bool isCanvasContentOffscreen(Size offset, double zoom) const;
    void settleCanvas(bool animated);
    // `magnification` of the pinch since it began, about `anchor` (a unit point of the canvas).
    void handleCanvasMagnifyChanged(double magnification, UnitPoint anchor);
    void handleCanvasMagnifyEnded();
    bool canvasDragMayPan() const;
    void handleCanvasDragChanged(Size translation);
    void handleCanvasDragEnded(Size translation);
    void handleTrackpadPan(Size delta);
    void handleCanvasDoubleTap(Point location);
    void resetCanvasZoom();
    void zoomCanvas(double zoom, Size aroundOffsetFromCentre);
    void centreCanvasOnPage(int index, double zoom, const VelraEditorArrangement& arrangement);
    void handleCanvasAppear(Size size);
    void handleCanvasSizeChange(Size size);
    enum class CanvasCursor { arrow, crosshair, openHand, closedHand };
    CanvasCursor canvasCursor() const;

    // ---- Layout (VelraQuickViewerView+Layout.cpp) ----
    // Commits what is being drawn, saves, and cancels the running sequences; once per view.
    void handleViewerDisappear();
    // Whether the shortcut monitor listens: not while the export panel is shown or leaving.
    bool isEditorShortcutMonitorEnabled() const;
    // The duplicate-comment tip's icon point in the window, when the tip's page is laid out.
    std::optional<Point> duplicateCommentTipPoint(Size window) const;
    // The open page action menu's frame in the window, when its page is laid out.
    std::optional<Rect> screenshotMenuFrame(Size window) const;

    // ---- Shortcuts (VelraQuickViewerView+Shortcuts.cpp) ----
    void handleEditorShortcut(VelraEditorShortcut shortcut);
    void selectEditorTool(VelraEditorTool tool);

    // ---- Screenshot navigation (VelraQuickViewerView+Navigation.cpp) ----
    // Slides from the shown screenshot to `index` of the items (direction -1 or +1); refused while
    // a change runs or for an index outside the items.
    void navigateToScreenshot(int index, int direction);
    // Whether the header's button of `step` (-1 previous, +1 next) may act now.
    bool canNavigate(int step) const;
    // Pans the canvas over 0.62 s to centre the page just inserted for `item`, at the same zoom.
    // Neither stored nor cancellable: it holds only a token of the view's lifetime.
    void centreCanvasOnNewPage(const VelraQuickViewerItem& item);

    // ---- Header (VelraQuickViewerView+Header.cpp) ----
    // "Screenshot N" for the shown screenshot.
    std::string screenshotCounterText() const;
    // The mode switch's segments: the selected one does nothing, the other enters or leaves.
    void chooseEditorMode(bool editor);
    // Shows the current screenshot's file in the file manager; nothing without a file.
    void revealCurrentScreenshot();
    bool canRevealCurrentScreenshot() const { return currentItem().fileURL.has_value(); }

    // ---- Entry and exit (VelraQuickViewerView+Modes.cpp) ----
    void enterEditorMode();
    void leaveEditorMode();
    // The toolbar's opening reveal of a viewer opened in the editor, once its canvas is laid out.
    void startEditorEntryIfNeeded();
    void scheduleQuickLookSurfaceUnmount();
    // The editor page whose centre is drawn nearest the canvas centre (the earlier one on a tie).
    int nearestEditorPageIndex() const;

    // ---- Notice (VelraQuickViewerView+Notice.cpp) ----
    // Shows the line at the top of the window for 2.8 s, replacing the one shown.
    void showExportNotice(const std::string& message, bool isSuccess);

    Seams seams;

private:
    // The entry to the editor (`opening`: the toolbar's reveal of a viewer opened there).
    Task runEditorEntry(bool opening);
    Task runEditorExit();
    Task unmountSurfaceLater(bool quickLook);
    Task hideExportNoticeLater();
    Task runScreenshotChange(int index, int direction);
    Task runCanvasRecentring(Lifetime::Token alive, Uuid pageID);
    bool hasDisappeared_ = false;
    VelraEditorProgressStore& progressStore() const;
    // Settles from `offset`, which the canvas may not be showing (a drag's end shows the
    // rubber-banded position): the spring starts from what is on screen.
    void settleCanvasFrom(Size offset, bool animated);
    StepHandle canvasReadyStep_;
    // Last: what is not cancelled checks it, and it dies first.
    Lifetime lifetime_;
};

}  // namespace velra
