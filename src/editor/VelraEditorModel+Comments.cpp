// Numbered comments after they are made: their text, focus, title and theme bindings, the options
// menu's toggle, deletion, resizing the marker and dragging the card.

#include <algorithm>

#include "account/AccountRecords.h"
#include "core/Text.h"
#include "core/UserDefaults.h"
#include "editor/CommentGeometry.h"
#include "editor/VelraEditorModel.h"

namespace velra {

namespace {

constexpr std::size_t kCommentTitleLimit = 48;  // grapheme clusters
constexpr std::size_t kCommentMeasuredPrefixBytes = 2048;
// The account id is appended to this prefix, so that each account has its own record of having
// seen the recommendation.
constexpr const char* kDuplicateRecommendationShown = "velra.duplicateRecommendation.shown.";

VelraEditorComment* findComment(std::vector<VelraEditorComment>& list, const Uuid& id) {
    auto it = std::find_if(list.begin(), list.end(), [&](const VelraEditorComment& c) { return c.id == id; });
    return it == list.end() ? nullptr : &*it;
}

}  // namespace

// The comment being dragged out is looked at first, since it is held apart from the list. The
// const_cast merely lets the one search helper serve here; the result is const again. It points
// into the model's storage and must not be kept while comments are added or deleted.
const VelraEditorComment* VelraEditorModel::editorComment(const Uuid& id) const {
    if (activeEditorComment && activeEditorComment->id == id) return &*activeEditorComment;
    return findComment(const_cast<std::vector<VelraEditorComment>&>(editorComments), id);
}

double VelraEditorModel::commentScaleNow() const { return commentScale(committedZoom.get()); }

// Decides whether the card for this text still ends above the foot of the page. The room is
// divided by s to compare it with unscaled card heights: on a page 1000 tall, with s = 0.5 and the
// card's top at 700, it is (1000 - 5 - 700) / 0.5 = 590. An unknown comment or a page without
// height refuses nothing.
bool VelraEditorModel::commentAcceptsText(const std::string& text, const Uuid& id, Size page) const {
    const VelraEditorComment* comment = editorComment(id);
    if (!comment || page.height <= 0) return true;
    const double kc = commentCardHeight(comment->text);
    const double s = commentScaleNow();
    const double available = (page.height - 10 * s - commentCardFrame(*comment, page, s).minY()) / s;
    // A card already taller than its room may keep its present height, so its text can still be
    // edited or shortened. The extra half unit absorbs small differences in measurement.
    const double bound = std::max(available, kc) + 0.5;
    // A long paste is first measured in part: a text is never shorter than its beginning, and a
    // beginning too tall already refuses it without laying out the whole.
    if (text.size() > kCommentMeasuredPrefixBytes &&
        commentCardHeight(text::prefixGraphemesFittingBytes(text, kCommentMeasuredPrefixBytes)) > bound)
        return false;
    const double kn = commentCardHeight(text);
    return kn <= kc || kn <= bound;
}

// Both closures look the comment up by id each time, so they keep working when the list moves its
// elements. A comment that is gone reads as empty text and ignores writes. They capture the model
// itself and must not be called after it has been destroyed.
Binding<std::string> VelraEditorModel::commentTextBinding(const Uuid& id, Size page) {
    return {[this, id] {
                const VelraEditorComment* c = editorComment(id);
                return c ? c->text : std::string();
            },
            [this, id, page](std::string text) {
                if (!commentAcceptsText(text, id, page)) return;
                // The comment still being dragged out takes the text without saving progress,
                // unlike one in the list.
                if (activeEditorComment && activeEditorComment->id == id) {
                    activeEditorComment->text = std::move(text);
                    annotationsChanged.emit();
                    return;
                }
                VelraEditorComment* c = findComment(editorComments, id);
                if (!c) return;
                c->text = std::move(text);
                // A comment that has received text no longer counts as the pending empty one, and
                // emptying it again here does not bring the mark back.
                if (pendingEmptyEditorCommentID == id && !c->text.empty()) pendingEmptyEditorCommentID.reset();
                saveEditorProgress();
                annotationsChanged.emit();
            }};
}

Binding<bool> VelraEditorModel::commentFocusBinding(const Uuid& id) {
    return {[this, id] { return focusedEditorCommentID.get() == id; },
            [this, id](bool focused) {
                if (focused) {
                    selectedEditorCommentID.setIfChanged(id);
                    focusedEditorCommentID.setIfChanged(id);
                } else if (focusedEditorCommentID.get() == id) {
                    // Clears the focus only if it is still this comment's. When another comment
                    // has taken it first, a late loss of focus must not undo that.
                    focusedEditorCommentID = std::nullopt;
                }
            }};
}

Binding<std::string> VelraEditorModel::commentTitleBinding(const Uuid& id) {
    return {[this, id] {
                const VelraEditorComment* c = findComment(editorComments, id);
                return c ? c->title : std::string();
            },
            [this, id](std::string title) {
                VelraEditorComment* c = findComment(editorComments, id);
                if (!c) return;
                // Cuts at a grapheme boundary, so an emoji or a letter with combining accents is
                // never split.
                c->title = text::prefixGraphemes(title, kCommentTitleLimit);
                saveEditorProgress();
                annotationsChanged.emit();
            }};
}

Binding<VelraEditorCommentTheme> VelraEditorModel::commentThemeBinding(const Uuid& id) {
    return {[this, id] {
                const VelraEditorComment* c = findComment(editorComments, id);
                return c ? c->theme : VelraEditorCommentTheme::blue;
            },
            [this, id](VelraEditorCommentTheme theme) {
                VelraEditorComment* c = findComment(editorComments, id);
                if (!c) return;
                c->theme = theme;
                saveEditorProgress();
                annotationsChanged.emit();
            }};
}

void VelraEditorModel::toggleCommentMenu(const Uuid& id) {
    focusedEditorCommentID = std::nullopt;
    selectedEditorCommentID = id;
    editorScreenshotMenu = std::nullopt;
    isEditorScreenshotMenuHovered = false;
    // Asking again for the same comment closes its menu; asking for another moves the menu there.
    editorCommentMenuID = editorCommentMenuID.get() == id ? std::nullopt : std::optional<Uuid>(id);
    isEditorCommentMenuHovered = false;
}

// The comment itself moves to editorRedoComments while the undo entry carries its id alone, so the
// two have to be kept in step. References to the deleted comment as pending, selected or focused
// are dropped too, since they would name one no longer in the list.
void VelraEditorModel::deleteComment(const Uuid& id) {
    auto it = std::find_if(editorComments.begin(), editorComments.end(),
                           [&](const VelraEditorComment& c) { return c.id == id; });
    if (it == editorComments.end()) return;
    VelraEditorComment comment = std::move(*it);
    editorComments.erase(it);
    // The old redo history goes before the deleted comment is stored among the redo comments; keep
    // this order.
    clearEditorRedoHistory();
    editorRedoComments.push_back(std::move(comment));
    editorUndoActions.push_back(VelraEditorHistoryAction::deleteComment(id));
    if (pendingEmptyEditorCommentID == id) pendingEmptyEditorCommentID.reset();
    for (auto* field : {&selectedEditorCommentID, &focusedEditorCommentID})
        if (field->get() == id) field->set(std::nullopt);
    editorCommentMenuID = std::nullopt;
    isEditorCommentMenuHovered = false;
    updateHistoryDepthsAndSaveProgress();
}

void VelraEditorModel::updateCommentResize(const Uuid& id, VelraCommentResizeHandle handle, Size translation,
                                           Size page) {
    // Set before the checks, so that the canvas stays still under the handle even when there is
    // nothing to resize.
    editorCommentBlocksCanvasPan = true;
    isCanvasDragging = false;
    VelraEditorComment* comment = findComment(editorComments, id);
    if (!comment || page.width <= 0 || page.height <= 0) return;
    auto& running = editorCommentResizeInteraction;
    // A different comment or handle begins a new interaction. The rectangle at its start is kept
    // because translation is the whole distance dragged so far, not the step since the last call.
    if (!running || running->commentID != id || running->handle != handle) {
        running = VelraCommentResizeInteraction{id, handle, comment->normalisedRect};
        focusedEditorCommentID = std::nullopt;
        selectedEditorCommentID = id;
    }
    const double z = std::max(committedZoom.get(), 0.05);
    // The minimum is 32 by 24 on screen, turned into fractions of the page: at zoom 2 on a page
    // 800 wide, 32 / 2 / 800 = 0.02. On a very small page it is capped at the whole page.
    const double mw = std::min(32 / z / page.width, 1.0), mh = std::min(24 / z / page.height, 1.0);
    const double dx = translation.width / z / page.width, dy = translation.height / z / page.height;
    using H = VelraCommentResizeHandle;
    const bool left = handle == H::topLeft || handle == H::bottomLeft || handle == H::left;
    const bool right = handle == H::topRight || handle == H::right || handle == H::bottomRight;
    const bool top = handle == H::topLeft || handle == H::top || handle == H::topRight;
    const bool bottom = handle == H::bottomRight || handle == H::bottom || handle == H::bottomLeft;
    const Rect& r = running->initialRect;
    // Each axis: the owned edges move, the other stays, and the rectangle keeps its minimum. A
    // minimum of the whole page would push the moving edge past the page; it stays within 0...1.
    auto axis = [](double lo, double hi, double d, bool movesLo, bool movesHi, double minimum) {
        // The moving edge stops at the page's border or one minimum short of the other edge. With
        // lo = 0.2, hi = 0.5, a minimum of 0.02 and d = 0.4, lo becomes min(0.6, 0.48) = 0.48.
        if (movesLo) lo = std::min(std::max(lo + d, 0.0), hi - minimum);
        if (movesHi) hi = std::max(lo + minimum, std::min(hi + d, 1.0));
        // Needed when the fixed edge lies closer to the border than the minimum: with hi = 0.01
        // and a minimum of 0.02, lo has come out as -0.01, so it becomes 0 and hi moves to 0.02.
        if (lo < 0) {
            lo = 0;
            hi = std::max(hi, minimum);
        }
        if (hi > 1) {
            hi = 1;
            lo = std::min(lo, std::max(1 - minimum, 0.0));
        }
        return std::pair{lo, hi};
    };
    const auto [minX, maxX] = axis(r.minX(), r.maxX(), dx, left, right, mw);
    const auto [minY, maxY] = axis(r.minY(), r.maxY(), dy, top, bottom, mh);
    comment->normalisedRect = {minX, minY, maxX - minX, maxY - minY};
    annotationsChanged.emit();
}

// Progress is saved here, once for the drag, while the updates before it merely signal a change.
void VelraEditorModel::endCommentResize() {
    editorCommentResizeInteraction.reset();
    saveEditorProgress();
    releaseCommentPanBlockLater();
}

// ty is the vertical distance on screen since the drag began, so it is added to the offset
// recorded at the start and not to the current one.
void VelraEditorModel::updateCommentCardDrag(const Uuid& id, double ty, Size page) {
    editorCommentBlocksCanvasPan = true;
    isCanvasDragging = false;
    VelraEditorComment* comment = findComment(editorComments, id);
    if (!comment || page.height <= 0) return;
    auto& running = editorCommentCardDragInteraction;
    if (!running || running->commentID != id) {
        running = VelraCommentCardDragInteraction{id, comment->normalisedCardYOffset};
        focusedEditorCommentID = std::nullopt;
        selectedEditorCommentID = id;
    }
    const double s = commentScaleNow();
    const Rect m = commentMarkerRect(comment->normalisedRect, page);
    const double k = commentCardHeight(comment->text) * s;
    const CommentCardBand band = commentCardBand(m, k, s, page.height);
    // The card's top when it is centred on its marker, which is where an offset of 0 puts it.
    const double c = m.midY() - k / 2;
    const double z = std::max(committedZoom.get(), 0.05);
    // With c = 300, a page 1000 tall, a starting offset of 0.1 and ty = 100 at zoom 2, the top is
    // 300 + 1000 * (0.1 + 0.05) = 450 before the band limits it. highTop is applied last and wins
    // if the two limits cross.
    const double top =
        std::min(std::max(c + page.height * (running->initialNormalisedOffset + (ty / z) / page.height), band.lowTop),
                 band.highTop);
    // Stored from the limited position, so the offset never records a place outside the band; 450
    // gives 0.15.
    comment->normalisedCardYOffset = (top - c) / page.height;
    annotationsChanged.emit();
}

void VelraEditorModel::endCommentCardDrag() {
    editorCommentCardDragInteraction.reset();
    saveEditorProgress();
    releaseCommentPanBlockLater();
}

void VelraEditorModel::releaseCommentPanBlockLater() {
    // The canvas's own drag ends after the handle's in the same turn: it must still see the block.
    commentPanRelease_ = Scheduler::main().schedule(0, [this] { editorCommentBlocksCanvasPan = false; });
}

// Asking uses the recommendation up: the first true is recorded, and the same account gets false
// from then on. Call it only when the tip will really be shown. A function set in seams_ replaces
// the whole decision, and without an active account the answer is false.
bool VelraEditorModel::consumeDuplicateRecommendation() {
    if (seams_.consumeDuplicateRecommendation) return seams_.consumeDuplicateRecommendation();
    auto& defaults = UserDefaults::standard();
    const auto account = defaults.stringValue(accountkeys::kActiveAccountID);
    if (!account || account->empty()) return false;
    const std::string shown = kDuplicateRecommendationShown + *account;
    if (!defaults.boolForKey(accountkeys::kDuplicateRecommendationEligible + *account) || defaults.boolForKey(shown))
        return false;
    defaults.setBool(shown, true);
    return true;
}

}  // namespace velra
