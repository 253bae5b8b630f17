// The page menu's actions: save to the session folder, export, copy, and the duplicates it hands
// to the editor. Rendering, encoding and writing run off the main thread; the outcome comes back as
// a notice while the model lives.

#include "capture/ShotDelivery.h"
#include "capture/VelraShotsStorage.h"
#include "core/BackgroundWork.h"
#include "core/Curves.h"
#include "core/Files.h"
#include "export/ExportDestinationPicker.h"
#include "export/ImageClipboard.h"
#include "export/VelraEditorExportModel.h"
#include "ui/Animation.h"
#include "ui/ViewAnimation.h"

namespace velra {

namespace fs = std::filesystem;

namespace {

// Shared by the save, export and copy actions for every failure before anything is written or
// handed to the clipboard.
constexpr const char* kCouldNotPrepare = "Velra couldn\u2019t prepare this screenshot.";

// The annotated page as PNG bytes; none when it cannot be decoded, drawn or encoded.
std::optional<std::vector<std::uint8_t>> annotatedPNG(const VelraEditorExportCanvas& canvas) {
    // Runs on a worker: both callers call it from inside a runInBackground job with a canvas taken
    // beforehand. A null image stops here, because encodePNG dereferences it.
    ImageRef image = renderAnnotatedImage(canvas);
    if (!image) return std::nullopt;
    return codec::encodePNG(*image, BackgroundShotWriter::kCompressionLevel);
}

// Separates two failures that need different notices. prepared false means that no folder, name or
// PNG could be had; prepared true with written empty means that the write itself failed.
struct SaveOutcome {
    std::optional<fs::path> written;
    bool prepared = false;  // a name was found and the page rendered and encoded
};

// Saving into the session folder: a folder that has vanished is made again only inside the shots
// root and claimed for the signed-in account, as the capture does, so it can be deleted later.
SaveOutcome saveIntoSessionFolder(VelraShotsStorage& storage, const VelraEditorExportCanvas& canvas,
                                  const fs::path& folder, const std::string& title,
                                  const std::optional<std::string>& accountID) {
    // The error_code overload does not throw; a folder that cannot be examined counts as missing
    // and takes the path below.
    std::error_code ec;
    const bool existed = fs::is_directory(folder, ec);
    if (!existed) {
        // Without a signed-in account there is nobody to claim a new folder for, so nothing is
        // created. An existing folder needs no account and skips this block.
        if (!accountID || !storage.ensureFolderInRoot(folder)) return {};
        if (!storage.claimFolderOwnership(folder, *accountID)) {
            // The folder was made just above but could not be claimed, so it is taken away again
            // rather than left without an owner.
            storage.removeFolderIfEmpty(folder);
            return {};
        }
    }
    // Asked before rendering so that a folder with no usable name fails without the cost of
    // drawing and encoding. The result is only tested; writeNextScreenshot is given the same
    // folder, title and extension for the actual write.
    if (!storage.nextScreenshotURL(folder, title, "png")) return {};
    auto png = annotatedPNG(canvas);
    if (!png) return {};
    // From here prepared is true even if the write returns no path, which gives the "couldn't
    // save" notice instead of the "couldn't prepare" one.
    return {storage.writeNextScreenshot(folder, title, "png", std::span<const std::uint8_t>(*png)), true};
}

}  // namespace

// ---- The page menu's actions ----

void VelraEditorExportModel::performScreenshotMenuAction(VelraEditorScreenshotMenuAction action,
                                                         const VelraQuickViewerItem& item) {
    const VelraQuickViewerItem page = item;  // the menu's page, whatever the action does to the list
    withViewAnimation(Animation::timingCurve(kRevealEasing, 0.2), [&] { editor_.closeScreenshotMenu(); });
    // The hover flag is cleared by a separately posted task, not within this call. The model may
    // be gone when that task runs, hence the token.
    Scheduler::main().post(0, [this, alive = pageActionsLifetime_.token()] {
        if (alive) editor_.isEditorScreenshotMenuHovered = false;
    });
    // Save, export and copy finish later through callbacks, while the duplicate and delete cases
    // call straight into the editor.
    switch (action) {
        case VelraEditorScreenshotMenuAction::saveToVelra: saveScreenshotToVelra(page); break;
        case VelraEditorScreenshotMenuAction::exportPage: exportScreenshot(page); break;
        case VelraEditorScreenshotMenuAction::copy: copyScreenshotToClipboard(page); break;
        case VelraEditorScreenshotMenuAction::duplicateRight:
            editor_.duplicatePage(page, VelraEditorDuplicateDirection::right);
            break;
        case VelraEditorScreenshotMenuAction::duplicateBelow:
            editor_.duplicatePage(page, VelraEditorDuplicateDirection::below);
            break;
        case VelraEditorScreenshotMenuAction::deleteDuplicate: editor_.deleteDuplicate(page); break;
    }
}

void VelraEditorExportModel::saveScreenshotToVelra(const VelraQuickViewerItem& item) {
    // The session folder is the parent of the page's file, so a page without a file has nowhere to
    // be saved. This check also guards the dereference in the capture below.
    if (!item.fileURL) {
        host_.showEditorNotice(kCouldNotPrepare, false);
        return;
    }
    VelraShotsStorage* storage = seams_.shotsStorage ? seams_.shotsStorage : &VelraShotsStorage::shared();
    // The capture initialisers run here on the main thread, so the worker gets a finished canvas,
    // folder, title and account and never touches the editor. The storage is held as a plain
    // pointer and has to outlive the job.
    runInBackground(
        [storage, canvas = exportCanvas(item), folder = item.fileURL->parent_path(), title = item.sessionTitle,
         account = activeAccountID()] { return saveIntoSessionFolder(*storage, canvas, folder, title, account); },
        [this, alive = pageActionsLifetime_.token()](SaveOutcome outcome) {
            // The file may already be written at this point; a model that has gone only means that
            // nobody is told.
            if (!alive) return;
            if (!outcome.prepared) {
                host_.showEditorNotice(kCouldNotPrepare, false);
            } else if (!outcome.written) {
                host_.showEditorNotice("Velra couldn\u2019t save this screenshot.", false);
            } else {
                if (seams_.revealFile)
                    seams_.revealFile(*outcome.written);
                else
                    revealInFinder(*outcome.written);
                host_.showEditorNotice("Saved to Velra", true);
            }
        });
}

void VelraEditorExportModel::exportScreenshot(const VelraQuickViewerItem& item) {
    // A page no longer in the editor's list is named as if it were the first, index 0.
    const int index = editor_.editorIndexOf(item.id).value_or(0);
    destinationPicker().chooseSaveDestination(
        {exportFileName(item, index, "png"), "image/png", "PNG image"},
        [this, item, alive = pageActionsLifetime_.token()](std::optional<fs::path> chosen) {
            if (alive) finishScreenshotExport(chosen, item);
        });
}

void VelraEditorExportModel::finishScreenshotExport(const std::optional<fs::path>& destination,
                                                    const VelraQuickViewerItem& item) {
    // No destination means the chooser was dismissed, which ends the action without a notice.
    if (!destination) return;
    enum class Outcome { notPrepared, notWritten, written };
    runInBackground(
        [canvas = exportCanvas(item), path = *destination] {
            auto png = annotatedPNG(canvas);
            if (!png) return Outcome::notPrepared;
            // The worker reports an outcome instead of showing a notice itself, since the host is
            // only used on the main thread.
            return files::writeAtomically(path, std::span<const std::uint8_t>(*png)) ? Outcome::written
                                                                                      : Outcome::notWritten;
        },
        [this, alive = pageActionsLifetime_.token()](Outcome outcome) {
            if (!alive) return;
            switch (outcome) {
                case Outcome::notPrepared: host_.showEditorNotice(kCouldNotPrepare, false); break;
                case Outcome::notWritten:
                    host_.showEditorNotice("Velra couldn\u2019t export this screenshot.", false);
                    break;
                case Outcome::written: host_.showEditorNotice("Screenshot exported", true); break;
            }
        });
}

void VelraEditorExportModel::copyScreenshotToClipboard(const VelraQuickViewerItem& item) {
    // Only the drawing runs on the worker. The clipboard is set in the second callback, after the
    // model's lifetime has been checked.
    runInBackground([canvas = exportCanvas(item)] { return renderAnnotatedImage(canvas); },
                    [this, alive = pageActionsLifetime_.token()](ImageRef image) {
                        if (!alive) return;
                        if (!image) {
                            host_.showEditorNotice(kCouldNotPrepare, false);
                            return;
                        }
                        const bool copied =
                            seams_.copyImageToClipboard ? seams_.copyImageToClipboard(image) : copyImageToClipboard(image);
                        if (copied)
                            host_.showEditorNotice("Copied to clipboard", true);
                        else
                            host_.showEditorNotice("Velra couldn\u2019t copy this screenshot.", false);
                    });
}

}  // namespace velra
