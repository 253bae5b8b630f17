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

#include <filesystem>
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
#include "editor/VelraEditorScreenshotMenuAction.h"
#include "editor/VelraEditorScreenshotMenuSelection.h"
#include "editor/VelraEditorShortcut.h"
#include "editor/VelraEditorStroke.h"
#include "editor/VelraEditorTool.h"
#include "editor/VelraQuickViewerItem.h"
#include "ui/Binding.h"
#include "export/VelraEditorExport.h"
#include "export/VelraEditorExportCanvas.h"
#include "viewer/VelraScreenColourSampler.h"

namespace velra {

class VelraHistoryButtons;
class ShellWindow;
class ExportDestinationPicker;
class VelraShotsStorage;

// A drag on a page, in the page's own points (its fitted size; the zoom does not change them).
struct VelraCanvasDragValue {
    Point startLocation;
    Point location;
};

// What later work provides, and what tests replace.
struct VelraQuickViewerViewSeams {
    // The store saves go to; none: the shared store.
    VelraEditorProgressStore* progressStore = nullptr;
    // True when the duplicate-comment tip may be shown now (recording that it was); none: the
    // signed-in account's flags in the user defaults.
    std::function<bool()> consumeDuplicateRecommendation;
    // The page actions' desktop: where an export goes, the clipboard, the file manager and the
    // session folders. None: the shared chooser, the display's clipboard, revealInFinder and the
    // shared storage.
    ExportDestinationPicker* exportDestinationPicker = nullptr;
    std::function<bool(const ImageRef&)> copyImageToClipboard;
    std::function<void(const std::filesystem::path&)> revealFile;
    VelraShotsStorage* shotsStorage = nullptr;
    // The eyedropper's sampler; none: the desktop's.
    std::function<std::shared_ptr<VelraScreenColourSampler>()> makeScreenColourSampler;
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
    std::vector<VelraEditorParkedPage> editorRedoPages;  // duplicates taken back by undo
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
    Observable<int> editorExportPreviewIndex{0};
    Observable<bool> isEditorExportPDFScrolled{false};
    // The annotated previews by page id, at the strip's pixel size (never a full-size copy).
    Observable<std::unordered_map<Uuid, ImageSource>> editorExportPreviewCache;
    Observable<bool> isEditorExportWorking{false};
    // A destination chooser of an export is open: one at a time, so Export waits for its answer.
    Observable<bool> isChoosingExportDestination{false};
    Observable<std::optional<VelraEditorExportNotice>> editorExportNotice;
    Task editorExportNoticeTask;

    // Emitted after each change of the pages, strokes or comments.
    sigc::signal<void()> annotationsChanged;

    // The page on show: in Editor mode the editor page at `selectedIndex` when there is one, else
    // the input item at `selectedIndex` clamped into the items.
    const VelraQuickViewerItem& currentItem() const;
    // The current item's picture fitted into a Quick Look reader of `reader` points (0 × 0 when
    // either has no area).
    Size quickLookFittedSize(Size reader) const { return quickLookFittedSize(reader, currentItem()); }
    // The scale a screenshot change presses the shown screenshot to; the next one arrives at it.
    static constexpr double screenshotPressedScale = 0.972;
    Size quickLookFittedSize(Size reader, const VelraQuickViewerItem& item) const;
    // The zoom the Quick Look picture is shown at, which picks its image level.
    double quickLookLevelZoom() const { return committedZoom.get() * screenshotTransitionScale.get(); }

    // ---- History and progress (VelraQuickViewerView+History.cpp) ----
    void commitActiveStroke();
    void commitActiveComment();
    void undoEditorAction();
    void redoEditorAction();
    void updateHistoryDepthsAndSaveProgress();
    // Empties the redo lists and stack: every new change does.
    void clearEditorRedoHistory();
    // Whether `normalisedPart` of page `pageID` shows on the canvas now, at least half of it.
    bool isPagePartInView(const Uuid& pageID, Rect normalisedPart) const;
    // Pans to the page an undo or redo changed when that change is out of view, so it is seen.
    void showChangedPage(const Uuid& pageID, Rect normalisedPart);
    // Undo and redo of an added duplicate: false when the page is no longer there to take back or
    // to restore.
    bool parkDuplicatePage(const Uuid& pageID);
    bool restoreDuplicatePage(const Uuid& pageID);
    void saveEditorProgress();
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

    // ---- Comments (VelraQuickViewerView+Comments.cpp) ----
    // The comment being drawn when it has `id`, else the listed one; none when neither.
    const VelraEditorComment* editorComment(const Uuid& id) const;
    // Lengths constant on screen are multiplied by this: 1 / max(zoom, 0.05).
    double commentScaleNow() const;
    // Whether the comment's card may take `text` on a page of `pageSize` (it may not grow past the
    // page's bottom less 10 points on screen).
    bool commentAcceptsText(const std::string& text, const Uuid& id, Size pageSize) const;
    // Two-way bindings of one comment for its card and options menu; each looks the comment up
    // at every call, so a comment gone makes them do nothing.
    Binding<std::string> commentTextBinding(const Uuid& id, Size pageSize);
    Binding<bool> commentFocusBinding(const Uuid& id);
    Binding<std::string> commentTitleBinding(const Uuid& id);  // keeps 48 grapheme clusters
    Binding<VelraEditorCommentTheme> commentThemeBinding(const Uuid& id);
    void toggleCommentMenu(const Uuid& id);
    // Deletes a live comment; it waits in the comment redo list so that undo can bring it back.
    void deleteComment(const Uuid& id);
    // A resize handle's drag, its translation in window points measured from the drag's start.
    void updateCommentResize(const Uuid& id, VelraCommentResizeHandle handle, Size translation, Size pageSize);
    void endCommentResize();
    // The card's vertical drag, in window points from the drag's start.
    void updateCommentCardDrag(const Uuid& id, double translationY, Size pageSize);
    void endCommentCardDrag();
    // Lets the canvas pan again one main-queue turn from now.
    void releaseCommentPanBlockLater();
    bool consumeDuplicateRecommendation();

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
    // Escape: closes the topmost of an open menu, the export panel and the viewer; whether it did.
    bool handleEscape();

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

    // ---- Export (src/export/VelraQuickViewerView+Export.cpp) ----
    // The pages an export covers: every editor page, or the one in the middle of the preview strip.
    std::vector<VelraQuickViewerItem> exportItems() const;
    // The toolbar's export button: opens the panel, or asks it to close.
    void toggleExportChoice();
    // Refused while an export is working.
    void closeExportChoice();
    void hideExportChoice();
    void switchExportKind(std::optional<VelraEditorExportKind> current, VelraEditorExportKind target);
    void animateEditorStateChange(const std::function<void()>& change, double duration);
    void setExportScope(VelraEditorExportScope scope) { editorExportScope = scope; }
    void setExportImageFormat(VelraEditorExportImageFormat format) { editorExportImageFormat = format; }
    // The PDF column's scroll offset since the observer attached.
    void updateExportPDFScrolled(double offset);
    // "Current", or the number of editor pages and " Selected".
    std::string exportScreenshotsValue() const;
    // The preview strip's height for the page at the preview index.
    double exportPreviewHeight() const;
    // The cached preview, or the page's plain picture.
    ImageSource exportPreviewImage(const VelraQuickViewerItem& item) const;
    // Renders every editor page off the main thread and replaces the cache at once; a rebuild
    // overtaken by a newer one or by the reset is dropped.
    void rebuildExportPreviews();
    // The page drawn with its annotations at its pixel size, as a job for any thread: everything it
    // reads is taken now, so the viewer may change or close while it runs.
    std::function<ImageRef()> exportPageRenderer(const VelraQuickViewerItem& item) const;
    // The panel's Export button: asks where to, then renders, encodes and writes off the main thread.
    void runExport(VelraEditorExportKind kind);
    // The preview strip's pixels per point (the window's scale).
    double exportPreviewPixelScale = 2;

    // ---- Export rendering and names (src/export/VelraQuickViewerView+Rendering.cpp) ----
    // What renderAnnotatedImage draws for the page now: its committed strokes and comments (not
    // what is still being drawn) and the scale of its fitted page. Cheap; the render may run on
    // any thread.
    VelraEditorExportCanvas exportCanvas(const VelraQuickViewerItem& item) const;
    // The page's export file name for its place `index` among the editor's pages.
    std::string exportFileName(const VelraQuickViewerItem& item, int index, std::string_view extension) const;

    // ---- Duplicates and page actions (src/editor/VelraQuickViewerView+Pages.cpp) ----
    // The page's original: its entry in editorDuplicateRoots, or its own id.
    Uuid duplicateRootOf(const Uuid& pageID) const;
    bool isDuplicatePage(const Uuid& pageID) const { return editorDuplicateRoots.count(pageID) > 0; }
    void duplicatePage(const VelraQuickViewerItem& item, VelraEditorDuplicateDirection direction);
    void dismissDuplicateCommentTip();
    void duplicateFromCommentTip(int index);
    void deleteDuplicate(const VelraQuickViewerItem& item);
    // The page menu's choice: closes the menu, then acts.
    void performScreenshotMenuAction(VelraEditorScreenshotMenuAction action, const VelraQuickViewerItem& item);
    // Render, encode and write run off the main thread; the notice comes when they are done.
    void saveScreenshotToVelra(const VelraQuickViewerItem& item);
    void exportScreenshot(const VelraQuickViewerItem& item);
    void copyScreenshotToClipboard(const VelraQuickViewerItem& item);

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

    Seams seams;

private:
    // The toolbar coming in: with the editor's entry, in a viewer opened in the editor, or expanding
    // from its round button (the widening and the reveal steps they share).
    enum class ToolbarEntry { editorEntry, opening, expansion };
    Task runEditorEntry(ToolbarEntry kind);
    Task runToolbarCollapse();
    Task runEditorExit();
    Task unmountSurfaceLater(bool quickLook);
    Task hideExportNoticeLater();
    Task rebuildExportPreviewsLater();
    Task resetExportChoiceLater();
    void exportSeparateImages();
    void exportGroupedPDF();
    std::uint64_t exportPreviewGeneration_ = 0;
    Task runScreenshotChange(int index, int direction);
    // Centres `at` of the page (a unit point of it; its centre by default).
    Task runCanvasRecentring(Lifetime::Token alive, Uuid pageID, UnitPoint at = {0.5, 0.5});
    bool hasDisappeared_ = false;
    VelraEditorProgressStore& progressStore() const;
    // Settles from `offset`, which the canvas may not be showing (a drag's end shows the
    // rubber-banded position): the spring starts from what is on screen.
    void settleCanvasFrom(Size offset, bool animated);
    StepHandle canvasReadyStep_;
    StepHandle cursorRefreshStep_;
    // Page actions (VelraQuickViewerView+Pages.cpp).
    void insertDuplicatePage(const VelraQuickViewerItem& item, int index, const std::optional<Uuid>& anchorID);
    void removeDuplicateFromPages(const Uuid& itemID, const Uuid& rootID, const Uuid& selectedID, const Uuid& anchorID,
                                  const Uuid& previewID);
    void finishScreenshotExport(const std::optional<std::filesystem::path>& destination, const VelraQuickViewerItem& item);
    // Answers of background work come back only while the view lives.
    Lifetime pageActionsLifetime_;
    StepHandle commentPanRelease_;
    // Last: what is not cancelled checks it, and it dies first.
    Lifetime lifetime_;
};

}  // namespace velra
