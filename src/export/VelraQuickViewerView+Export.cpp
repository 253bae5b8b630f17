// The export panel's state: opening, closing and the reset after it, the choices, and the previews.

#include <algorithm>
#include <cmath>

#include "core/BackgroundWork.h"
#include "core/Curves.h"
#include "core/Image.h"
#include "ui/ImageResampling.h"
#include "ui/ViewAnimation.h"
#include "viewer/VelraQuickViewerView.h"

namespace velra {

namespace {

// Opening and closing share this one spring, built on the first call, so both directions move
// alike.
const Animation& panelSpring() {
    static const Animation spring = Animation::spring(0.46, 1.0, 0);
    return spring;
}

// The strip's aspect rule: width over height, or the width alone for a page a pixel high.
double previewAspect(const VelraQuickViewerItem& item) {
    // A height of 0 or 1 never reaches the division, so a picture without height gives its width
    // instead of infinity.
    const double w = item.image.pixelWidth(), h = item.image.pixelHeight();
    return h > 1 ? w / h : w;
}

}  // namespace

// Gives copies of the pages an export covers. An index outside the list gives no pages instead of
// a read past its end.
std::vector<VelraQuickViewerItem> VelraQuickViewerView::exportItems() const {
    if (editorExportScope.get() == VelraEditorExportScope::all) return editorItems;
    const int i = editorExportPreviewIndex.get();
    if (i < 0 || i >= int(editorItems.size())) return {};
    return {editorItems[std::size_t(i)]};
}

void VelraQuickViewerView::toggleExportChoice() {
    // Both delayed tasks are dropped before anything else: a reset still waiting from the last
    // close would otherwise clear the choices of a panel that is opening again.
    editorExportDismissTask.cancel();
    editorExportCacheTask.cancel();
    focusedEditorCommentID = std::nullopt;
    editorCommentMenuID = std::nullopt;
    isEditorCommentMenuHovered = false;
    editorScreenshotMenu = std::nullopt;
    isEditorScreenshotMenuHovered = false;
    commitActiveStroke();
    commitActiveComment();
    if (isEditorColourPickerVisible.get())
        withViewAnimation(Animation::easeOut(0.16), [&] { isEditorColourPickerVisible = false; });
    // While an export is working closeExportChoice returns at once, so toggling then leaves the
    // panel open.
    if (isEditorExportChoiceVisible.get()) {
        closeExportChoice();
        return;
    }
    // The choices are set outside the animation, so only the panel's appearance springs. Three
    // pages start with the scope on all, a single page on current.
    withoutViewAnimation([&] {
        editorExportPreviewIndex = selectedIndex.get();
        editorExportScope = editorItems.size() > 1 ? VelraEditorExportScope::all : VelraEditorExportScope::current;
        editorExportKind = VelraEditorExportKind::separateImages;
        isEditorExportPDFScrolled = false;
        isEditorExportWorking = false;
    });
    withViewAnimation(panelSpring(), [&] { isEditorExportChoiceVisible = true; });
    editorExportCacheTask = rebuildExportPreviewsLater();
}

// Keeps the rebuild out of the first 0.48 s of the opening. The panel may have been closed during
// the wait, so both the cancellation and the visibility are checked again after it.
Task VelraQuickViewerView::rebuildExportPreviewsLater() {
    co_await sleepFor(0.48);
    if (Task::currentIsCancelled()) co_return;
    if (!isEditorExportChoiceVisible.get()) co_return;
    rebuildExportPreviews();
    saveEditorProgress();
    // The member is emptied only while it still holds this very task; a newer one stored there in
    // the meantime must not be thrown away.
    if (editorExportCacheTask.holdsCurrent()) editorExportCacheTask = Task();
}

// A request to close is ignored while an export is working; hideExportChoice itself has no such
// check.
void VelraQuickViewerView::closeExportChoice() {
    if (isEditorExportWorking.get()) return;
    editorExportCacheTask.cancel();
    editorExportDismissTask.cancel();
    hideExportChoice();
}

void VelraQuickViewerView::hideExportChoice() {
    withViewAnimation(panelSpring(), [&] { isEditorExportChoiceVisible = false; });
    editorExportDismissTask.cancel();
    editorExportDismissTask = resetExportChoiceLater();
}

// Waits 0.52 s before clearing, so the kind and the previews stay in place while the panel springs
// away. A panel shown again by then keeps its state.
Task VelraQuickViewerView::resetExportChoiceLater() {
    co_await sleepFor(0.52);
    if (Task::currentIsCancelled()) co_return;
    if (isEditorExportChoiceVisible.get()) co_return;
    editorExportKind = std::nullopt;
    isEditorExportPDFScrolled = false;
    ++exportPreviewGeneration_;  // a rebuild still running is not wanted any more
    editorExportPreviewCache = std::unordered_map<Uuid, ImageSource>{};
    saveEditorProgress();
    if (editorExportDismissTask.holdsCurrent()) editorExportDismissTask = Task();
}

void VelraQuickViewerView::switchExportKind(std::optional<VelraEditorExportKind> current, VelraEditorExportKind target) {
    // With no kind chosen yet, current is empty and equals no target, so the switch goes ahead.
    if (current == target) return;
    // A grouped PDF widens the scope to all pages; switching back to another kind does not restore
    // the earlier scope.
    if (target == VelraEditorExportKind::groupedPDF) editorExportScope = VelraEditorExportScope::all;
    isEditorExportPDFScrolled = false;
    withViewAnimation(Animation::timingCurve(kSharedEasing, 0.48), [&] { editorExportKind = target; });
    rebuildExportPreviews();
}

void VelraQuickViewerView::animateEditorStateChange(const std::function<void()>& change, double duration) {
    withViewAnimation(Animation::timingCurve(kRevealEasing, duration), change);
}

// Offsets up to one either way count as unscrolled: 0.6 gives false, -3 gives true. Returning when
// nothing changed keeps a stream of scroll offsets from writing the state each time.
void VelraQuickViewerView::updateExportPDFScrolled(double offset) {
    const bool scrolled = std::abs(offset) > 1;
    if (scrolled == isEditorExportPDFScrolled.get()) return;
    withoutViewAnimation([&] { isEditorExportPDFScrolled = scrolled; });
}

std::string VelraQuickViewerView::exportScreenshotsValue() const {
    if (editorExportScope.get() == VelraEditorExportScope::current) return "Current";
    return std::to_string(editorItems.size()) + " Selected";
}

double VelraQuickViewerView::exportPreviewHeight() const {
    const int i = editorExportPreviewIndex.get();
    if (i < 0 || i >= int(editorItems.size())) return 250;
    const double a = previewAspect(editorItems[std::size_t(i)]);
    if (a >= 1) return 250;
    // An aspect of 0.9 gives 304 / 0.9 + 52, about 390; 0.5 would give 660 and is held at 430. The
    // floor of 0.25 keeps a picture without width from dividing by zero.
    return std::clamp(304 / std::max(a, 0.25) + 52, 250.0, 430.0);
}

// Until a rebuild has stored its previews, or when it holds none for this page, the page's own
// picture stands in.
ImageSource VelraQuickViewerView::exportPreviewImage(const VelraQuickViewerItem& item) const {
    const auto& cache = editorExportPreviewCache.get();
    if (const auto it = cache.find(item.id); it != cache.end()) return it->second;
    return item.image;
}

std::function<ImageRef()> VelraQuickViewerView::exportPageRenderer(const VelraQuickViewerItem& item) const {
    // The source is captured by copy and the view is not captured at all, so the function can run
    // in the background whatever happens to the view. A file is decoded only when the function is
    // called, and a source with neither picture nor file gives null.
    return [source = item.image]() -> ImageRef {
        if (source.image()) return source.image();
        return source.file() ? codec::decodeImageFile(*source.file()) : nullptr;
    };
}

void VelraQuickViewerView::rebuildExportPreviews() {
    // Each rebuild takes a new number, which makes the results of those still running out of date.
    const std::uint64_t generation = ++exportPreviewGeneration_;
    // The largest box a page is drawn in (the middle page of the tallest strip), in pixels.
    const double scale = std::max(exportPreviewPixelScale, 1.0);
    // At a pixel scale of 2 the box is 608 × 756.
    const Size box{304 * scale, (430 - 52) * scale};
    struct Job {
        Uuid id;
        ImageSource plain;
        std::function<ImageRef()> render;
    };
    std::vector<Job> jobs;
    jobs.reserve(editorItems.size());
    // The jobs are gathered before the background work starts, so that work reads its own copies
    // and never editorItems.
    for (const auto& item : editorItems) jobs.push_back({item.id, item.image, exportPageRenderer(item)});
    runInBackground(
        [jobs = std::move(jobs), box]() {
            std::unordered_map<Uuid, ImageSource> previews;
            previews.reserve(jobs.size());
            for (const auto& job : jobs) {
                ImageRef image = job.render ? job.render() : nullptr;
                if (!image) {
                    previews.emplace(job.id, job.plain);  // a page that cannot be drawn shows its picture
                    continue;
                }
                const double w = image->pixelWidth(), h = image->pixelHeight();
                // The limit of 1 means a page is never enlarged. At scale 2 a 3040 × 1520 page
                // fits by 0.2 and becomes 608 × 304.
                const double fit = std::min({1.0, box.width / w, box.height / h});
                if (fit < 1) {
                    // A very thin page could round to nothing: 6080 × 4 at 0.1 has a height of
                    // 0.4, which is kept at one pixel.
                    const int pw = std::max(1, int(std::lround(w * fit))), ph = std::max(1, int(std::lround(h * fit)));
                    // If resampling gives nothing, the full-size picture is kept as the preview.
                    if (ImageRef small = resampleImage(*image, {0, 0, w, h}, pw, ph)) image = std::move(small);
                }
                previews.emplace(job.id, ImageSource::bitmap(std::move(image)));
            }
            return previews;
        },
        [this, alive = lifetime_.token(), generation](std::unordered_map<Uuid, ImageSource> previews) {
            // The token is tested first, since the generation can be read only while the view
            // exists. Of two overlapping rebuilds, only the later one is stored.
            if (!alive || generation != exportPreviewGeneration_) return;
            editorExportPreviewCache = std::move(previews);
        });
}

void VelraQuickViewerView::runExport(VelraEditorExportKind) {
    // The destinations arrive with the export destination picker.
}

}  // namespace velra
