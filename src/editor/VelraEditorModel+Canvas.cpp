// The page layer's decisions: the arrangement, which pages are built, what each page draws, its
// title, its menus and its tap.

#include <algorithm>
#include <cmath>

#include "core/Curves.h"
#include "editor/VelraEditorModel.h"
#include "ui/Animation.h"
#include "ui/ViewAnimation.h"

namespace velra {

VelraEditorArrangement VelraEditorModel::editorArrangement(Size viewport) const {
    return makeEditorArrangement({editorItems, editorDuplicateParents, editorDuplicateDirections,
                                  editorReferenceViewportSize, editorAnchorIndex},
                                 viewport);
}

Size VelraEditorModel::fittedPageSize(const VelraQuickViewerItem& item, Size canvas) const {
    return velra::fittedPageSize(item.pictureSize(), canvas, editorReferenceViewportSize);
}

// Adds the live pan to the committed offset, so that during a drag a page is judged by where it
// stands on screen.
bool VelraEditorModel::isPageNearViewport(Size pageSize, Point pageCentre, Size viewport) const {
    return isPageNearViewport(pageSize, pageCentre, viewport, committedZoom.get(),
                              {committedOffset.get().width + livePanOffset.get().width,
                               committedOffset.get().height + livePanOffset.get().height});
}

// Page centres are measured from the canvas centre in unzoomed units. In a viewport 800 wide, at
// zoom 2 with an offset of -100, a page centred at x = 300 has cx = 400 + 600 - 100 = 900.
bool VelraEditorModel::isPageNearViewport(Size pageSize, Point pageCentre, Size viewport, double zoom,
                                          Size offset) const {
    const double z = std::max(zoom, 0.001);
    const double px = offset.width;
    const double py = offset.height;
    const double cx = viewport.width * 0.5 + pageCentre.x * z + px;
    const double cy = viewport.height * 0.5 + pageCentre.y * z + py;
    const double hw = pageSize.width * z * 0.5, hh = pageSize.height * z * 0.5;
    // Pages a little outside the viewport count as near too. The margin is 18% of the shorter side
    // but at least 140: a viewport of 800 by 600 gives max(108, 140) = 140.
    const double margin = std::max(std::min(viewport.width, viewport.height) * 0.18, 140.0);
    return cx + hw >= -margin && cx - hw <= viewport.width + margin && cy + hh >= -margin &&
           cy - hh <= viewport.height + margin;
}

std::vector<const VelraEditorStroke*> VelraEditorModel::strokesOfPage(const Uuid& pageID) const {
    std::vector<const VelraEditorStroke*> out;
    for (const auto& s : editorStrokes)
        if (s->itemID == pageID) out.push_back(s.get());
    // The stroke still being drawn comes last. The pointers are borrowed from the model and must
    // not be kept once its strokes change.
    if (activeEditorStroke && activeEditorStroke->itemID == pageID) out.push_back(&*activeEditorStroke);
    return out;
}

std::vector<const VelraEditorComment*> VelraEditorModel::commentsOfPage(const Uuid& pageID) const {
    std::vector<const VelraEditorComment*> out;
    // These pointers lead straight into the vector's elements, so adding or deleting a comment can
    // invalidate them.
    for (const auto& c : editorComments)
        if (c.itemID == pageID) out.push_back(&c);
    if (activeEditorComment && activeEditorComment->itemID == pageID) out.push_back(&*activeEditorComment);
    return out;
}

// A duplicate is numbered among the pages that share its root, in the order of editorItems, so its
// number shifts when an earlier copy goes. If a root's copies stand at places 2 and 5 of the list,
// the second is titled "Duplicate" with 2. A page without a root entry takes its index + 1.
std::string VelraEditorModel::pageTitleText(const VelraQuickViewerItem& item, int index) const {
    if (auto root = editorDuplicateRoots.find(item.id); root != editorDuplicateRoots.end()) {
        int n = 0, position = 1;
        for (const auto& page : editorItems) {
            auto r = editorDuplicateRoots.find(page.id);
            if (r == editorDuplicateRoots.end() || r->second != root->second) continue;
            ++n;
            if (page.id == item.id) {
                position = n;
                break;
            }
        }
        return item.sessionTitle + " \u00B7 Duplicate \u00B7 " + std::to_string(position);
    }
    return item.sessionTitle + " \u00B7 " + std::to_string(index + 1);
}

// Clears the comment focus, the comment menu, the colour picker and the duplicate tip before
// showing a screenshot menu. The selection pairs page and kind: asking for the same pair again
// closes the menu, while another page or kind switches to it directly.
void VelraEditorModel::toggleScreenshotMenu(const VelraQuickViewerItem& item, VelraEditorScreenshotMenuKind kind) {
    focusedEditorCommentID = std::nullopt;
    editorCommentMenuID = std::nullopt;
    isEditorCommentMenuHovered = false;
    if (isEditorColourPickerVisible.get())
        withViewAnimation(Animation::easeOut(0.16), [&] { isEditorColourPickerVisible = false; });
    duplicateCommentTipItemID = std::nullopt;
    const VelraEditorScreenshotMenuSelection selection{item.id, kind};
    if (editorScreenshotMenu.get() == selection)
        editorScreenshotMenu = std::nullopt;
    else
        editorScreenshotMenu = selection;
}

void VelraEditorModel::selectPage(int index, const VelraQuickViewerItem& item) {
    // A tap made while the pointer is over the open menu belongs to the menu and must not select
    // the page beneath it.
    if (isEditorScreenshotMenuHovered.get()) return;
    selectedIndex = index;
    editorScreenshotMenu = std::nullopt;
    reportOriginalIndex(item.id);
}

void VelraEditorModel::closeEditorMenus() {
    withViewAnimation(Animation::easeOut(0.16), [&] {
        editorScreenshotMenu = std::nullopt;
        editorCommentMenuID = std::nullopt;
        isEditorStrokeMenuVisible = false;
        isEditorColourPickerVisible = false;
    });
}

// The index reported is one into items, not editorItems. A duplicate is therefore traced to its
// root first, and a root that is not in items reports nothing.
void VelraEditorModel::reportOriginalIndex(const Uuid& pageID) {
    auto r = editorDuplicateRoots.find(pageID);
    const Uuid root = r == editorDuplicateRoots.end() ? pageID : r->second;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].id == root) {
            host_.editorDidShowScreenshot(int(i));
            return;
        }
}

std::optional<int> VelraEditorModel::editorIndexOf(const Uuid& pageID) const {
    for (std::size_t i = 0; i < editorItems.size(); ++i)
        if (editorItems[i].id == pageID) return int(i);
    return std::nullopt;
}

}  // namespace velra

// ---- Pan and zoom ----

namespace velra {

namespace {

Size operator+(Size a, Size b) { return {a.width + b.width, a.height + b.height}; }
Size operator-(Size a, Size b) { return {a.width - b.width, a.height - b.height}; }
Size operator*(double k, Size a) { return {k * a.width, k * a.height}; }

Animation settleSpring() { return Animation::spring(0.42, 0.88, 0); }

}  // namespace

// Gives the unzoomed extent of the content. In the editor it is made symmetric about the origin,
// because clamping uses one limit for both directions: pages reaching from -100 to 500 give a
// width of 2 * 500 = 1000.
Size VelraEditorModel::canvasContentSize(Size canvas) const {
    // The negated comparisons also refuse NaN, which a plain test for <= 0 would let through. The
    // divisions further down need a positive height.
    if (!(canvas.width > 0) || !(canvas.height > 0)) return {};
    if (isEditorMode.get()) {
        const auto a = editorArrangement(canvas);
        return {2 * std::max(std::abs(a.minimumX), std::abs(a.maximumX)),
                2 * std::max(std::abs(a.minimumY), std::abs(a.maximumY))};
    }
    const Size picture = currentItem().pictureSize();
    const double aspect = picture.width / std::max(picture.height, 1.0);
    if (!(aspect > 0)) return {};
    // Aspect fit. A 1600 by 1200 picture has aspect 1.33; on a canvas of 1000 by 500, whose ratio
    // is 2, the height decides and the result is about 667 by 500.
    if (canvas.width / canvas.height < aspect) return {canvas.width, canvas.width / aspect};
    return {canvas.height * aspect, canvas.height};
}

// Limits how far the content may be moved at the given zoom. With allowsRubberBand the limit gives
// way a little, as during a gesture; without it the result is a position the canvas may rest at.
Size VelraEditorModel::clampedCanvasOffset(Size offset, double zoom, bool allowsRubberBand) const {
    const Size canvas = canvasSize.get();
    const Size content = canvasContentSize(canvas);
    double limitX, limitY;
    if (isEditorMode.get()) {
        // The editor lets pages travel well beyond the canvas edge, the viewer only as far as the
        // picture overhangs. At zoom 1, with content 1000 wide on a canvas of 800, the editor's
        // limit is 900 + max(96, 64) = 996 and the viewer's is (1000 - 800) / 2 = 100.
        limitX = std::max(0.0, (zoom * content.width + canvas.width) / 2 + std::max(0.12 * canvas.width, 64.0));
        limitY = std::max(0.0, (zoom * content.height + canvas.height) / 2 + std::max(0.12 * canvas.height, 64.0));
    } else {
        limitX = std::max(0.0, (zoom * content.width - canvas.width) / 2);
        limitY = std::max(0.0, (zoom * content.height - canvas.height) / 2);
    }
    auto limit = [&](double v, double l) {
        if (!allowsRubberBand) return std::clamp(v, -l, l);
        if (std::abs(v) <= l) return v;
        // Past the limit 16% of the excess is kept: with a limit of 100, an offset of 200 becomes
        // 116, and -200 becomes -116 because copysign restores the direction.
        return std::copysign(l + (std::abs(v) - l) * 0.16, v);
    };
    return {limit(offset.width, limitX), limit(offset.height, limitY)};
}

// Compares the edges of the whole arrangement with the canvas. Content that merely touches an edge
// counts as off screen, since none of it shows. An unmeasured canvas answers false, so that
// settling does not reset the view on that account.
bool VelraEditorModel::isCanvasContentOffscreen(Size offset, double zoom) const {
    const Size canvas = canvasSize.get();
    if (!(canvas.width > 0) || !(canvas.height > 0)) return false;
    const auto a = editorArrangement(canvas);
    const double left = canvas.width / 2 + offset.width + zoom * a.minimumX;
    const double right = canvas.width / 2 + offset.width + zoom * a.maximumX;
    const double top = canvas.height / 2 + offset.height + zoom * a.minimumY;
    const double bottom = canvas.height / 2 + offset.height + zoom * a.maximumY;
    return right <= 0 || left >= canvas.width || bottom <= 0 || top >= canvas.height;
}

void VelraEditorModel::settleCanvas(bool animated) { settleCanvasFrom(committedOffset.get(), animated); }

// Takes the offset to judge separately from the committed one, because a drag may have gone
// further than the rubber band showed. Both zoom and offset are reset when the editor's pages are
// out of view or the viewer is back at about zoom 1; otherwise the zoom stays and the offset moves
// to its hard limit.
void VelraEditorModel::settleCanvasFrom(Size offset, bool animated) {
    const double zoom = committedZoom.get();
    const bool offscreen = isEditorMode.get() && isCanvasContentOffscreen(offset, zoom);
    const Size target = clampedCanvasOffset(offset, zoom, false);
    withViewAnimation(animated ? settleSpring() : Animation::none(), [&] {
        if (offscreen || (!isEditorMode.get() && zoom <= 1.001)) {
            committedZoom.setIfChanged(1.0);
            committedOffset.setIfChanged({});
        } else {
            committedOffset.setIfChanged(target);
        }
    });
}

void VelraEditorModel::handleCanvasMagnifyChanged(double magnification, UnitPoint anchor) {
    // What a gesture reports is input: without a usable scale there is nothing to apply, and an
    // anchor that is not a point zooms about the centre. A NaN here would reach every transform.
    if (!std::isfinite(magnification) || magnification <= 0) return;
    if (!std::isfinite(anchor.x) || !std::isfinite(anchor.y)) anchor = UnitPoint::center();
    // The starting zoom and offset are kept for the whole gesture, because magnification is
    // applied to the start. Applying it to the running values would compound it with each event.
    if (!isMagnifying.get()) {
        isMagnifying = true;
        magnificationStartZoom = committedZoom.get();
        magnificationStartOffset = committedOffset.get();
    }
    const double minimum = isEditorMode.get() ? 0.75 : 1.0;
    const double z = std::min(std::max(magnificationStartZoom * magnification, minimum), 5.0);
    // The ratio uses the zoom after clamping. Once the zoom stops at its limit, r stops too, and
    // the canvas does not slide on under a fixed anchor.
    const double r = z / std::max(magnificationStartZoom, 0.001);
    const Size canvas = canvasSize.get();
    const Size a{(anchor.x - 0.5) * canvas.width, (anchor.y - 0.5) * canvas.height};
    // Keeps the content under the anchor in place. Starting at zoom 1 with no offset and an anchor
    // 200 right of the centre, zoom 2 gives (1 - 2) * 200 = -200, and the content point at 200 is
    // drawn at 2 * 200 - 200 = 200 again.
    const Size offset = (1 - r) * a + r * magnificationStartOffset;
    committedZoom = z;
    committedOffset = clampedCanvasOffset(offset, z, true);
}

// Clearing the flag makes the next gesture capture a fresh start. The settle then takes back
// whatever the rubber band allowed.
void VelraEditorModel::handleCanvasMagnifyEnded() {
    isMagnifying = false;
    settleCanvas(true);
}

// Work on a comment's handles or card takes precedence over panning. Apart from that the viewer
// may pan, while the editor needs the move tool.
bool VelraEditorModel::canvasDragMayPan() const {
    if (editorCommentBlocksCanvasPan || editorCommentResizeInteraction || editorCommentCardDragInteraction) return false;
    return !isEditorMode.get() || selectedEditorTool.get() == VelraEditorTool::move;
}

void VelraEditorModel::handleCanvasDragChanged(Size translation) {
    const bool pans = canvasDragMayPan();
    isCanvasDragging.setIfChanged(isEditorMode.get() && pans);
    // Holds the resisted position less the committed offset, so that the sum of the two is what
    // shows. With 90 committed, a limit of 100 and a drag of 60, the total of 150 is shown as 108
    // and the live share is 18.
    livePanOffset.setIfChanged(pans ? clampedCanvasOffset(committedOffset.get() + translation, committedZoom.get(), true) -
                                          committedOffset.get()
                                    : Size{});
}

void VelraEditorModel::handleCanvasDragEnded(Size translation) {
    const bool pans = canvasDragMayPan();
    isCanvasDragging.setIfChanged(false);
    // raw is where the drag asked to go, shown is where the rubber band let it go. The settle
    // judges raw, so pages dragged right out of view are recognised even if the resistance kept a
    // part of them visible.
    const Size raw = committedOffset.get() + translation;
    const Size shown = committedOffset.get() + livePanOffset.get();
    // What is on screen stays put while the drag's share moves into the committed offset; the
    // settle then springs from there.
    withoutViewAnimation([&] {
        if (pans) committedOffset.setIfChanged(shown);
        livePanOffset.setIfChanged({});
    });
    if (pans) settleCanvasFrom(raw, true);
}

void VelraEditorModel::handleTrackpadPan(Size delta) {
    // The delta is added to the committed offset itself, so a value that is not finite would stay
    // there for later events.
    if (!isEditorMode.get() || !std::isfinite(delta.width) || !std::isfinite(delta.height)) return;
    committedOffset = clampedCanvasOffset(committedOffset.get() + delta, committedZoom.get(), true);
}

void VelraEditorModel::handleCanvasDoubleTap(Point location) {
    const Size canvas = canvasSize.get();
    withViewAnimation(Animation::easeInOut(0.3), [&] {
        if (committedZoom.get() > 1.01)
            resetCanvasZoom();
        else
            zoomCanvas(2, {location.x - canvas.width / 2, location.y - canvas.height / 2});
    });
}

void VelraEditorModel::resetCanvasZoom() {
    committedZoom = 1.0;
    committedOffset = Size{};
}

// Zooms about d, a point measured from the canvas centre, and replaces the current offset. A tap
// 100 right of the centre at zoom 2 asks for an offset of -100, which is then held to the hard
// limit.
void VelraEditorModel::zoomCanvas(double zoom, Size d) {
    committedZoom = zoom;
    committedOffset = clampedCanvasOffset((1 - zoom) * d, zoom, false);
}

// A page centred at c is drawn c * zoom away from the canvas centre, so the negative of that
// brings it to the middle. An index outside either list leaves the canvas where it is, and the
// result is not clamped.
void VelraEditorModel::centreCanvasOnPage(int index, double zoom, const VelraEditorArrangement& arrangement) {
    if (index < 0 || index >= int(arrangement.centers.size()) || index >= int(arrangement.centerYs.size())) return;
    committedOffset = Size{-arrangement.centers[std::size_t(index)] * zoom, -arrangement.centerYs[std::size_t(index)] * zoom};
}

void VelraEditorModel::centreCanvasOnNewPage(const VelraQuickViewerItem& item) {
    runCanvasRecentring(lifetime_.token(), item.id).detach();
}

// The id is taken by value because the coroutine runs on after its caller has returned. The token
// has to be checked after the wait and before any member is used.
Task VelraEditorModel::runCanvasRecentring(Lifetime::Token alive, Uuid pageID, UnitPoint at) {
    // One turn, so that the insertion that asked for this has taken effect.
    co_await sleepFor(0);
    if (!alive) co_return;
    const auto index = editorIndexOf(pageID);
    if (!index) co_return;  // removed meanwhile: the canvas stays
    // Worked out after the wait, so that it includes the new page and the canvas size of that
    // moment.
    const auto arrangement = editorArrangement(canvasSize.get());
    const double zoom = std::max(committedZoom.get(), 0.001);
    withViewAnimation(Animation::timingCurve(kSharedEasing, 0.62), [&] {
        centreCanvasOnPage(*index, zoom, arrangement);
        const std::size_t i = std::size_t(*index);
        // The page's middle is at the canvas centre by now; this brings the point at there
        // instead. With at.x = 0.25, a page 400 wide and zoom 2, the offset grows by 0.25 * 400 *
        // 2 = 200.
        if (i < arrangement.count() && (at.x != 0.5 || at.y != 0.5)) {
            const Size page = arrangement.sizes[i];
            committedOffset = Size{committedOffset.get().width - (at.x - 0.5) * page.width * zoom,
                                   committedOffset.get().height - (at.y - 0.5) * page.height * zoom};
        }
    });
}

void VelraEditorModel::handleCanvasAppear(Size size) {
    canvasSize = size;
    host_.editorCanvasDidAppear();
    const bool usable = size.width > 160 && size.height > 100;
    // A reference size that is already set is kept, so pages do not change their fitted size when
    // the canvas appears again. In the editor 160 of the width is set aside: a canvas of 1000 by
    // 700 gives 840 by 700.
    if (usable && editorReferenceViewportSize.isEmpty())
        editorReferenceViewportSize = isEditorMode.get() ? Size{std::max(size.width - 160, 1.0), size.height} : size;
    if (usable && !isCanvasReady.get())
        canvasReadyStep_ = Scheduler::main().schedule(0, [this] { isCanvasReady = true; });
}

// In the editor a resize fills in the reference size only if there is none yet, so the pages keep
// their scale; the viewer follows every new size. canvasSize must be set before the settle, which
// reads it for its limits.
void VelraEditorModel::handleCanvasSizeChange(Size size) {
    canvasSize = size;
    const bool usable = size.width > 160 && size.height > 100;
    if (isEditorMode.get()) {
        if (usable && (editorReferenceViewportSize.width <= 1 || editorReferenceViewportSize.height <= 1))
            editorReferenceViewportSize = {std::max(size.width - 160, 1.0), size.height};
    } else {
        editorReferenceViewportSize = size;
    }
    if (!isCanvasReady.get() && usable) isCanvasReady = true;
    settleCanvas(true);
}

VelraEditorModel::CanvasCursor VelraEditorModel::canvasCursor() const {
    if (!isEditorMode.get()) return CanvasCursor::arrow;
    const auto tool = selectedEditorTool.get();
    if (!tool) return CanvasCursor::arrow;
    switch (*tool) {
        case VelraEditorTool::comment:
        case VelraEditorTool::marker:
        case VelraEditorTool::highlighter:
        case VelraEditorTool::blur: return CanvasCursor::crosshair;
        case VelraEditorTool::move: return isCanvasDragging.get() ? CanvasCursor::closedHand : CanvasCursor::openHand;
        case VelraEditorTool::arrow: return CanvasCursor::arrow;
    }
    return CanvasCursor::arrow;
}

}  // namespace velra
