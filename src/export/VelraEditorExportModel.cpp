// The export panel's state: opening, closing and the reset after it, the choices, the previews, and
// the export runs the panel starts.

#include <algorithm>
#include <cmath>

#include "core/BackgroundWork.h"
#include "export/ExportDestinationPicker.h"
#include "export/VelraEditorExportCanvas.h"
#include "export/VelraExportNames.h"
#include "export/VelraExportOutput.h"
#include "export/VelraExportPDF.h"
#include "core/Curves.h"
#include "core/Image.h"
#include "export/VelraExportPanel.h"
#include "ui/ViewAnimation.h"
#include "export/VelraEditorExportModel.h"

namespace velra {

namespace {

const Animation& panelSpring() {
    static const Animation spring = Animation::spring(0.46, 1.0, 0);
    return spring;
}

}  // namespace

VelraEditorExportModel::VelraEditorExportModel(VelraEditorModel& editor, VelraEditorHost& host,
                                               VelraEditorExportSeams& seams)
    : editor_(editor), host_(host), seams_(seams) {}

std::vector<VelraQuickViewerItem> VelraEditorExportModel::exportItems() const {
    if (editorExportScope.get() == VelraEditorExportScope::all) return editor_.editorItems;
    const int i = editor_.editorExportPreviewIndex.get();
    // The preview index can be out of range, for instance with no pages. The empty result makes
    // runExport do nothing.
    if (i < 0 || i >= int(editor_.editorItems.size())) return {};
    return {editor_.editorItems[std::size_t(i)]};
}

void VelraEditorExportModel::toggleExportChoice() {
    // Both delayed steps are stopped first. A reset left over from a recent close would otherwise
    // empty the previews of a panel that is being opened again.
    editorExportDismissTask.cancel();
    editorExportCacheTask.cancel();
    editor_.focusedEditorCommentID = std::nullopt;
    editor_.editorCommentMenuID = std::nullopt;
    editor_.isEditorCommentMenuHovered = false;
    editor_.editorScreenshotMenu = std::nullopt;
    editor_.isEditorScreenshotMenuHovered = false;
    // exportCanvas reads only committed strokes and comments, so whatever is still being drawn or
    // typed is committed before any preview or export is made.
    editor_.commitActiveStroke();
    editor_.commitActiveComment();
    if (editor_.isEditorColourPickerVisible.get())
        withViewAnimation(Animation::easeOut(0.16), [&] { editor_.isEditorColourPickerVisible = false; });
    // Everything above also happens when the button closes the panel. closeExportChoice then
    // refuses if an export is working, and the panel stays open.
    if (isEditorExportChoiceVisible.get()) {
        closeExportChoice();
        return;
    }
    // The choices are set without animation before the panel appears, so that only the panel's own
    // arrival is animated. The image format is not reset and keeps its last value.
    withoutViewAnimation([&] {
        editor_.editorExportPreviewIndex = editor_.selectedIndex.get();
        // With one page the two scopes cover the same page, and the panel starts on the current
        // one; with two or more it starts on all.
        editorExportScope =
            editor_.editorItems.size() > 1 ? VelraEditorExportScope::all : VelraEditorExportScope::current;
        editorExportKind = VelraEditorExportKind::separateImages;
        isEditorExportPDFScrolled = false;
        isEditorExportWorking = false;
    });
    withViewAnimation(panelSpring(), [&] { isEditorExportChoiceVisible = true; });
    // Until this task has filled the cache, exportPreviewImage falls back to the plain pictures or
    // to previews left from before.
    editorExportCacheTask = rebuildExportPreviewsLater();
}

Task VelraEditorExportModel::rebuildExportPreviewsLater() {
    // Rendering every page is put off until the opening animation has had its time.
    co_await sleepFor(0.48);
    // The panel may have been closed or toggled during the wait. Cancellation covers a task that
    // was replaced, the visibility check a panel that is already hidden.
    if (Task::currentIsCancelled()) co_return;
    if (!isEditorExportChoiceVisible.get()) co_return;
    rebuildExportPreviews();
    editor_.saveEditorProgress();
    // The handle is emptied only while it still holds this task, so that a newer task stored there
    // is not thrown away.
    if (editorExportCacheTask.holdsCurrent()) editorExportCacheTask = Task();
}

void VelraEditorExportModel::closeExportChoice() {
    // The export callbacks clear isEditorExportWorking before they call this; in the opposite
    // order the panel would stay open after a successful export.
    if (isEditorExportWorking.get()) return;
    editorExportCacheTask.cancel();
    editorExportDismissTask.cancel();
    hideExportChoice();
}

void VelraEditorExportModel::hideExportChoice() {
    // Hiding comes first and the reset later: the kind and the previews stay in place while the
    // panel animates out.
    withViewAnimation(panelSpring(), [&] { isEditorExportChoiceVisible = false; });
    editorExportDismissTask.cancel();
    editorExportDismissTask = resetExportChoiceLater();
}

Task VelraEditorExportModel::resetExportChoiceLater() {
    co_await sleepFor(0.52);
    if (Task::currentIsCancelled()) co_return;
    // If the panel has been shown again during the wait, its state is in use and must not be
    // cleared.
    if (isEditorExportChoiceVisible.get()) co_return;
    editorExportKind = std::nullopt;
    isEditorExportPDFScrolled = false;
    // Raising the generation before the cache is emptied keeps a late worker from filling it again
    // behind a closed panel.
    ++exportPreviewGeneration_;  // a rebuild still running is not wanted any more
    editorExportPreviewCache = std::unordered_map<Uuid, ImageSource>{};
    editor_.saveEditorProgress();
    if (editorExportDismissTask.holdsCurrent()) editorExportDismissTask = Task();
}

void VelraEditorExportModel::switchExportKind(std::optional<VelraEditorExportKind> current, VelraEditorExportKind target) {
    // An empty current kind differs from every target, so a first choice always goes through.
    if (current == target) return;
    // A grouped PDF starts with all pages. Switching back to separate images does not restore the
    // earlier scope.
    if (target == VelraEditorExportKind::groupedPDF) editorExportScope = VelraEditorExportScope::all;
    isEditorExportPDFScrolled = false;
    withViewAnimation(Animation::timingCurve(kSharedEasing, 0.48), [&] { editorExportKind = target; });
    rebuildExportPreviews();
}

void VelraEditorExportModel::animateEditorStateChange(const std::function<void()>& change, double duration) {
    withViewAnimation(Animation::timingCurve(kRevealEasing, duration), change);
}

void VelraEditorExportModel::updateExportPDFScrolled(double offset) {
    // Offsets within one point of the start count as not scrolled, in either direction: 0.8 gives
    // false, -3 gives true.
    const bool scrolled = std::abs(offset) > 1;
    // Scroll offsets can arrive often, so the observable is written only when the answer changes.
    if (scrolled == isEditorExportPDFScrolled.get()) return;
    withoutViewAnimation([&] { isEditorExportPDFScrolled = scrolled; });
}

std::string VelraEditorExportModel::exportScreenshotsValue() const {
    if (editorExportScope.get() == VelraEditorExportScope::current) return "Current";
    // The count is that of the editor's pages at this moment, for example "3 Selected".
    return std::to_string(editor_.editorItems.size()) + " Selected";
}

double VelraEditorExportModel::exportPreviewHeight() const {
    const int i = editor_.editorExportPreviewIndex.get();
    // Without a valid page there is no aspect to work from, so a fixed height of 250 is used.
    if (i < 0 || i >= int(editor_.editorItems.size())) return 250;
    return exportStripHeight(exportPreviewAspect(editor_.editorItems[std::size_t(i)]));
}

ImageSource VelraEditorExportModel::exportPreviewImage(const VelraQuickViewerItem& item) const {
    const auto& cache = editorExportPreviewCache.get();
    // The cache may lack a page, for example before the first rebuild is done or after the reset;
    // the plain picture, without annotations, stands in.
    if (const auto it = cache.find(item.id); it != cache.end()) return it->second;
    return item.image;
}

std::function<ImageRef()> VelraEditorExportModel::exportPageRenderer(const VelraQuickViewerItem& item) const {
    // The canvas is captured by value when the renderer is made, not when it runs. Calling this
    // later therefore picks up later annotations, which the export runs depend on.
    return [canvas = exportCanvas(item)] { return renderAnnotatedImage(canvas); };
}

void VelraEditorExportModel::rebuildExportPreviews() {
    // Each rebuild takes its own number. If rebuild 4 starts while 3 is still drawing, the result
    // of 3 no longer matches and is dropped, whichever finishes first.
    const std::uint64_t generation = ++exportPreviewGeneration_;
    // A window scale below 1 is treated as 1, so previews have at least one pixel per point.
    const double scale = std::max(exportPreviewPixelScale, 1.0);
    // Holds everything one page needs on the worker, so that the editor is not read there.
    struct Job {
        Uuid id;
        ImageSource plain;
        VelraEditorExportCanvas canvas;
        Size box;  // in pixels
    };
    std::vector<Job> jobs;
    jobs.reserve(editor_.editorItems.size());
    for (const auto& item : editor_.editorItems) {
        // The largest the strip shows the page: in the middle of the strip it makes.
        const double a = exportPreviewAspect(item);
        const Size size = exportStripPageSize(a, exportStripHeight(a), true);
        // Sizes are rounded up to whole pixels so that the preview is not smaller than its place:
        // 150.4 points at scale 2 is 300.8, which becomes 301.
        jobs.push_back({item.id, item.image, exportCanvas(item), {std::ceil(size.width * scale), std::ceil(size.height * scale)}});
    }
    runInBackground(
        [jobs = std::move(jobs)]() {
            std::unordered_map<Uuid, ImageSource> previews;
            previews.reserve(jobs.size());
            for (const auto& job : jobs) {
                ImageRef image = renderAnnotatedImage(job.canvas, job.box);
                // A page that cannot be drawn shows its picture.
                previews.emplace(job.id, image ? ImageSource::bitmap(std::move(image)) : job.plain);
            }
            return previews;
        },
        [this, alive = lifetime_.token(), generation](std::unordered_map<Uuid, ImageSource> previews) {
            if (!alive || generation != exportPreviewGeneration_) return;
            // The whole map is replaced in one assignment, so previews of pages that have left the
            // editor go with it and observers see no half-filled cache.
            editorExportPreviewCache = std::move(previews);
        });
}

ExportDestinationPicker& VelraEditorExportModel::destinationPicker() const {
    return seams_.exportDestinationPicker ? *seams_.exportDestinationPicker : ExportDestinationPicker::shared();
}

void VelraEditorExportModel::runExport(VelraEditorExportKind kind) {
    // A second press while a chooser is open is ignored; the flag is cleared when the chooser
    // answers.
    if (exportItems().empty() || isChoosingExportDestination.get()) return;
    if (kind == VelraEditorExportKind::groupedPDF)
        exportGroupedPDF();
    else
        exportSeparateImages();
}

void VelraEditorExportModel::exportSeparateImages() {
    // The pages and the format are fixed now: the name the chooser proposes and the bytes written
    // agree whatever the panel shows meanwhile. The annotations are read when the user confirms.
    const std::vector<VelraQuickViewerItem> pages = exportItems();
    const auto format = editorExportImageFormat.get();
    const bool jpeg = format == VelraEditorExportImageFormat::jpeg;
    const std::string extension = jpeg ? "jpg" : "png";
    // The one token is copied into the chooser's callback and again into the completion, as the
    // model can go away during either wait.
    auto alive = lifetime_.token();
    isChoosingExportDestination = true;
    // A single page gets a file chooser with a proposed name, several pages a folder chooser. This
    // goes by the number of pages, so the "all" scope with one page also ends up here.
    if (pages.size() == 1) {
        ExportDestinationPicker::SaveRequest request{
            exportFileName(pages[0], editor_.editorExportPreviewIndex.get(), extension),
            jpeg ? "image/jpeg" : "image/png", jpeg ? "JPEG image" : "PNG image"};
        destinationPicker().chooseSaveDestination(request, [this, alive, format, page = pages[0]](auto destination) {
            if (!alive) return;
            // Cleared before the destination is looked at, so that dismissing the chooser lets the
            // user export again.
            isChoosingExportDestination = false;
            if (!destination) return;
            isEditorExportWorking = true;
            // The captures are evaluated on the main thread: the renderer takes its snapshot and
            // the job is registered before the worker starts, so the job is known from the moment
            // the work is queued.
            runInBackground(
                [path = *destination, render = exportPageRenderer(page), format,
                 job = VelraExportJobs::shared().begin(destination->string())] {
                    std::string error;
                    // Writing watches the job's cancelled flag through a pointer. The captured job
                    // keeps it reachable for the length of the call.
                    const auto result = writeExportImage(path, render, format, &job->cancelled, &error);
                    // The job is ended on the worker as soon as writing returns, whether or not
                    // the model still lives to hear the result.
                    VelraExportJobs::shared().end(job);
                    return std::make_pair(result, error);
                },
                [this, alive](std::pair<VelraExportWriteResult, std::string> outcome) {
                    if (!alive) return;
                    const auto result = outcome.first;
                    // Must come before closeExportChoice below, which returns at once while this
                    // flag is set. On failure the panel stays open for another try.
                    isEditorExportWorking = false;
                    if (result == VelraExportWriteResult::cancelled) return;  // only when quitting
                    if (result == VelraExportWriteResult::prepareFailed)
                        host_.showEditorNotice("Velra couldn\u2019t prepare this image.", false);
                    else if (result == VelraExportWriteResult::saveFailed)
                        host_.showEditorNotice(
                            exportFailureNotice("Velra couldn\u2019t save this image.", outcome.second), false);
                    else {
                        closeExportChoice();
                        host_.showEditorNotice("Image exported", true);
                    }
                });
        });
        return;
    }
    ExportDestinationPicker::FolderRequest request{"Export", "Choose a folder for the separate Velra images."};
    destinationPicker().chooseFolder(request, [this, alive, pages, format, extension](auto folder) {
        if (!alive) return;
        isChoosingExportDestination = false;
        if (!folder) return;
        std::vector<VelraExportImagesPage> jobs;
        // More than one page only comes from the "all" scope, so the position in this list is also
        // the page's place in the editor when Export was pressed. Names and snapshots are made
        // here, before the work leaves the main thread.
        for (std::size_t i = 0; i < pages.size(); ++i)
            jobs.push_back({exportPageRenderer(pages[i]), exportFileName(pages[i], int(i), extension)});
        isEditorExportWorking = true;
        runInBackground(
            [path = *folder, jobs = std::move(jobs), format, job = VelraExportJobs::shared().begin(folder->string())] {
                std::string error;
                // Returns how many images were written. Comparing it with the page count is how
                // the callback tells a complete export.
                const int written = writeExportImages(path, jobs, format, &job->cancelled, &error);
                VelraExportJobs::shared().end(job);
                return std::make_pair(written, error);
            },
                        [this, alive, count = int(pages.size())](std::pair<int, std::string> outcome) {
                            if (!alive) return;
                            isEditorExportWorking = false;
                            // Any shortfall counts as failure: 4 written out of 5 gives the
                            // "couldn't finish" notice and leaves the panel open.
                            if (outcome.first != count) {
                                host_.showEditorNotice(
                                    exportFailureNotice("Velra couldn\u2019t finish the image export.", outcome.second),
                                    false);
                                return;
                            }
                            closeExportChoice();
                            host_.showEditorNotice(std::to_string(count) + " images exported", true);
                        });
    });
}

void VelraEditorExportModel::exportGroupedPDF() {
    // The pages are fixed before the chooser opens, so later changes to the scope or the page list
    // do not alter this export.
    const std::vector<VelraQuickViewerItem> pages = exportItems();
    auto alive = lifetime_.token();
    // The document is named after the session title of the first page, sanitised before the
    // extension is added.
    ExportDestinationPicker::SaveRequest request{
        sanitisedExportName(pages.empty() ? std::string("Velra export") : pages[0].sessionTitle) + ".pdf",
        "application/pdf", "PDF document"};
    isChoosingExportDestination = true;
    destinationPicker().chooseSaveDestination(request, [this, alive, pages](auto destination) {
        if (!alive) return;
        isChoosingExportDestination = false;
        if (!destination) return;
        // The editor's state for each page now; the pictures are read and drawn on the workers.
        std::vector<VelraEditorExportCanvas> canvases;
        // Snapshots are taken in page order, and the index the writer passes to its two callbacks
        // below picks from this list.
        for (const auto& page : pages) canvases.push_back(exportCanvas(page));
        isEditorExportWorking = true;
        runInBackground(
            [path = *destination, canvases = std::move(canvases),
             job = VelraExportJobs::shared().begin(destination->string())] {
                VelraPDFWriteOptions options;
                options.cancelled = &job->cancelled;
                std::string error;
                // The options hold a pointer to the local error text, which is valid because the
                // writer is called and returns within this function.
                options.error = &error;
                // The writer gets the page count and two callbacks, one that makes page i and one
                // that gives its cost, instead of finished pages. Both refer to this function's
                // locals, so they may only be used until the call returns.
                const auto result = writeGroupedPDF(
                    path, int(canvases.size()),
                    [&](int i) { return makeExportPDFPage(canvases[std::size_t(i)], options.compressionLevel); },
                    [&](int i) { return exportPDFPageCost(canvases[std::size_t(i)]); }, options);
                VelraExportJobs::shared().end(job);
                return std::make_pair(result, error);
            },
            [this, alive](std::pair<VelraPDFExportResult, std::string> outcome) {
                if (!alive) return;
                const auto result = outcome.first;
                // As with the images, the flag is cleared before the result is handled, so that
                // closeExportChoice can take effect on success.
                isEditorExportWorking = false;
                if (result == VelraPDFExportResult::cancelled) return;  // only when quitting
                if (result == VelraPDFExportResult::prepareFailed)
                    host_.showEditorNotice("Velra couldn\u2019t prepare the PDF.", false);
                else if (result == VelraPDFExportResult::saveFailed)
                    host_.showEditorNotice(exportFailureNotice("Velra couldn\u2019t save the PDF.", outcome.second), false);
                else {
                    closeExportChoice();
                    host_.showEditorNotice("PDF exported", true);
                }
            });
    });
}

}  // namespace velra
