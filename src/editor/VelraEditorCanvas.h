#pragma once
// The editor canvas: every page near the viewport, placed by the page arrangement under the zoom
// and pan, with its strokes, and the canvas's gestures. Pictures are image-level views (children
// that follow their page by a transform); a page's finished strokes are drawn once into a texture
// at screen scale and redrawn only when they change or the zoom settles on another level, while
// the stroke in progress is drawn over them each frame.
//
// While the canvas moves (a pinch, a pan, their settling), only what is drawn follows: the pages
// are placed again each frame and the children drawn where they belong now, relative to where they
// were allocated; they are laid out again once the canvas rests. A layout of the window costs it
// round trips to the X server every frame (its monitor and work area), which a busy machine makes
// long.
//
// Input: one drag gesture serves the page drag (from the press: drawing and comments) and the pan
// (from 2 points, move tool); a click gesture gives taps and double taps; VelraCanvasZoomInput
// zooms (pinch, Ctrl+wheel) and VelraCanvasInputRegion pans (touchpad scrolling, the wheel).

#include <gtkmm/gestureclick.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/label.h>
#include <gdkmm/texture.h>
#include <gtkmm/widget.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/Geometry.h"
#include "core/Image.h"
#include "core/Observable.h"
#include "core/Task.h"
#include "core/Uuid.h"
#include "editor/EditorPageRenderer.h"
#include "editor/VelraCanvasInputRegion.h"
#include "editor/VelraCanvasZoomInput.h"
#include "editor/VelraCommentResizeHandle.h"
#include "editor/VelraEditorComment.h"
#include "editor/VelraEditorStroke.h"
#include "ui/Animation.h"
#include "ui/AnimationTicker.h"
#include "ui/StateBindings.h"
#include "ui/VelraCanvasLayerImageView.h"

namespace velra {

class VelraEditorModel;
class PermissionAssetIcon;
class MacCursorRegionView;
class VelraCanvasLayerImageView;
class VelraPictureRaster;
class VelraCommentCardView;
class VelraCommentOptionsMenu;
struct VelraQuickViewerItem;

class VelraEditorCanvas : public Gtk::Widget {
public:
    // The model and the export panel's shown state must outlive the canvas; while the panel shows,
    // the trackpad does not pan.
    VelraEditorCanvas(VelraEditorModel& editor, Observable<bool>& isExportChoiceVisible);
    ~VelraEditorCanvas() override;

    // The page under a canvas point, with the point in the page's own points.
    struct PageHit {
        int index;
        Point pagePoint;
        Size pageSize;
    };
    std::optional<PageHit> pageAt(Point canvasPoint) const;
    // The ids of the pages built now.
    std::vector<Uuid> builtPages() const;
    // The widget may be larger than the stage it lays pages out for, which stays centred in it: the
    // canvas size is the widget's less `inset`. Pages still show over the whole widget.
    void setStageInset(Size inset) {
        if (inset == stageInset_) return;
        stageInset_ = inset;
        queue_allocate();
    }
    // False when the viewer's stage reports the canvas size itself (it exists in both modes).
    bool reportsCanvasSize = true;
    // The open comment options menu, or none.
    VelraCommentOptionsMenu* commentMenu() const { return commentMenu_; }
    // The card widgets of a comment on a built page, or none.
    VelraCommentCardView* commentCard(const Uuid& commentID) const;
    // What of a comment a canvas point grabs: a resize handle (comment tool only) or, without one,
    // the card's grab strip on the connector.
    struct CommentGrab {
        Uuid commentID;
        std::optional<VelraCommentResizeHandle> handle;
        Size pageSize;
    };
    std::optional<CommentGrab> commentGrabAt(Point canvasPoint) const;
    // The bitmap a built page is drawn from at its size on screen, or none.
    const VelraPictureRaster* pageRaster(const Uuid& pageID) const {
        auto found = pages_.find(pageID);
        return found == pages_.end() ? nullptr : found->second.raster.get();
    }
    // The key of the level a built page's picture asked for last, and the scale its strokes were asked
    // for at ("" and 0 for none).
    std::string pageLevelKey(const Uuid& pageID) const {
        auto found = pages_.find(pageID);
        return found == pages_.end() || !found->second.image ? std::string() : found->second.image->requestKey();
    }
    double pageStrokesScale(const Uuid& pageID) const {
        auto found = pages_.find(pageID);
        return found == pages_.end() ? 0 : found->second.requestedScale;
    }
    // The zoom and offset drawn now (mid-animation included).
    double shownZoom() const;
    Size shownOffset() const;
    // Emitted whenever the pages are placed for the zoom and offset drawn: each frame while the
    // canvas moves, and at its layouts.
    sigc::signal<void()> pagesPlaced;

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    // Where a child is drawn: its origin and scale on the canvas.
    struct Placement {
        double x = 0, y = 0, sx = 1, sy = 1;
        bool operator==(const Placement&) const = default;
    };
    struct Page {
        VelraCanvasLayerImageView* image = nullptr;
        std::unique_ptr<VelraPictureRaster> raster;  // the picture at its shown size
        // Above the page at screen size: its title (left) and its export and duplicate buttons (right).
        Gtk::Widget* title = nullptr;
        Gtk::Label* titleText = nullptr;
        Gtk::Widget* buttons = nullptr;
        std::array<PermissionAssetIcon*, 2> buttonIcons{};
        Rect frame;  // on the canvas, in points, as drawn now
        Size size;   // fitted
        double levelZoom = 0;  // the zoom its picture's level was asked for last
        // Where the picture, the title and the buttons were allocated last.
        Placement imageAt, titleAt, buttonsAt;
        // The finished strokes drawn into `strokes` (off the main thread), at `strokesScale` pixels
        // per page point; `previousStrokes` stands in while the tiles of a new scale wait for upload.
        VelraEditorStrokeList drawnStrokes;
        double strokesScale = 0;
        std::unique_ptr<TiledTexture> strokes, previousStrokes;
        // The drawing asked for last, and its number (answers older than the one shown are dropped).
        VelraEditorStrokeList requestedStrokes;
        double requestedScale = 0;
        std::uint64_t requestSerial = 0, shownSerial = 0;
        // The number of the drawing asked for last, read by the worker: a drawing overtaken before
        // it starts is skipped.
        std::shared_ptr<std::atomic<std::uint64_t>> latestRequest = std::make_shared<std::atomic<std::uint64_t>>(0);
        ImageRef blurred;  // the blurred copy of the picture at `blurredScale`
        double blurredScale = 0;
        std::shared_ptr<IncrementalStrokeMask> activeMask;  // the marker or highlighter under way
        std::shared_ptr<IncrementalBlurBand> activeBand;    // the blur stroke under way
    };

    void release();
    // What the canvas shows: the whole widget, the stage's inset included.
    Rect widgetBounds() const { return {0, 0, double(get_width()), double(get_height())}; }
    void makePageChrome(Page& page, const Uuid& pageID);
    static void allocateAt(Gtk::Widget& child, const Rect& frame);
    void layoutPages();
    // Places the built pages at the zoom and pan shown now, allocating nothing.
    void placePages();
    // Draws `child`, allocated at `allocated`, at `wanted`.
    void snapshotPlaced(Gtk::Widget& child, const Placement& allocated, const Placement& wanted,
                        const Glib::RefPtr<Gtk::Snapshot>& snapshot);
    Placement imagePlacement(const Page& page) const;
    Placement cardPlacement(const Page& page, const VelraEditorComment& comment) const;
    Placement menuPlacement(const Page& page, const VelraEditorComment& comment) const;
    // The zoom or the pan shown changed: placed and drawn now, laid out when the canvas rests.
    void moved();
    bool gestureUnderWay() const;
    // While a pinch or a zoom animation runs, a finer level or stroke drawing is asked for only once
    // the one shown would be stretched past twice its pixels: each one made costs the frames beside it
    // the processor, and the zoom soon passes it. The exact ones are asked for when the canvas rests.
    bool holdsFinerDrawings() const;
    VelraEditorStrokeList finishedStrokes(const Uuid& pageID) const;
    double strokesScaleFor(const Page& page) const;
    void requestStrokesTexture(Page& page, const Uuid& pageID);
    void drawStrokesDirectly(const Glib::RefPtr<Gtk::Snapshot>& snapshot, Page& page, const Uuid& pageID,
                             const std::vector<const VelraEditorStroke*>& strokes);
    void layoutComments(const Page& page, const Uuid& pageID, std::unordered_set<Uuid>& shown);
    void drawComments(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const Page& page, const Uuid& pageID);
    // The page's comments in drawing order: list order, the selected one last.
    std::vector<const VelraEditorComment*> commentsInOrder(const Uuid& pageID) const;
    void updateCursor();
    void handleDragBegin(double x, double y);
    void handleDragUpdate(double dx, double dy);
    void handleDragEnd(double dx, double dy);

    VelraEditorModel& editor_;
    Observable<bool>& isExportChoiceVisible_;
    std::unordered_map<Uuid, Page> pages_;
    std::vector<std::pair<int, Uuid>> order_;  // built pages in page order
    AnimatedValue zoom_{1}, offsetX_{0}, offsetY_{0};
    struct View {
        double zoom = 1;
        Size offset;
        bool operator==(const View&) const = default;
    };
    View shownView() const { return {shownZoom(), shownOffset()}; }
    View placed_, laidOut_;     // the view the pages were placed for, and laid out for
    guint moveTick_ = 0;       // follows the canvas while it moves
    bool heldFinerDrawings_ = false;  // a finer level or stroke drawing waits for the canvas to rest
    gint64 lastMoved_ = 0;     // frame time of the last change of the view, in microseconds
    std::unordered_map<Uuid, Placement> cardsAt_;  // where each card was allocated
    Placement menuAt_, menuNow_;  // where the options menu was allocated, and where it shows now
    StateBindings bindings_;
    bool appeared_ = false;
    Size allocated_;  // the canvas size
    Size stageInset_;

    Glib::RefPtr<Gtk::GestureDrag> drag_;
    Glib::RefPtr<Gtk::GestureClick> click_;
    std::unique_ptr<VelraCanvasZoomInput> zoomInput_;
    std::unique_ptr<VelraCanvasInputRegion> inputRegion_;
    struct DragState {
        Point start;
        std::optional<int> page;  // the page pressed on
        bool panning = false;     // past 2 points
        std::optional<CommentGrab> comment;  // a resize handle or a card held instead
    };
    std::optional<DragState> dragState_;
    sigc::connection annotations_;
    MacCursorRegionView* cursorRegion_ = nullptr;  // the canvas's cursor, over its whole area
    std::unordered_map<Uuid, VelraCommentCardView*> cards_;
    VelraCommentOptionsMenu* commentMenu_ = nullptr;
    Uuid commentMenuFor_;
    void removeCommentMenu();
    // Makes the cards of the live comments and the open menu, and lets go of the others.
    void syncCommentWidgets();
    std::unordered_set<Uuid> laidOutCards_;  // the cards on built pages at the last layout
    // Each comment's drawing at the zoom shown, with what it was drawn for.
    struct CommentPicture {
        std::string key;
        Glib::RefPtr<Gdk::Texture> texture;
    };
    std::unordered_map<Uuid, CommentPicture> commentPictures_;
    Glib::RefPtr<Gtk::EventControllerMotion> motion_;
    std::optional<Point> pointer_;
    guint redrawTick_ = 0;
    // The pages to build at the zoom and pan shown, by index; their widgets are made and let go
    // between frames, never while the canvas lays out.
    std::vector<std::size_t> wantedPages() const;
    void syncPages();
    void scheduleSyncPages();
    sigc::connection syncIdle_;
    Lifetime lifetime_;
};

}  // namespace velra
