#pragma once
// The editor's model: the pages and the page on show, the stage's pan and zoom, the annotations and
// their history, the comment interface and the drawing colour, with the members the canvas, the
// history buttons and the toolbar call. Members are split by concern: the history and the progress
// save in VelraEditorModel+History.cpp, drawing input in +Drawing.cpp, comments in +Comments.cpp,
// the page layer's decisions and pan and zoom in +Canvas.cpp, duplicates in +Pages.cpp.
//
// Scalar interface state is published (Observable) for the widgets that bind to it; the pages and
// annotations are plain members, published together through `annotationsChanged` after each change,
// since a drag appends to them dozens of times a second. Main thread only.

#include <sigc++/sigc++.h>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Geometry.h"
#include "core/Observable.h"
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
#include "editor/VelraEditorStroke.h"
#include "editor/VelraEditorTool.h"
#include "editor/VelraQuickViewerItem.h"
#include "ui/Binding.h"

namespace velra {

class VelraHistoryButtons;

// A drag on a page, in the page's own points (its fitted size; the zoom does not change them).
struct VelraCanvasDragValue {
    Point startLocation;
    Point location;
};

// What later work provides, and what tests replace.
struct VelraEditorSeams {
    // The store saves go to; none: the shared store.
    VelraEditorProgressStore* progressStore = nullptr;
    // True when the duplicate-comment tip may be shown now (recording that it was); none: the
    // signed-in account's flags in the user defaults.
    std::function<bool()> consumeDuplicateRecommendation;
};

// What the editor asks of the window that shows it.
class VelraEditorHost {
public:
    // The screenshot of the page the user acted on, as an index of the session's screenshots.
    virtual void editorDidShowScreenshot(int index) = 0;
    // The line at the top of the window.
    virtual void showEditorNotice(const std::string& message, bool isSuccess) = 0;
    // The canvas was laid out for the first time.
    virtual void editorCanvasDidAppear() = 0;

protected:
    ~VelraEditorHost() = default;
};

class VelraEditorModel {
public:
    // `items` are the session's screenshots (never empty), held by the owner for the model's life;
    // the model starts on the editor page of `startIndex` among them.
    VelraEditorModel(const std::vector<VelraQuickViewerItem>& items, Uuid sessionID, bool startsInEditor,
                     const VelraEditorProgressStore::Progress& progress, int startIndex, VelraEditorHost& host,
                     VelraEditorSeams& seams);
    VelraEditorModel(const VelraEditorModel&) = delete;
    VelraEditorModel& operator=(const VelraEditorModel&) = delete;

    const std::vector<VelraQuickViewerItem>& items;
    const Uuid sessionID;

    // ---- Pages ----
    // In Quick Look an index of `items`, in the editor one of `editorItems`.
    Observable<int> selectedIndex;
    std::vector<VelraQuickViewerItem> editorItems;
    std::unordered_map<Uuid, Uuid> editorDuplicateParents;
    std::unordered_map<Uuid, Uuid> editorDuplicateRoots;
    std::unordered_map<Uuid, VelraEditorDuplicateDirection> editorDuplicateDirections;
    Observable<std::optional<VelraEditorScreenshotMenuSelection>> editorScreenshotMenu;
    Observable<bool> isEditorScreenshotMenuHovered{false};
    int editorAnchorIndex = 0;
    Size editorReferenceViewportSize;
    // The page the export's preview strip centres; page edits keep it on the same page.
    Observable<int> editorExportPreviewIndex{0};

    // ---- Mode ----
    Observable<bool> isEditorMode;
    Observable<bool> isCanvasReady;

    // ---- Stage ----
    Observable<double> committedZoom{1.0};
    Observable<Size> committedOffset;
    Observable<Size> canvasSize;
    Observable<bool> isMagnifying{false};
    double magnificationStartZoom = 1;
    Size magnificationStartOffset;
    Observable<Size> livePanOffset;

    // ---- Tools and menus ----
    Observable<std::optional<VelraEditorTool>> selectedEditorTool{VelraEditorTool::move};
    Observable<bool> isCanvasDragging{false};
    Observable<bool> isEditorColourPickerVisible{false};
    Observable<bool> isEditorStrokeMenuVisible{false};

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
    Observable<double> editorStrokeWidth{16.0};

    // Emitted after each change of the pages, strokes or comments.
    sigc::signal<void()> annotationsChanged;

    // The page on show: in Editor mode the editor page at `selectedIndex` when there is one, else
    // the input item at `selectedIndex` clamped into the items.
    const VelraQuickViewerItem& currentItem() const;

    // ---- History and progress (VelraEditorModel+History.cpp) ----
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

    // ---- Drawing input (VelraEditorModel+Drawing.cpp) ----
    void handleCanvasDrag(const VelraCanvasDragValue& value, const VelraQuickViewerItem& item, Size pageSize);
    void endCanvasDrag(const VelraCanvasDragValue& value, const VelraQuickViewerItem& item);
    void updateCommentDraft(const VelraCanvasDragValue& value, const VelraQuickViewerItem& item, Size pageSize);
    std::optional<Uuid> commentIDAtPagePoint(Point point, const Uuid& pageID, Size pageSize) const;
    void closeCommentMenu();
    void closeStrokeMenu();
    void closeScreenshotMenu();
    void showDuplicateCommentTip(const Uuid& pageID);

    // ---- Comments (VelraEditorModel+Comments.cpp) ----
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

    // ---- Pages (VelraEditorModel+Canvas.cpp) ----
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

    // ---- Pan and zoom (VelraEditorModel+Canvas.cpp) ----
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
    // Pans the canvas over 0.62 s to centre the page just inserted for `item`, at the same zoom.
    // Neither stored nor cancellable: it holds only a token of the model's lifetime.
    void centreCanvasOnNewPage(const VelraQuickViewerItem& item);
    void handleCanvasAppear(Size size);
    void handleCanvasSizeChange(Size size);
    enum class CanvasCursor { arrow, crosshair, openHand, closedHand };
    CanvasCursor canvasCursor() const;

    // ---- Duplicates (VelraEditorModel+Pages.cpp) ----
    // The page's original: its entry in editorDuplicateRoots, or its own id.
    Uuid duplicateRootOf(const Uuid& pageID) const;
    bool isDuplicatePage(const Uuid& pageID) const { return editorDuplicateRoots.count(pageID) > 0; }
    void duplicatePage(const VelraQuickViewerItem& item, VelraEditorDuplicateDirection direction);
    void dismissDuplicateCommentTip();
    void duplicateFromCommentTip(int index);
    void deleteDuplicate(const VelraQuickViewerItem& item);

private:
    // ---- Pan and zoom (VelraEditorModel+Canvas.cpp) ----
    // Centres `at` of the page (a unit point of it; its centre by default).
    Task runCanvasRecentring(Lifetime::Token alive, Uuid pageID, UnitPoint at = {0.5, 0.5});
    // Settles from `offset`, which the canvas may not be showing (a drag's end shows the
    // rubber-banded position): the spring starts from what is on screen.
    void settleCanvasFrom(Size offset, bool animated);

    // ---- Duplicates (VelraEditorModel+Pages.cpp) ----
    void insertDuplicatePage(const VelraQuickViewerItem& item, int index, const std::optional<Uuid>& anchorID);
    void removeDuplicateFromPages(const Uuid& itemID, const Uuid& rootID, const Uuid& selectedID, const Uuid& anchorID,
                                  const Uuid& previewID);

    // ---- The progress store and what the model answers to ----
    VelraEditorProgressStore& progressStore() const;
    VelraEditorHost& host_;
    VelraEditorSeams& seams_;
    StepHandle canvasReadyStep_;
    StepHandle commentPanRelease_;
    // Last: what is not cancelled checks it, and it dies first.
    Lifetime lifetime_;
};

}  // namespace velra
