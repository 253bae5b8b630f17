// Drawing input on the pages: a drag draws a marker, highlighter or blur stroke, or drags out a
// new comment, after first closing whichever editor menu is open.

#include <algorithm>
#include <cmath>

#include "core/Curves.h"
#include "editor/CommentGeometry.h"
#include "ui/Animation.h"
#include "ui/ViewAnimation.h"
#include "editor/VelraEditorModel.h"

namespace velra {

namespace {

// The page must have positive sides. A point beyond the page is held at its edge: x = 900 on a
// page 800 wide gives 1, so a drag that leaves the page follows its border.
Point normalised(Point p, Size page) {
    return {std::clamp(p.x / page.width, 0.0, 1.0), std::clamp(p.y / page.height, 0.0, 1.0)};
}

Animation revealCurve(double seconds) { return Animation::timingCurve(kRevealEasing, seconds); }

}  // namespace

// Runs for each change of a drag. The checks go from the menus to the tool, and an open menu uses
// up the event that closes it, so that event draws nothing.
void VelraEditorModel::handleCanvasDrag(const VelraCanvasDragValue& value, const VelraQuickViewerItem& item,
                                        Size pageSize) {
    if (!isEditorMode.get() || !(pageSize.width > 0) || !(pageSize.height > 0)) return;
    if (isEditorScreenshotMenuHovered.get()) return;
    const auto tool = selectedEditorTool.get();
    if (editorCommentMenuID.get()) {
        if (isEditorCommentMenuHovered.get()) return;
        withViewAnimation(revealCurve(0.2), [&] { closeCommentMenu(); });
        // Makes the rest of this drag do nothing, as its next event would otherwise begin a new
        // comment. endCanvasDrag clears the flag.
        if (tool == VelraEditorTool::comment) editorCommentCanvasDismissesSelection = true;
        return;
    }
    if (isEditorStrokeMenuVisible.get()) {
        withViewAnimation(Animation::easeOut(0.16), [&] { closeStrokeMenu(); });
        return;
    }
    if (editorScreenshotMenu.get()) {
        withViewAnimation(revealCurve(0.2), [&] { closeScreenshotMenu(); });
        return;
    }
    if (!tool) return;
    if (*tool == VelraEditorTool::comment) {
        if (editorCommentCanvasDismissesSelection || editorCommentResizeInteraction || editorCommentCardDragInteraction)
            return;
        // Tests where the drag began, not where it is now, so a drag started on an existing
        // comment selects that comment and cannot turn into a new one halfway.
        if (auto hit = commentIDAtPagePoint(value.startLocation, item.id, pageSize)) {
            selectedEditorCommentID = *hit;
            return;
        }
        // With a comment selected or focused, a drag on an empty part of the page is spent on
        // dismissing it. The focused comment takes precedence over the selected one, and both ids
        // must be read before they are cleared.
        if (selectedEditorCommentID.get() || focusedEditorCommentID.get()) {
            discardComment(focusedEditorCommentID.get() ? focusedEditorCommentID.get() : selectedEditorCommentID.get());
            selectedEditorCommentID = std::nullopt;
            focusedEditorCommentID = std::nullopt;
            editorCommentCanvasDismissesSelection = true;
            return;
        }
        updateCommentDraft(value, item, pageSize);
        return;
    }
    const auto kind = strokeKind(*tool);
    if (!kind) return;  // move and arrow draw nothing

    const Point p = normalised(value.location, pageSize);
    if (activeEditorStroke && activeEditorStroke->itemID == item.id && activeEditorStroke->kind == *kind) {
        auto& points = activeEditorStroke->normalisedPoints;
        if (!points.empty()) {
            const Point last = points.back();
            const double d = std::hypot(pageSize.width * (p.x - last.x), pageSize.height * (p.y - last.y));
            // Drops points less than 1.25 from the last one on screen, which keeps a slow drag
            // from piling up points. At zoom 2 a move of 0.5 on the page counts as 1 and is
            // skipped, while one of 1 counts as 2 and is kept.
            if (d * std::max(committedZoom.get(), 0.05) < 1.25) return;
        }
        points.push_back(p);
    } else {
        if (auto index = editorIndexOf(item.id)) selectedIndex = *index;
        VelraEditorStroke stroke;
        stroke.id = Uuid::generate();
        stroke.itemID = item.id;
        stroke.kind = *kind;
        stroke.normalisedPoints = {p};
        stroke.lineWidth = editorStrokeWidth.get();
        stroke.colour = {editorColourHue.get(), editorColourSaturation.get(), editorColourBrightness.get(),
                         editorColourOpacity.get()};
        stroke.fittedPageWidth = pageSize.width;
        activeEditorStroke = std::move(stroke);
    }
    annotationsChanged.emit();
}

void VelraEditorModel::updateCommentDraft(const VelraCanvasDragValue& value, const VelraQuickViewerItem& item,
                                          Size pageSize) {
    // The first event fixes the starting corner, and later ones reuse it.
    const Point start = editorCommentDragStart ? *editorCommentDragStart : normalised(value.startLocation, pageSize);
    editorCommentDragStart = start;
    const Point c = normalised(value.location, pageSize);
    // Taking the smaller corner and the absolute distance lets the drag go in any direction: from
    // x = 0.6 back to 0.2 gives x = 0.2 and a width of 0.4.
    const Rect rect{std::min(start.x, c.x), std::min(start.y, c.y), std::abs(c.x - start.x), std::abs(c.y - start.y)};
    if (activeEditorComment && activeEditorComment->itemID == item.id) {
        activeEditorComment->normalisedRect = rect;
        annotationsChanged.emit();
        return;
    }
    const bool pageHasComment = std::any_of(editorComments.begin(), editorComments.end(),
                                            [&](const VelraEditorComment& x) { return x.itemID == item.id; });
    // The page is checked first because consumeDuplicateRecommendation uses the tip up; in the
    // other order a page without comments would waste it.
    if (pageHasComment && consumeDuplicateRecommendation())
        withViewAnimation(Animation::easeOut(0.18), [&] { showDuplicateCommentTip(item.id); });
    if (auto index = editorIndexOf(item.id)) selectedIndex = *index;
    // The search covers the comments of all pages, so with a highest number of 4 on another page
    // the new comment here is 5.
    int highest = 0;
    for (const auto& x : editorComments) highest = std::max(highest, x.number);
    VelraEditorComment comment;
    comment.id = Uuid::generate();
    comment.itemID = item.id;
    comment.number = highest + 1;
    comment.normalisedRect = rect;
    activeEditorComment = std::move(comment);
    annotationsChanged.emit();
}

std::optional<Uuid> VelraEditorModel::commentIDAtPagePoint(Point point, const Uuid& pageID, Size pageSize) const {
    // One screen unit expressed in page units. The tolerances below therefore feel the same at any
    // zoom: at zoom 2 the 9 around the marker is 4.5 on the page.
    const double z = 1 / std::max(committedZoom.get(), 0.05);
    // Goes from the last comment to the first, so where two overlap the later one is found.
    // Marker, card and the connector between them all count as a hit.
    for (auto it = editorComments.rbegin(); it != editorComments.rend(); ++it) {
        const VelraEditorComment& c = *it;
        if (c.itemID != pageID) continue;
        const Rect& n = c.normalisedRect;
        const Rect area{n.x * pageSize.width, n.y * pageSize.height, n.width * pageSize.width,
                        n.height * pageSize.height};
        auto inside = [&](const Rect& r, double grow) {
            return point.x >= r.minX() - grow && point.x <= r.maxX() + grow && point.y >= r.minY() - grow &&
                   point.y <= r.maxY() + grow;
        };
        if (inside(area, 9 * z)) return c.id;
        const Rect card = commentCardFrame(c, pageSize, z);
        if (inside(card, 2 * z)) return c.id;
        const CommentConnector connector = commentConnector(area, card, z);
        if (point.x >= std::min(connector.u, connector.v) - 4 * z &&
            point.x <= std::max(connector.u, connector.v) + 4 * z && std::abs(point.y - connector.y) <= 9 * z)
            return c.id;
    }
    return std::nullopt;
}

void VelraEditorModel::endCanvasDrag(const VelraCanvasDragValue&, const VelraQuickViewerItem& item) {
    if (selectedEditorTool.get() == VelraEditorTool::comment) {
        // A drag that dismissed something ends by clearing the flag instead of committing, so the
        // next drag can make a comment again.
        if (editorCommentCanvasDismissesSelection)
            editorCommentCanvasDismissesSelection = false;
        else
            commitActiveComment();
    } else {
        commitActiveStroke();
    }
    reportOriginalIndex(item.id);
}

void VelraEditorModel::closeCommentMenu() { editorCommentMenuID = std::nullopt; }
void VelraEditorModel::closeStrokeMenu() { isEditorStrokeMenuVisible = false; }
void VelraEditorModel::closeScreenshotMenu() { editorScreenshotMenu = std::nullopt; }
void VelraEditorModel::showDuplicateCommentTip(const Uuid& pageID) { duplicateCommentTipItemID = pageID; }

}  // namespace velra
