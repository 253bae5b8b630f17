#include "editor/VelraEditorCanvas.h"

#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gdkmm/memorytexture.h>
#include <glibmm/main.h>
#include <gtkmm/snapshot.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <unordered_set>

#include "core/BackgroundWork.h"
#include "editor/CommentGeometry.h"
#include "editor/EditorPageRenderer.h"
#include "editor/VelraCommentCardView.h"
#include "editor/VelraCommentOptionsMenu.h"
#include "editor/VelraPictureRaster.h"
#include "ui/MacCursorRegionView.h"
#include "ui/RendererCache.h"
#include "ui/ColorFromHex.h"
#include "ui/PermissionAssetIcon.h"
#include "ui/RenderGuards.h"
#include "ui/StyledButton.h"
#include "ui/TextLabel.h"
#include "ui/VelraCanvasLayerImageView.h"
#include "ui/ViewAnimation.h"
#include "editor/VelraEditorModel.h"

namespace velra {

namespace {

constexpr double kPageCornerRadius = 6;
// The title and buttons stand this far above the page, 22 high, at screen size whatever the zoom.
constexpr double kChromeRise = 32;
constexpr double kChromeHeight = 22;

PermissionAssetIcon* chromeIcon(const char* asset, const char* symbol) {
    const bool hasAsset = PermissionAssetIcon::resolve(asset, symbol) == PermissionAssetIcon::Source::Asset;
    auto* icon = Gtk::make_managed<PermissionAssetIcon>(asset, symbol, hasAsset ? kChromeHeight : 15.84);
    icon->set_size_request(int(kChromeHeight), int(kChromeHeight));
    icon->setForeground(colorFromHex("9B9B9B"));
    return icon;
}
// Finished strokes are drawn at most this many pixels along a page's long side.
constexpr double kMaxStrokesPixels = 4096;

// The zoom a page's stroke texture is drawn for: powers of two, so zooming redraws it only when it
// crosses one.
double strokesLevelZoom(double zoom) { return std::exp2(std::ceil(std::log2(std::clamp(zoom, 0.25, 8.0)))); }

void follow(AnimatedValue& value, double target) {
    const auto animation = currentViewAnimation();
    if (value.target() == target && (animation || !value.isAnimating())) return;
    value.animateTo(target, animation.value_or(Animation::none()));
}

// A software GL rasteriser compiles a variant of a shader, on the main thread, the first time a
// drawing reaches it in a new state: the clip the renderer picks for it (none, a rectangle cutting
// it, rounded corners cutting it), its target (the window or an offscreen) and each texture's size
// (a power of two or not, each way; small enough for the shared atlas or not). A page zoomed past
// the canvas's edges, its outline and its neighbours' titles cut by them, and its level's tiles
// reach states the pages at rest never use: in the first pinch, compiles held frames for
// 0.1-0.2 s each. Drawn once in the canvas's first frame, in those states and invisibly, the
// variants are made while nothing moves; the driver keeps them on disk for later launches.
void warmTileDrawing(GtkWidget* widget, GtkSnapshot* snapshot, double width, double height) {
    GtkNative* native = gtk_widget_get_native(widget);
    GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
    static const char* const kWarmed = "velra-tile-drawing-warmed";
    if (!renderer || GSK_IS_CAIRO_RENDERER(renderer) || g_object_get_data(G_OBJECT(renderer), kWarmed)) return;
    // Drawings outside the window never reach the rasteriser.
    constexpr double kScale = 1.37, kExtent = 270 * kScale;
    if (width < kExtent || height < kExtent) return;
    g_object_set_data(G_OBJECT(renderer), kWarmed, GINT_TO_POINTER(1));
    // Tiles are 512 pixels but for the last of a row or column; the atlas takes up to 128.
    static const std::array<std::pair<int, int>, 5> kSizes{{{256, 256}, {256, 257}, {257, 256}, {257, 257}, {64, 64}}};
    std::array<GdkTexture*, kSizes.size()> textures{};
    for (std::size_t i = 0; i < kSizes.size(); ++i) {
        const auto [w, h] = kSizes[i];
        const std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
        GBytes* clear = g_bytes_new_take(g_malloc0(bytes), bytes);
        textures[i] = gdk_memory_texture_new(w, h, GDK_MEMORY_DEFAULT, clear, std::size_t(w) * 4);
        g_bytes_unref(clear);
    }
    const auto rect = [](double x, double y, double w, double h) {
        return GRAPHENE_RECT_INIT(float(x), float(y), float(w), float(h));
    };
    PangoLayout* title = gtk_widget_create_pango_layout(widget, "Screenshot 1");
    for (int outer = 0; outer < 4; ++outer) {
        // None; a rectangle cutting the drawings; rounded corners cutting them; rounded corners
        // that the canvas's left edge crosses.
        const graphene_rect_t page = outer == 3 ? rect(-5, 0, 260, 260) : rect(0, 0, 200, 200);
        GskRoundedRect corners;
        gsk_rounded_rect_init_from_rect(&corners, &page, 10);
        if (outer == 1) gtk_snapshot_push_clip(snapshot, &page);
        if (outer >= 2) gtk_snapshot_push_rounded_clip(snapshot, &corners);
        // A page's outline, its title and its buttons' icons, inside and cut: in colours too faint to
        // change a pixel of 8 bits by more than one step, the least the renderer does not skip.
        const GdkRGBA clear{0.5f, 0.5f, 0.5f, 1.05f / 255};
        for (const graphene_rect_t& edge : {rect(2, 2, 190, 190), rect(-3, -3, 210, 210)}) {
            GskRoundedRect outline;
            gsk_rounded_rect_init_from_rect(&outline, &edge, 8);
            const float widths[4] = {1, 1, 1, 1};
            const GdkRGBA colours[4] = {clear, clear, clear, clear};
            gtk_snapshot_append_border(snapshot, &outline, widths, colours);
        }
        gtk_snapshot_save(snapshot);
        const graphene_point_t titleAt = GRAPHENE_POINT_INIT(-40, 180);
        gtk_snapshot_translate(snapshot, &titleAt);
        gtk_snapshot_append_layout(snapshot, title, &clear);
        gtk_snapshot_restore(snapshot);
        graphene_matrix_t tint;
        graphene_matrix_init_scale(&tint, 0.5f, 0.5f, 0.5f);
        graphene_vec4_t offset;
        graphene_vec4_init(&offset, 0, 0, 0, 0);
        gtk_snapshot_push_color_matrix(snapshot, &tint, &offset);
        const graphene_rect_t icon = rect(-4, 190, 22, 22);
        gtk_snapshot_append_texture(snapshot, textures.back(), &icon);
        gtk_snapshot_pop(snapshot);
        gtk_snapshot_save(snapshot);
        gtk_snapshot_scale(snapshot, float(kScale), float(kScale));
        for (std::size_t i = 0; i < kSizes.size(); ++i) {
            const auto [w, h] = kSizes[i];
            const graphene_rect_t area = rect(0, 0, w, h), cell = rect(4, 4, w / 2.0, h / 2.0);
            gtk_snapshot_append_texture(snapshot, textures[i], &area);
            // A stroke cell: its texture reaches past its clip.
            gtk_snapshot_push_clip(snapshot, &cell);
            gtk_snapshot_append_texture(snapshot, textures[i], &area);
            gtk_snapshot_pop(snapshot);
        }
        gtk_snapshot_restore(snapshot);
        if (outer >= 1) gtk_snapshot_pop(snapshot);
    }
    g_object_unref(title);
    for (GdkTexture* texture : textures) g_object_unref(texture);
}

// The page's rounded rectangle, cut square where a corner lies wholly outside `canvas`.
void pushExactPageClip(GtkSnapshot* snapshot, const Rect& page, double radius, const Rect& canvas) {
    const Rect shown = page.intersection(canvas);
    const auto inside = [&](const Rect& r) { return canvas.intersection(r) == r; };
    // In GSK's order: top left, top right, bottom right, bottom left.
    const Rect boxes[4] = {{page.x, page.y, radius, radius},
                           {page.maxX() - radius, page.y, radius, radius},
                           {page.maxX() - radius, page.maxY() - radius, radius, radius},
                           {page.x, page.maxY() - radius, radius, radius}};
    bool anyRounded = false, exact = shown.isEmpty();
    graphene_size_t radii[4];
    for (int c = 0; c < 4; ++c) {
        const bool rounded = radius > 0 && boxes[c].intersects(canvas);
        exact = exact || (rounded && !inside(boxes[c]));
        anyRounded = anyRounded || rounded;
        radii[c] = rounded ? graphene_size_t{float(radius), float(radius)} : graphene_size_t{0, 0};
    }
    const Rect area = exact ? page : shown;
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(float(area.x), float(area.y), float(area.width), float(area.height));
    if (!anyRounded) {
        gtk_snapshot_push_clip(snapshot, &bounds);
        return;
    }
    GskRoundedRect clip;
    if (exact)
        gsk_rounded_rect_init_from_rect(&clip, &bounds, float(radius));
    else
        gsk_rounded_rect_init(&clip, &bounds, &radii[0], &radii[1], &radii[2], &radii[3]);
    gtk_snapshot_push_rounded_clip(snapshot, &clip);
}

// Clips to `page` with corners of `radius`, as far as `canvas` shows it. Under GL by one rounded
// rectangle within the canvas: GL cuts a rounded clip that the canvas's edge crosses through a
// corner by way of an offscreen drawing of the whole page, every frame of a pinch or pan that
// brings a corner across the edge (40-60 ms a frame on a software rasteriser). So there, where the
// edge crosses a corner, that corner of the part shown is the quarter ellipse through the two
// points where the arc meets the edges: the arc's own ends, so the outline stays continuous, and
// within a sixteenth of the radius of the arc between them. Cairo cuts the page's own corners
// exactly, at no such cost (its clips within the canvas held 60 MB more over a long pan and pinch).
void pushPageClip(GtkSnapshot* snapshot, const Rect& page, double radius, const Rect& canvas, bool cairo) {
    if (cairo) return pushExactPageClip(snapshot, page, radius, canvas);
    const Rect shown = page.intersection(canvas);
    radius = std::clamp(radius, 0.0, std::min(page.width, page.height) / 2);
    // In GSK's order: top left, top right, bottom right, bottom left; each corner's outward side.
    constexpr int kOutX[4] = {-1, 1, 1, -1}, kOutY[4] = {-1, -1, 1, 1};
    bool anyRounded = false;
    graphene_size_t radii[4];
    for (int c = 0; c < 4 && !shown.isEmpty(); ++c) {
        // How far the part's edges lie beyond the arc's centre, outward.
        const double centreX = kOutX[c] < 0 ? page.x + radius : page.maxX() - radius;
        const double centreY = kOutY[c] < 0 ? page.y + radius : page.maxY() - radius;
        const double dx = kOutX[c] < 0 ? centreX - shown.x : shown.maxX() - centreX;
        const double dy = kOutY[c] < 0 ? centreY - shown.y : shown.maxY() - centreY;
        const double width = dx - std::sqrt(std::max(0.0, radius * radius - dy * dy));
        const double height = dy - std::sqrt(std::max(0.0, radius * radius - dx * dx));
        const bool rounded = radius > 0 && dx > 0 && dy > 0 && width > 0 && height > 0;
        radii[c] = rounded ? graphene_size_t{float(width), float(height)} : graphene_size_t{0, 0};
        anyRounded = anyRounded || rounded;
    }
    const graphene_rect_t bounds =
        GRAPHENE_RECT_INIT(float(shown.x), float(shown.y), float(shown.width), float(shown.height));
    if (!anyRounded) {
        gtk_snapshot_push_clip(snapshot, &bounds);
        return;
    }
    GskRoundedRect clip;
    gsk_rounded_rect_init(&clip, &bounds, &radii[0], &radii[1], &radii[2], &radii[3]);
    gtk_snapshot_push_rounded_clip(snapshot, &clip);
}

}  // namespace

VelraEditorCanvas::VelraEditorCanvas(VelraEditorModel& editor, Observable<bool>& isExportChoiceVisible)
    : Glib::ObjectBase("VelraEditorCanvas"),
      editor_(editor),
      isExportChoiceVisible_(isExportChoiceVisible) {
    set_focusable(true);
    set_overflow(Gtk::Overflow::HIDDEN);
    cursorRegion_ = Gtk::make_managed<MacCursorRegionView>(*Gtk::make_managed<Gtk::Box>(), Cursor::arrow(), 0);
    cursorRegion_->set_parent(*this);
    zoom_.set(editor.committedZoom.get());
    offsetX_.set(editor.committedOffset.get().width);
    offsetY_.set(editor.committedOffset.get().height);
    bindings_.onChange([this] {
        follow(zoom_, editor_.committedZoom.get());
        moved();
    }, editor.committedZoom);
    bindings_.onChange([this] {
        follow(offsetX_, editor_.committedOffset.get().width);
        follow(offsetY_, editor_.committedOffset.get().height);
        moved();
    }, editor.committedOffset);
    bindings_.onChange([this] { moved(); }, editor.livePanOffset);
    bindings_.onChange(
        [this] {
            scheduleSyncPages();
            queue_allocate();
        },
        isExportChoiceVisible, editor.editorScreenshotMenu);
    bindings_.watch([this] { updateCursor(); }, editor.selectedEditorTool, editor.isCanvasDragging, editor.isEditorMode);
    // Cards are widgets: their text, size and focus follow at the next layout.
    annotations_ = editor.annotationsChanged.connect([this] {
        syncCommentWidgets();
        queue_allocate();
        queue_draw();
    });
    bindings_.onChange(
        [this] {
            syncCommentWidgets();
            queue_allocate();
        },
        editor.focusedEditorCommentID, editor.selectedEditorCommentID, editor.selectedEditorTool,
        editor.editorCommentMenuID);

    drag_ = Gtk::GestureDrag::create();
    drag_->set_button(GDK_BUTTON_PRIMARY);
    drag_->signal_drag_begin().connect([this](double x, double y) { handleDragBegin(x, y); });
    drag_->signal_drag_update().connect([this](double dx, double dy) { handleDragUpdate(dx, dy); });
    drag_->signal_drag_end().connect([this](double dx, double dy) { handleDragEnd(dx, dy); });
    add_controller(drag_);

    click_ = Gtk::GestureClick::create();
    click_->set_button(GDK_BUTTON_PRIMARY);
    click_->signal_released().connect([this](int presses, double x, double y) {
        if (presses == 2) {
            editor_.handleCanvasDoubleTap(zoomInput_->stagePoint({x, y}));
            return;
        }
        if (presses != 1) return;
        if (auto hit = pageAt({x, y}))
            editor_.selectPage(hit->index, editor_.editorItems[std::size_t(hit->index)]);
        else
            editor_.closeEditorMenus();
    });
    add_controller(click_);
    // The click and the drag see the same press: neither claims it from the other.
    drag_->group(click_);

    // Added ahead of the input region: Ctrl+wheel zooms, a plain wheel pans.
    zoomInput_ = std::make_unique<VelraCanvasZoomInput>(*this, editor_, [this] { return stageInset_; });

    // The cursor over a comment's handles and grab strip.
    motion_ = Gtk::EventControllerMotion::create();
    motion_->signal_motion().connect([this](double x, double y) {
        pointer_ = Point{x, y};
        updateCursor();
    });
    motion_->signal_enter().connect([this](double x, double y) {
        pointer_ = Point{x, y};
        updateCursor();
    });
    motion_->signal_leave().connect([this] {
        pointer_.reset();
        updateCursor();
    });
    add_controller(motion_);

    inputRegion_ = std::make_unique<VelraCanvasInputRegion>(*this);
    inputRegion_->pan().onTrackpadPan = [this](Size delta) { editor_.handleTrackpadPan(delta); };
    inputRegion_->pan().onTrackpadPanEnded = [this] { editor_.settleCanvas(true); };
    syncCommentWidgets();
    // Children and controllers go while the widget is disposed: a managed canvas's destructor runs
    // too late for them.
    signal_destroy().connect([this] { release(); });
}

VelraEditorCanvas::~VelraEditorCanvas() { release(); }

void VelraEditorCanvas::release() {
    if (moveTick_) remove_tick_callback(moveTick_);
    moveTick_ = 0;
    annotations_.disconnect();
    bindings_.disconnect();
    inputRegion_.reset();
    zoomInput_.reset();
    for (auto& [id, page] : pages_)
        for (Gtk::Widget* w : {static_cast<Gtk::Widget*>(page.image), page.title, page.buttons})
            if (w && w->get_parent() == this) w->unparent();
    pages_.clear();
    order_.clear();
    syncIdle_.disconnect();
    for (auto& [id, card] : cards_)
        if (card->get_parent() == this) card->unparent();
    cards_.clear();
    removeCommentMenu();
    if (cursorRegion_ && cursorRegion_->get_parent() == this) cursorRegion_->unparent();
    cursorRegion_ = nullptr;
}

double VelraEditorCanvas::shownZoom() const { return drawnScale(zoom_.value()); }

Size VelraEditorCanvas::shownOffset() const {
    return finiteOr(Size{offsetX_.value() + editor_.livePanOffset.get().width,
                         offsetY_.value() + editor_.livePanOffset.get().height},
                    Size{});
}

void VelraEditorCanvas::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                      int& naturalBaseline) const {
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

void VelraEditorCanvas::size_allocate_vfunc(int width, int height, int) {
    const Size size{std::max(width - stageInset_.width, 1.0), std::max(height - stageInset_.height, 1.0)};
    if (!appeared_) {
        appeared_ = true;
        allocated_ = size;
        if (reportsCanvasSize) editor_.handleCanvasAppear(size);
    } else if (size != allocated_) {
        allocated_ = size;
        if (reportsCanvasSize) editor_.handleCanvasSizeChange(size);
    }
    if (inputRegion_)
        inputRegion_->setTrackpadPanEnabled(editor_.isEditorMode.get() && !isExportChoiceVisible_.get());
    if (cursorRegion_) cursorRegion_->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
    layoutPages();
}

std::vector<std::size_t> VelraEditorCanvas::wantedPages() const {
    const Size canvas = allocated_;
    const auto arrangement = editor_.editorArrangement(canvas);
    const double z = shownZoom();
    const Size offset = shownOffset();
    std::vector<std::size_t> wanted;
    for (std::size_t i = 0; i < editor_.editorItems.size() && i < arrangement.count(); ++i) {
        const Size size = arrangement.sizes[i];
        const Point centre{arrangement.centers[i], arrangement.centerYs[i]};
        // A page without an area (a picture of no size) has nothing to draw and no scale to show.
        if (!isDrawable({centre.x, centre.y, size.width, size.height})) continue;
        if (int(i) != std::clamp(editor_.editorAnchorIndex, 0, int(arrangement.count()) - 1) &&
            !editor_.isPageNearViewport(size, centre, canvas) &&
            // Mid-animation the pages drawn are those near where the zoom and pan are now.
            !editor_.isPageNearViewport(size, centre, canvas, z, offset))
            continue;
        wanted.push_back(i);
    }
    return wanted;
}

void VelraEditorCanvas::scheduleSyncPages() {
    // Before the next frame's layout (above the frame clock's priority), never inside one: a child
    // joining or leaving mid-allocation marks the canvas and everything above it for layout again,
    // and the frame is drawn without one (the stage was left out of it, with a warning).
    if (syncIdle_.connected()) return;
    syncIdle_ = Glib::signal_idle().connect(
        [this] {
            syncPages();
            return false;
        },
        G_PRIORITY_HIGH_IDLE);
}

void VelraEditorCanvas::syncPages() {
    if (!allocated_.width || !allocated_.height) return;
    std::unordered_set<Uuid> wanted;
    bool changed = false;
    for (std::size_t i : wantedPages()) {
        const Uuid& id = editor_.editorItems[i].id;
        wanted.insert(id);
        Page& page = pages_[id];
        if (page.image) continue;
        page.image = Gtk::make_managed<VelraCanvasLayerImageView>();
        page.image->set_parent(*this);
        page.raster = std::make_unique<VelraPictureRaster>(*this);
        makePageChrome(page, id);
        changed = true;
    }
    for (auto it = pages_.begin(); it != pages_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        for (Gtk::Widget* w : {static_cast<Gtk::Widget*>(it->second.image), it->second.title, it->second.buttons})
            if (w && w->get_parent() == this) w->unparent();
        const Uuid gone = it->first;
        std::erase_if(order_, [&](const auto& entry) { return entry.second == gone; });
        it = pages_.erase(it);
        changed = true;
    }
    if (changed) queue_allocate();
}

bool VelraEditorCanvas::gestureUnderWay() const {
    return editor_.isMagnifying.get() || editor_.isCanvasDragging.get() || editor_.livePanOffset.get() != Size{} ||
           (dragState_ && dragState_->panning) || (inputRegion_ && inputRegion_->pan().isPanning());
}

void VelraEditorCanvas::moved() {
    if (auto clock = get_frame_clock()) lastMoved_ = clock->get_frame_time();
    // Following first: a move under way holds finer drawings back from its first step.
    if (!moveTick_) moveTick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
        const gint64 now = clock->get_frame_time();
        if (shownView() != placed_) {
            placePages();
            scheduleSyncPages();
            queue_draw();
            lastMoved_ = now;
        }
        // A gesture held still for a moment counts as resting: what the pointer meets is where it shows.
        constexpr gint64 kHeldStill = 250'000;
        const bool animating = zoom_.isAnimating() || offsetX_.isAnimating() || offsetY_.isAnimating();
        if (animating || (gestureUnderWay() && now - lastMoved_ < kHeldStill)) return true;
        if (laidOut_ != placed_) queue_allocate();
        moveTick_ = 0;
        if (heldFinerDrawings_) {
            heldFinerDrawings_ = false;
            placePages();
            queue_draw();
        }
        return false;
    });
    if (shownView() != placed_) {
        placePages();
        scheduleSyncPages();
        queue_draw();
    }
}

bool VelraEditorCanvas::holdsFinerDrawings() const {
    return moveTick_ && (editor_.isMagnifying.get() || zoom_.isAnimating());
}

void VelraEditorCanvas::placePages() {
    placed_ = shownView();
    const Size canvas = allocated_;
    if (!canvas.width || !canvas.height) return;
    const auto arrangement = editor_.editorArrangement(canvas);
    const double z = placed_.zoom;
    const Size offset = placed_.offset;
    const Rect shown = widgetBounds();
    for (const auto& [i, id] : order_) {
        const std::size_t index = std::size_t(i);
        if (index >= arrangement.count() || index >= editor_.editorItems.size()) continue;
        const auto& item = editor_.editorItems[index];
        auto found = pages_.find(id);
        if (item.id != id || found == pages_.end() || !found->second.image) continue;
        Page& page = found->second;
        const Size size = arrangement.sizes[index];
        const Point centre{arrangement.centers[index], arrangement.centerYs[index]};
        page.size = size;
        // The stage is centred in the widget: its centre is the widget's.
        page.frame = {get_width() / 2.0 + offset.width + z * (centre.x - size.width / 2),
                      get_height() / 2.0 + offset.height + z * (centre.y - size.height / 2), size.width * z,
                      size.height * z};
        // A page built but out of sight keeps to the level of the fitted page: at a high zoom the
        // level of a large screenshot is tens of megabytes.
        double levelZoom = page.frame.intersects(shown) ? editor_.committedZoom.get()
                                                        : std::min(editor_.committedZoom.get(), 1.0);
        if (page.levelZoom > 0 && levelZoom > page.levelZoom && holdsFinerDrawings()) {
            const int scale = levelDisplayScale(*page.image);
            const int longSide = std::max(item.image.pixelWidth(), item.image.pixelHeight());
            using Cache = VelraCanvasImageLevelCache;
            if (Cache::levelPixelSize(scale, size, levelZoom, longSide) <=
                2 * Cache::levelPixelSize(scale, size, page.levelZoom, longSide)) {
                levelZoom = page.levelZoom;
                heldFinerDrawings_ = true;
            }
        }
        page.levelZoom = levelZoom;
        page.image->updateImage(item.id.toString(), item.image, size, levelZoom);
        // The widget in the picture's own points: its tiles beyond are neither drawn nor uploaded.
        const int w = std::max(1, int(std::lround(size.width)));
        const double toPage = w / page.frame.width;
        page.image->setVisibleArea(Rect{-page.frame.x * toPage, -page.frame.y * toPage, shown.width * toPage,
                                        shown.height * toPage});
    }
    pagesPlaced.emit();
}

VelraEditorCanvas::Placement VelraEditorCanvas::imagePlacement(const Page& page) const {
    const int w = std::max(1, int(std::lround(page.size.width))), h = std::max(1, int(std::lround(page.size.height)));
    return {page.frame.x, page.frame.y, drawnScale(page.frame.width / w), drawnScale(page.frame.height / h)};
}

void VelraEditorCanvas::snapshotPlaced(Gtk::Widget& child, const Placement& allocated, const Placement& wanted,
                                       const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (allocated == wanted) {
        snapshot_child(child, snapshot);
        return;
    }
    // The allocation's drawing moved and scaled onto where the child belongs now.
    const double kx = wanted.sx / allocated.sx, ky = wanted.sy / allocated.sy;
    const graphene_point_t by = GRAPHENE_POINT_INIT(float(wanted.x - kx * allocated.x), float(wanted.y - ky * allocated.y));
    if (!std::isfinite(by.x) || !std::isfinite(by.y) || !std::isfinite(kx) || !std::isfinite(ky)) return;
    gtk_snapshot_save(snapshot->gobj());
    gtk_snapshot_translate(snapshot->gobj(), &by);
    gtk_snapshot_scale(snapshot->gobj(), float(drawnScale(kx)), float(drawnScale(ky)));
    snapshot_child(child, snapshot);
    gtk_snapshot_restore(snapshot->gobj());
}

void VelraEditorCanvas::layoutPages() {
    std::unordered_set<Uuid> built, shownCards;
    order_.clear();
    bool pagesDiffer = false;
    for (std::size_t i : wantedPages()) {
        const auto& item = editor_.editorItems[i];
        // A page without its widgets yet joins at the next frame, well before it comes into view
        // (pages are built a margin beyond it).
        auto found = pages_.find(item.id);
        if (found == pages_.end() || !found->second.image) {
            pagesDiffer = true;
            continue;
        }
        order_.push_back({int(i), item.id});
    }
    placePages();
    laidOut_ = placed_;
    for (const auto& [i, id] : order_) {
        const auto& item = editor_.editorItems[std::size_t(i)];
        Page& page = pages_.at(id);
        for (Gtk::Widget* w : {static_cast<Gtk::Widget*>(page.image), page.title, page.buttons}) w->set_child_visible(true);
        const int w = std::max(1, int(std::lround(page.size.width))), h = std::max(1, int(std::lround(page.size.height)));
        page.imageAt = imagePlacement(page);
        const graphene_point_t origin = GRAPHENE_POINT_INIT(float(page.imageAt.x), float(page.imageAt.y));
        GskTransform* transform = gsk_transform_translate(nullptr, &origin);
        transform = gsk_transform_scale(transform, float(page.imageAt.sx), float(page.imageAt.sy));
        gtk_widget_allocate(GTK_WIDGET(page.image->gobj()), w, h, -1, transform);  // takes the transform

        // The title and the buttons keep their size and stand 32 points above the page on screen.
        const std::string title = editor_.pageTitleText(item, i);
        if (page.titleText->get_text().raw() != title) page.titleText->set_text(title);
        const auto menu = editor_.editorScreenshotMenu.get();
        const VelraEditorScreenshotMenuKind kinds[] = {VelraEditorScreenshotMenuKind::exportMenu,
                                                       VelraEditorScreenshotMenuKind::duplicate};
        for (int b = 0; b < 2; ++b)
            page.buttonIcons[std::size_t(b)]->setForeground(
                colorFromHex(menu == VelraEditorScreenshotMenuSelection{item.id, kinds[b]} ? "434343" : "9B9B9B"));
        int minimum = 0, natural = 0, ignored = 0;
        page.title->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
        allocateAt(*page.title, {page.frame.x, page.frame.y - kChromeRise, double(natural), kChromeHeight});
        page.titleAt = {page.frame.x, page.frame.y - kChromeRise};
        page.buttons->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
        allocateAt(*page.buttons,
                   {page.frame.maxX() - natural, page.frame.y - kChromeRise, double(natural), kChromeHeight});
        page.buttonsAt = {page.frame.maxX() - natural, page.frame.y - kChromeRise};
        layoutComments(page, id, shownCards);
        built.insert(id);
    }
    // Cards of pages not built stay out of sight and out of reach.
    for (auto& [id, card] : cards_)
        if (!shownCards.count(id)) allocateAt(*card, {-1e5, -1e5, kCommentCardWidth, 68});
    if (commentMenu_ && !shownCards.count(commentMenuFor_)) allocateAt(*commentMenu_, {-1e5, -1e5, 255, 170});
    laidOutCards_ = std::move(shownCards);
    std::erase_if(cardsAt_, [&](const auto& entry) { return !laidOutCards_.count(entry.first); });
    for (auto it = pages_.begin(); it != pages_.end();) {
        if (built.count(it->first)) {
            ++it;
            continue;
        }
        // Hidden now, let go before the next frame.
        for (Gtk::Widget* w : {static_cast<Gtk::Widget*>(it->second.image), it->second.title, it->second.buttons})
            if (w) w->set_child_visible(false);
        pagesDiffer = true;
        ++it;
    }
    if (pagesDiffer) scheduleSyncPages();
}

void VelraEditorCanvas::makePageChrome(Page& page, const Uuid& pageID) {
    auto* title = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    title->append(*chromeIcon("recent-screenshots-icon", "photo"));
    page.titleText = makeTextLabel("", {.size = 12, .weight = PANGO_WEIGHT_MEDIUM, .colour = colorFromHex("9B9B9B")});
    page.titleText->set_valign(Gtk::Align::CENTER);
    title->append(*page.titleText);
    title->set_can_target(false);
    title->set_parent(*this);
    page.title = title;

    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    struct Spec {
        const char* asset;
        const char* symbol;
        const char* help;
        VelraEditorScreenshotMenuKind kind;
    } specs[] = {{"editor-export-icon", "arrow.down.to.line.circle", "Export this screenshot",
                  VelraEditorScreenshotMenuKind::exportMenu},
                 {"editor-screenshot-add-icon", "plus", "Duplicate this screenshot", VelraEditorScreenshotMenuKind::duplicate}};
    for (std::size_t b = 0; b < 2; ++b) {
        auto* icon = chromeIcon(specs[b].asset, specs[b].symbol);
        page.buttonIcons[b] = icon;
        const auto kind = specs[b].kind;
        auto styled = makeStyledButton(*icon, std::nullopt, [this, pageID, kind] {
            if (auto index = editor_.editorIndexOf(pageID))
                editor_.toggleScreenshotMenu(editor_.editorItems[std::size_t(*index)], kind);
        }, {});
        styled.button->set_tooltip_text(specs[b].help);
        buttons->append(*styled.region);
    }
    auto hover = Gtk::EventControllerMotion::create();
    hover->signal_enter().connect([this](double, double) { editor_.setScreenshotMenuHovered(true); });
    hover->signal_leave().connect([this] { editor_.setScreenshotMenuHovered(false); });
    buttons->add_controller(hover);
    buttons->set_parent(*this);
    page.buttons = buttons;
}

std::vector<const VelraEditorComment*> VelraEditorCanvas::commentsInOrder(const Uuid& pageID) const {
    auto comments = editor_.commentsOfPage(pageID);
    const auto selected = editor_.selectedEditorCommentID.get();
    std::stable_partition(comments.begin(), comments.end(),
                          [&](const VelraEditorComment* c) { return !selected || c->id != *selected; });
    return comments;
}

VelraEditorCanvas::Placement VelraEditorCanvas::cardPlacement(const Page& page, const VelraEditorComment& comment) const {
    // Laid out at its size on screen at the committed zoom, scaled while the zoom animates.
    const double z = page.frame.width / page.size.width;
    const double s = commentScale(editor_.committedZoom.get());
    const Rect frame = commentCardFrame(comment, page.size, s);
    const double scale = drawnScale(z * s);
    const double shown = std::abs(scale - 1) > 1e-4 ? scale : 1;
    return {page.frame.x + z * frame.x, page.frame.y + z * frame.y, shown, shown};
}

VelraEditorCanvas::Placement VelraEditorCanvas::menuPlacement(const Page& page, const VelraEditorComment& comment) const {
    // Beside the card, top-aligned, on its right unless that leaves the page.
    const double z = page.frame.width / page.size.width;
    const double s = commentScale(editor_.committedZoom.get());
    const Rect frame = commentCardFrame(comment, page.size, s);
    const double w = VelraCommentOptionsMenu::kWidth * s;
    const double mx = frame.maxX() + 6 * s + w <= page.size.width ? frame.maxX() + 6 * s : frame.minX() - 6 * s - w;
    const double scale = drawnScale(z * s);
    const double shown = std::abs(scale - 1) > 1e-4 ? scale : 1;
    return {page.frame.x + z * mx, page.frame.y + z * frame.y, shown, shown};
}

void VelraEditorCanvas::layoutComments(const Page& page, const Uuid& pageID, std::unordered_set<Uuid>& shown) {
    if (page.size.isEmpty() || page.frame.isEmpty()) return;
    for (const VelraEditorComment* comment : editor_.commentsOfPage(pageID)) {
        VelraCommentCardView* card = commentCard(comment->id);
        if (!card) continue;  // made at the next sync
        card->update(*comment, page.size);
        const Placement at = cardPlacement(page, *comment);
        const int height = std::max(0, int(std::lround(card->cardHeight())));
        // Allocated at every layout, never measured: GTK itself skips a card whose place is the
        // same and within which nothing asked for a layout, so typing in one card leaves the
        // others alone, while a card whose title or size changed is laid out again (one left out
        // would not be drawn at all).
        gtk_widget_allocate(GTK_WIDGET(card->gobj()), int(kCommentCardWidth), height, -1,
                            placedTransform({at.x, at.y}, at.sx));
        cardsAt_[comment->id] = at;
        shown.insert(comment->id);

        if (!commentMenu_ || commentMenuFor_ != comment->id) continue;
        commentMenu_->refresh();
        menuAt_ = menuPlacement(page, *comment);
        gtk_widget_allocate(GTK_WIDGET(commentMenu_->gobj()), int(VelraCommentOptionsMenu::kWidth),
                            int(VelraCommentOptionsMenu::kHeight), -1, placedTransform({menuAt_.x, menuAt_.y}, menuAt_.sx));
    }
}

void VelraEditorCanvas::syncCommentWidgets() {
    // Made and removed here, never while the canvas lays out: a child joining mid-allocation leaves
    // the canvas without one for the frame.
    std::unordered_set<Uuid> live;
    auto keep = [&](const VelraEditorComment& comment) {
        live.insert(comment.id);
        if (cards_.count(comment.id)) return;
        auto* card = Gtk::make_managed<VelraCommentCardView>(editor_, comment.id);
        card->set_parent(*this);
        cards_[comment.id] = card;
    };
    for (const auto& comment : editor_.editorComments) keep(comment);
    if (editor_.activeEditorComment) keep(*editor_.activeEditorComment);
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (live.count(it->first)) {
            ++it;
            continue;
        }
        it->second->unparent();
        commentPictures_.erase(it->first);
        it = cards_.erase(it);
    }

    const auto menuFor = editor_.editorCommentMenuID.get();
    const VelraEditorComment* menuComment = menuFor ? editor_.editorComment(*menuFor) : nullptr;
    if (commentMenu_ && (!menuComment || commentMenuFor_ != menuComment->id)) removeCommentMenu();
    if (menuComment && !commentMenu_) {
        const Uuid id = menuComment->id;
        commentMenu_ = Gtk::make_managed<VelraCommentOptionsMenu>(menuComment->number, editor_.commentTitleBinding(id),
                                                                  editor_.commentThemeBinding(id),
                                                                  [this, id] { editor_.deleteComment(id); });
        commentMenu_->onHoverChanged = [this](bool hovered) { editor_.isEditorCommentMenuHovered = hovered; };
        commentMenu_->onDismiss = [this] {
            editor_.isEditorCommentMenuHovered = false;
            editor_.closeCommentMenu();
        };
        commentMenu_->set_parent(*this);
        commentMenuFor_ = id;
    }
}

void VelraEditorCanvas::removeCommentMenu() {
    if (!commentMenu_) return;
    if (commentMenu_->get_parent() == this) commentMenu_->unparent();
    commentMenu_ = nullptr;
}

VelraCommentCardView* VelraEditorCanvas::commentCard(const Uuid& commentID) const {
    auto found = cards_.find(commentID);
    return found == cards_.end() ? nullptr : found->second;
}

std::optional<VelraEditorCanvas::CommentGrab> VelraEditorCanvas::commentGrabAt(Point p) const {
    if (!editor_.isEditorMode.get()) return std::nullopt;
    const double s = commentScale(editor_.committedZoom.get());
    const bool handles = editor_.selectedEditorTool.get() == VelraEditorTool::comment;
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
        const Page& page = pages_.at(it->second);
        if (page.size.isEmpty() || page.frame.isEmpty()) continue;
        const double z = page.frame.width / page.size.width;
        const Point q{(p.x - page.frame.x) / z, (p.y - page.frame.y) / z};
        auto comments = commentsInOrder(it->second);
        for (auto c = comments.rbegin(); c != comments.rend(); ++c) {
            const VelraEditorComment& comment = **c;
            const Rect m = commentMarkerRect(comment.normalisedRect, page.size);
            const CommentConnector connector = commentConnector(m, commentCardFrame(comment, page.size, s), s);
            if (connector.isShown() && connector.grabStrip(s).contains(q))
                return CommentGrab{comment.id, std::nullopt, page.size};
            if (!handles) continue;
            // Corners lie above the edges they overlap.
            for (bool corners : {true, false})
                for (auto handle : kAllCommentResizeHandles)
                    if (isCornerHandle(handle) == corners && commentResizeHandleFrame(handle, m, s).contains(q))
                        return CommentGrab{comment.id, handle, page.size};
        }
    }
    return std::nullopt;
}

void VelraEditorCanvas::drawComments(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const Page& page,
                                     const Uuid& pageID) {
    if (page.size.isEmpty() || page.frame.isEmpty()) return;
    const Rect f = page.frame;
    const double z = f.width / page.size.width;
    const double s = commentScale(editor_.committedZoom.get());
    const Rect canvasBounds{0, 0, double(get_width()), double(get_height())};
    const auto selected = editor_.selectedEditorCommentID.get();
    const bool handles = editor_.selectedEditorTool.get() == VelraEditorTool::comment;
    const double screenPixels = drawnScale(z * get_scale_factor());
    for (const VelraEditorComment* comment : commentsInOrder(pageID)) {
        const Rect b = commentDrawingBounds(*comment, page.size, s);
        // A comment as large as its page at a high zoom would be a picture of hundreds of
        // megabytes: its long side is held to what the finished strokes are drawn at, at most.
        const double pixels =
            std::min(screenPixels, kMaxStrokesPixels / std::max({b.width, b.height, 1.0}));
        const Rect onScreen{f.x + z * b.x, f.y + z * b.y, z * b.width, z * b.height};
        if (onScreen.intersects(canvasBounds)) {
            // Drawn once into a picture and shown from it until the comment, its page's size or
            // the zoom change: typing in one card leaves the others' drawings alone.
            const bool knobs = handles && selected == comment->id;
            const std::string key = std::to_string(b.x) + ',' + std::to_string(b.y) + ',' + std::to_string(b.width) +
                                    ',' + std::to_string(b.height) + ',' + std::to_string(pixels) + ',' +
                                    std::to_string(int(comment->theme)) + ',' + std::to_string(knobs) + ',' +
                                    std::to_string(comment->normalisedCardYOffset);
            CommentPicture& picture = commentPictures_[comment->id];
            if (picture.key != key || !picture.texture) {
                const int w = std::max(1, int(std::ceil(b.width * pixels))), h = std::max(1, int(std::ceil(b.height * pixels)));
                auto bytes = std::make_shared<std::vector<std::uint32_t>>(std::size_t(w) * std::size_t(h), 0);
                cairo_surface_t* surface = cairo_image_surface_create_for_data(
                    reinterpret_cast<unsigned char*>(bytes->data()), CAIRO_FORMAT_ARGB32, w, h, w * 4);
                cairo_t* cr = cairo_create(surface);
                cairo_scale(cr, pixels, pixels);
                cairo_translate(cr, -b.x, -b.y);
                drawComment(cr, *comment, page.size, s, false);
                // Knobs show on the selected comment only; the others' handles still take drags.
                if (knobs) drawCommentHandles(cr, *comment, page.size, s);
                cairo_destroy(cr);
                cairo_surface_destroy(surface);
                auto glibBytes = Glib::Bytes::create(bytes->data(), bytes->size() * 4);
                picture.texture = Gdk::MemoryTexture::create(w, h, Gdk::MemoryTexture::Format::B8G8R8A8_PREMULTIPLIED,
                                                             glibBytes, gsize(w) * 4);
                picture.key = key;
            }
            const graphene_rect_t bounds =
                GRAPHENE_RECT_INIT(float(onScreen.x), float(onScreen.y), float(onScreen.width), float(onScreen.height));
            gtk_snapshot_append_texture(snapshot->gobj(), picture.texture->gobj(), &bounds);
        }
        if (auto* card = commentCard(comment->id); card && laidOutCards_.count(comment->id)) {
            auto at = cardsAt_.find(comment->id);
            if (at == cardsAt_.end())
                snapshot_child(*card, snapshot);
            else
                snapshotPlaced(*card, at->second, cardPlacement(page, *comment), snapshot);
        }
        if (commentMenu_ && commentMenuFor_ == comment->id && laidOutCards_.count(comment->id))
            menuNow_ = menuPlacement(page, *comment);
    }
}

void VelraEditorCanvas::allocateAt(Gtk::Widget& child, const Rect& frame) {
    const int w = std::isfinite(frame.width) ? std::max(0, int(std::ceil(frame.width))) : 0;
    const int h = std::isfinite(frame.height) ? std::max(0, int(frame.height)) : 0;
    gtk_widget_allocate(child.gobj(), w, h, -1, placedTransform(frame.origin()));
}

std::vector<Uuid> VelraEditorCanvas::builtPages() const {
    std::vector<Uuid> ids;
    for (const auto& [index, id] : order_) ids.push_back(id);
    return ids;
}

std::optional<VelraEditorCanvas::PageHit> VelraEditorCanvas::pageAt(Point p) const {
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
        const Page& page = pages_.at(it->second);
        if (!page.frame.contains(p) || page.frame.isEmpty()) continue;
        const double z = page.frame.width / page.size.width;
        return PageHit{it->first, {(p.x - page.frame.x) / z, (p.y - page.frame.y) / z}, page.size};
    }
    return std::nullopt;
}

VelraEditorStrokeList VelraEditorCanvas::finishedStrokes(const Uuid& pageID) const {
    VelraEditorStrokeList finished;
    for (const auto& s : editor_.editorStrokes)
        if (s->itemID == pageID) finished.push_back(s);
    return finished;
}

double VelraEditorCanvas::strokesScaleFor(const Page& page) const {
    return std::min(get_scale_factor() * strokesLevelZoom(editor_.committedZoom.get()),
                    kMaxStrokesPixels / std::max({page.size.width, page.size.height, 1.0}));
}

namespace {

std::vector<const VelraEditorStroke*> pointersOf(const VelraEditorStrokeList& strokes) {
    std::vector<const VelraEditorStroke*> out;
    for (const auto& s : strokes) out.push_back(s.get());
    return out;
}

bool hasBlurStroke(const std::vector<const VelraEditorStroke*>& strokes) {
    return std::any_of(strokes.begin(), strokes.end(),
                       [](const VelraEditorStroke* s) { return s->kind == VelraEditorStrokeKind::blur; });
}

}  // namespace

void VelraEditorCanvas::requestStrokesTexture(Page& page, const Uuid& pageID) {
    VelraEditorStrokeList finished = finishedStrokes(pageID);
    double scale = strokesScaleFor(page);
    if (page.requestedScale > 0 && scale > page.requestedScale && scale <= 2 * page.requestedScale &&
        finished == page.requestedStrokes && holdsFinerDrawings()) {
        scale = page.requestedScale;
        heldFinerDrawings_ = true;
    }
    if (finished.empty() || page.size.isEmpty()) {
        if (page.requestedStrokes.empty() && !page.strokes) return;
        page.requestedStrokes.clear();
        page.drawnStrokes.clear();
        page.strokes.reset();
        page.previousStrokes.reset();
        page.shownSerial = ++page.requestSerial;  // answers still on their way are stale
        page.latestRequest->store(page.requestSerial);
        return;
    }
    if (finished == page.requestedStrokes && scale == page.requestedScale) return;
    page.requestedStrokes = finished;
    page.requestedScale = scale;
    // Drawn on a worker: at a high zoom the texture holds millions of pixels. Until it comes, the
    // old one is drawn scaled, or for other strokes the strokes themselves.
    const std::uint64_t serial = ++page.requestSerial;
    page.latestRequest->store(serial);
    struct Drawn {
        std::shared_ptr<TiledTexture> strokes;
        ImageRef blurred;
    };
    ImageRef blurred = page.blurredScale == scale ? page.blurred : nullptr;
    // One drawing at a time for every canvas, the rasteriser and the level decodes keeping the
    // other cores.
    static auto* queue = new SerialWorkQueue;  // kept for the life of the process
    queue->run(
        [finished, size = page.size, scale, picture = page.image->shownImage(), blurred, serial,
         latest = page.latestRequest]() mutable {
            yieldToTheMainThread();
            if (latest->load() != serial) return Drawn{};
            const auto strokes = pointersOf(finished);
            if (hasBlurStroke(strokes) && !blurred && picture) blurred = blurredPageImage(*picture, size, scale);
            const int w = std::max(1, int(std::ceil(size.width * scale))), h = std::max(1, int(std::ceil(size.height * scale)));
            const double sx = double(w) / size.width, sy = double(h) / size.height;
            // Band by band: the page at a high zoom is tens of megabytes, mostly clear.
            auto tiles = std::make_shared<TiledTexture>(w, h, [&](std::uint32_t* band, int top, int rows) {
                cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(band),
                                                                               CAIRO_FORMAT_ARGB32, w, rows, w * 4);
                cairo_t* cr = cairo_create(surface);
                cairo_translate(cr, 0, -top);
                cairo_scale(cr, sx, sy);
                drawPageStrokes(cr, {size, scale, picture, strokes, blurred, Rect{0, top / sy, size.width, rows / sy}, {}, {}});
                cairo_destroy(cr);
                cairo_surface_destroy(surface);
            });
            return Drawn{std::move(tiles), blurred};
        },
        [this, alive = lifetime_.token(), pageID, serial, finished, scale](Drawn drawn) {
            if (!alive) return;
            auto found = pages_.find(pageID);
            if (!drawn.strokes || found == pages_.end() || serial <= found->second.shownSerial) return;
            Page& page = found->second;
            page.shownSerial = serial;
            if (drawn.blurred) {
                page.blurred = drawn.blurred;
                page.blurredScale = scale;
            }
            const Rect visible = widgetBounds();
            if (page.drawnStrokes != finished || drawsWithCairo(gobj()))
                page.previousStrokes.reset();  // other strokes never stand in; cairo waits for no upload
            else if (page.strokes && (!page.previousStrokes || page.strokes->hasDrawn(page.frame, visible)))
                page.previousStrokes = std::move(page.strokes);
            page.strokes = std::make_unique<TiledTexture>(std::move(*drawn.strokes));
            page.drawnStrokes = finished;
            page.strokesScale = scale;
            queue_draw();
        });
}

void VelraEditorCanvas::drawStrokesDirectly(const Glib::RefPtr<Gtk::Snapshot>& snapshot, Page& page, const Uuid&,
                                            const std::vector<const VelraEditorStroke*>& strokes) {
    // Only the part of the page on screen: at a high zoom the page is many screens large.
    const Rect f = page.frame;
    const Rect onScreen = f.intersection(widgetBounds());
    if (onScreen.isEmpty() || strokes.empty()) return;
    const double z = f.width / page.size.width;
    const double scale = page.requestedScale > 0 ? page.requestedScale : strokesScaleFor(page);
    if (hasBlurStroke(strokes) && page.blurredScale != scale && page.image->shownImage()) {
        page.blurred = blurredPageImage(*page.image->shownImage(), page.size, scale);
        page.blurredScale = scale;
    }
    const graphene_rect_t bounds =
        GRAPHENE_RECT_INIT(float(onScreen.x), float(onScreen.y), float(onScreen.width), float(onScreen.height));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &bounds);
    cairo_translate(cr, f.x, f.y);
    cairo_scale(cr, z, z);
    const Rect area{(onScreen.x - f.x) / z, (onScreen.y - f.y) / z, onScreen.width / z, onScreen.height / z};
    drawPageStrokes(cr, {page.size, scale, page.image->shownImage(), strokes, page.blurred, area, {}, {}});
    cairo_destroy(cr);
}

void VelraEditorCanvas::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    warmTileDrawing(gobj(), snapshot->gobj(), get_width(), get_height());
    menuNow_ = menuAt_;
    const double z = placed_.zoom;
    for (const auto& [index, id] : order_) {
        Page& page = pages_.at(id);
        const auto& item = editor_.editorItems[std::size_t(index)];
        const Rect f = page.frame;
        if (!isDrawable(f)) continue;
        const graphene_rect_t bounds = GRAPHENE_RECT_INIT(float(f.x), float(f.y), float(f.width), float(f.height));
        const Rect canvasBounds = widgetBounds();
        // The page's rounded outline cut to the canvas, square where a corner lies wholly outside
        // it (cairo clips to a curve through a mask of the whole area, every frame).
        const double corner = kPageCornerRadius * z;
        pushPageClip(snapshot->gobj(), f, corner, canvasBounds, drawsWithCairo(gobj()));
        // A page about the canvas's size is drawn from its bitmap of the shown size (scaling a level
        // every frame costs a renderer most). A larger one, zoomed in: under cairo from a bitmap of
        // the part on screen, the level standing in where that part does not reach yet; under GL
        // from the level's tiles on screen.
        const bool aboutCanvasSize = f.width <= 1.5 * get_width() && f.height <= 1.5 * get_height();
        const std::string picture = VelraPictureRaster::pictureOf(page.image->requestKey());
        if (aboutCanvasSize) {
            if (page.raster->draw(snapshot->gobj(), picture, page.image->shownImage(), f, corner))
                page.image->letGoOfUploads();
            else
                snapshotPlaced(*page.image, page.imageAt, imagePlacement(page), snapshot);
        } else if (!drawsWithCairo(gobj())) {
            // A level's tiles not uploaded yet wait for the frame's upload budget, the bitmap of about
            // the canvas's size standing in for them, rather than all upload in one frame (28 MB,
            // 50 ms on a software rasteriser, as the page grows past that size).
            page.image->setStandIn(page.raster->uploadedBitmap(picture));
            snapshotPlaced(*page.image, page.imageAt, imagePlacement(page), snapshot);
        } else if (!page.raster->draw(snapshot->gobj(), picture, page.image->shownImage(), f, corner, 1, canvasBounds)) {
            snapshotPlaced(*page.image, page.imageAt, imagePlacement(page), snapshot);
        } else {
            const Rect needed = f.intersection(canvasBounds), have = page.raster->covered();
            if (!needed.isEmpty()) {
                // The strips of the page on screen beside the part: above, below, left, right.
                const Rect inner = have.intersection(needed);
                const Rect strips[] = {
                    {needed.x, needed.y, needed.width, (inner.isEmpty() ? needed.maxY() : inner.y) - needed.y},
                    {needed.x, inner.isEmpty() ? needed.maxY() : inner.maxY(), needed.width,
                     needed.maxY() - (inner.isEmpty() ? needed.maxY() : inner.maxY())},
                    {needed.x, inner.y, inner.x - needed.x, inner.height},
                    {inner.maxX(), inner.y, needed.maxX() - inner.maxX(), inner.height}};
                for (const Rect& strip : strips) {
                    if (strip.width <= 0 || strip.height <= 0 || (inner.isEmpty() && &strip != &strips[0])) continue;
                    const graphene_rect_t area = GRAPHENE_RECT_INIT(float(strip.x), float(strip.y), float(strip.width),
                                                                     float(strip.height));
                    gtk_snapshot_push_clip(snapshot->gobj(), &area);
                    snapshotPlaced(*page.image, page.imageAt, imagePlacement(page), snapshot);
                    gtk_snapshot_pop(snapshot->gobj());
                }
            }
        }

        const auto& active = editor_.activeEditorStroke;
        const bool activeHere = active && active->itemID == item.id && !active->normalisedPoints.empty();
        const bool activeBlur = activeHere && active->kind == VelraEditorStrokeKind::blur;
        requestStrokesTexture(page, id);
        // Page points to a cairo node over the part of `box` on screen.
        auto drawInBox = [&](const Rect& box, const std::function<void(cairo_t*)>& draw) {
            const Rect onScreen =
                Rect{f.x + box.x * z, f.y + box.y * z, box.width * z, box.height * z}.intersection(f).intersection(canvasBounds);
            if (onScreen.isEmpty()) return;
            const graphene_rect_t nodeBounds =
                GRAPHENE_RECT_INIT(float(onScreen.x), float(onScreen.y), float(onScreen.width), float(onScreen.height));
            cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &nodeBounds);
            cairo_translate(cr, f.x, f.y);
            cairo_scale(cr, z, z);
            draw(cr);
            cairo_destroy(cr);
        };
        if (activeBlur) {
            // A blur stroke under way lies beneath the finished strokes: its band, made again only
            // around what it gained since the last frame.
            const double scale = strokesScaleFor(page);
            if (page.blurredScale != scale && page.image->shownImage()) {
                page.blurred = blurredPageImage(*page.image->shownImage(), page.size, scale);
                page.blurredScale = scale;
            }
            if (!page.activeBand) page.activeBand = std::make_shared<IncrementalBlurBand>();
            page.activeBand->update(*active, page.size, scale, page.blurredScale == scale ? page.blurred : nullptr);
            drawInBox(page.activeBand->bounds(), [&](cairo_t* cr) { page.activeBand->draw(cr); });
        } else {
            page.activeBand.reset();
        }
        if (page.drawnStrokes != page.requestedStrokes) {
            drawStrokesDirectly(snapshot, page, id, pointersOf(page.requestedStrokes));
        } else if (page.strokes) {
            if (!page.strokes->draw(*this, snapshot->gobj(), f, canvasBounds, page.previousStrokes.get()))
                drawAgainNextFrame(*this, redrawTick_);
            else if (page.previousStrokes && page.previousStrokes->pixelWidth() > page.strokes->pixelWidth())
                page.previousStrokes.reset();
        }
        if (activeHere && !activeBlur) {
            // Only the segments added since the last frame are drawn, into the stroke's coverage;
            // the coverage is composited within the stroke's own box.
            if (!page.activeMask) page.activeMask = std::make_shared<IncrementalStrokeMask>();
            page.activeMask->update(*active, page.size, strokesScaleFor(page));
            drawInBox(page.activeMask->bounds(), [&](cairo_t* cr) { page.activeMask->draw(cr, *active); });
        } else {
            page.activeMask.reset();
        }
        gtk_snapshot_pop(snapshot->gobj());

        // The border: white at 0.16, 0.75 page points wide, inside the page's edge. A border node,
        // not cairo: a cairo node is a surface of the whole page at screen size, uploaded each frame.
        const float width = float(0.75 * z);
        GskRoundedRect outline;
        gsk_rounded_rect_init_from_rect(&outline, &bounds, float(kPageCornerRadius * z + 0.375 * z));
        const float widths[4] = {width, width, width, width};
        const GdkRGBA white{1, 1, 1, 0.16f};
        const GdkRGBA colours[4] = {white, white, white, white};
        gtk_snapshot_append_border(snapshot->gobj(), &outline, widths, colours);
    }
    // Comments over every page: a card may reach over its neighbour.
    for (const auto& [index, id] : order_) drawComments(snapshot, pages_.at(id), id);
    if (commentMenu_ && laidOutCards_.count(commentMenuFor_)) snapshotPlaced(*commentMenu_, menuAt_, menuNow_, snapshot);
    // Titles and buttons above every page; the page whose menu is open last, over its neighbours.
    const auto menu = editor_.editorScreenshotMenu.get();
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& [index, id] : order_) {
            const bool open = menu && menu->itemID == id;
            if (open != (pass == 1)) continue;
            const Page& page = pages_.at(id);
            snapshotPlaced(*page.title, page.titleAt, {page.frame.x, page.frame.y - kChromeRise}, snapshot);
            snapshotPlaced(*page.buttons, page.buttonsAt,
                           {page.frame.maxX() - page.buttons->get_width(), page.frame.y - kChromeRise}, snapshot);
        }
}

void VelraEditorCanvas::handleDragBegin(double x, double y) {
    // A press on the canvas is the canvas's: unclaimed, it reached the window too, which moved with
    // the stroke. One on a widget over the canvas that takes input (a page's buttons, a comment's
    // card or its menu) stays that widget's.
    Gtk::Widget* picked = pick(x, y);
    const auto within = [picked](Gtk::Widget* w) { return w && (picked == w || picked->is_ancestor(*w)); };
    const bool onCanvas =
        !picked ||
        (std::none_of(pages_.begin(), pages_.end(), [&](const auto& entry) { return within(entry.second.buttons); }) &&
         std::none_of(cards_.begin(), cards_.end(), [&](const auto& entry) { return within(entry.second); }) &&
         !within(commentMenu_));
    if (onCanvas) drag_->set_state(Gtk::EventSequenceState::CLAIMED);
    grab_focus();
    // A press on the comment options menu is the menu's own, even before the pointer's hover
    // reached the model.
    if (commentMenu_) {
        for (Gtk::Widget* w = pick(x, y); w && w != this; w = w->get_parent())
            if (w == commentMenu_) {
                dragState_.reset();
                return;
            }
    }
    dragState_ = DragState{{x, y}, std::nullopt, false, std::nullopt};
    if (auto grab = commentGrabAt({x, y})) {
        // Ours alone: the window's background would move the window along.
        drag_->set_state(Gtk::EventSequenceState::CLAIMED);
        dragState_->comment = grab;
        return;
    }
    if (auto hit = pageAt({x, y})) {
        dragState_->page = hit->index;
        const auto item = editor_.editorItems[std::size_t(hit->index)];
        editor_.handleCanvasDrag({hit->pagePoint, hit->pagePoint}, item, hit->pageSize);
    }
}

void VelraEditorCanvas::handleDragUpdate(double dx, double dy) {
    if (!dragState_) return;
    // Measured in window points: the canvas only translates them.
    if (const auto& grab = dragState_->comment) {
        if (grab->handle)
            editor_.updateCommentResize(grab->commentID, *grab->handle, {dx, dy}, grab->pageSize);
        else
            editor_.updateCommentCardDrag(grab->commentID, dy, grab->pageSize);
        updateCursor();
        return;
    }
    if (dragState_->page && *dragState_->page < int(editor_.editorItems.size())) {
        const int index = *dragState_->page;
        const auto item = editor_.editorItems[std::size_t(index)];
        const Page* page = pages_.count(item.id) ? &pages_.at(item.id) : nullptr;
        if (page && !page->frame.isEmpty()) {
            // Page points, wherever the page is drawn now.
            const double z = page->frame.width / page->size.width;
            const Point start{(dragState_->start.x - page->frame.x) / z, (dragState_->start.y - page->frame.y) / z};
            const Point now{(dragState_->start.x + dx - page->frame.x) / z, (dragState_->start.y + dy - page->frame.y) / z};
            editor_.handleCanvasDrag({start, now}, item, page->size);
        }
    }
    if (!dragState_->panning && std::hypot(dx, dy) >= 2) dragState_->panning = true;
    if (dragState_->panning) editor_.handleCanvasDragChanged({dx, dy});
}

void VelraEditorCanvas::handleDragEnd(double dx, double dy) {
    if (!dragState_) return;
    const DragState state = *dragState_;
    dragState_.reset();
    if (state.comment) {
        if (state.comment->handle)
            editor_.endCommentResize();
        else
            editor_.endCommentCardDrag();
        updateCursor();
        return;
    }
    if (state.page && *state.page < int(editor_.editorItems.size())) {
        const auto item = editor_.editorItems[std::size_t(*state.page)];
        editor_.endCanvasDrag({state.start, {state.start.x + dx, state.start.y + dy}}, item);
    }
    if (state.panning) editor_.handleCanvasDragEnded({dx, dy});
}

void VelraEditorCanvas::updateCursor() {
    if (!cursorRegion_) return;
    using H = VelraCommentResizeHandle;
    const auto grab = dragState_ && dragState_->comment ? dragState_->comment
                      : pointer_                         ? commentGrabAt(*pointer_)
                                                         : std::nullopt;
    if (grab && grab->handle) {
        switch (*grab->handle) {
            case H::topLeft:
            case H::bottomRight: cursorRegion_->setRegion(upLeftDownRightResizeCursor(), 270); return;
            case H::topRight:
            case H::bottomLeft: cursorRegion_->setRegion(downLeftUpRightResizeCursor(), 270); return;
            case H::top:
            case H::bottom: cursorRegion_->setRegion(Cursor::resizeUpDown(), 260); return;
            case H::left:
            case H::right: cursorRegion_->setRegion(Cursor::resizeLeftRight(), 260); return;
        }
    }
    if (grab) {
        const auto& drag = editor_.editorCommentCardDragInteraction;
        const bool held = drag && drag->commentID == grab->commentID;
        cursorRegion_->setRegion(held ? Cursor::closedHand() : Cursor::openHand(), 280);
        return;
    }
    using C = VelraEditorModel::CanvasCursor;
    switch (editor_.canvasCursor()) {
        case C::crosshair: cursorRegion_->setRegion(Cursor::crosshair(), 0); break;
        case C::openHand: cursorRegion_->setRegion(Cursor::openHand(), 0); break;
        case C::closedHand: cursorRegion_->setRegion(Cursor::closedHand(), 0); break;
        case C::arrow: cursorRegion_->setRegion(Cursor::arrow(), 0); break;
    }
}

}  // namespace velra
