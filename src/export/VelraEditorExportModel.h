#pragma once
// The export's model: the export panel's state (shown, kind, scope, format, previews, a run in
// progress), the export runs it starts, and the page menu's save, export and copy. Members are
// split by concern: the panel and its runs in VelraEditorExportModel.cpp, the page menu's actions in
// +PageActions.cpp, what a page renders and its file name in +Rendering.cpp. Main thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Image.h"
#include "core/Observable.h"
#include "core/Scheduler.h"
#include "core/Task.h"
#include "core/Uuid.h"
#include "editor/VelraEditorModel.h"
#include "editor/VelraEditorScreenshotMenuAction.h"
#include "export/VelraEditorExport.h"
#include "export/VelraEditorExportCanvas.h"

namespace velra {

class ExportDestinationPicker;
class VelraShotsStorage;

// What later work provides, and what tests replace: the page actions' desktop, where an export
// goes, the clipboard, the file manager and the session folders. None: the shared chooser, the
// display's clipboard, revealInFinder and the shared storage.
struct VelraEditorExportSeams {
    ExportDestinationPicker* exportDestinationPicker = nullptr;
    std::function<bool(const ImageRef&)> copyImageToClipboard;
    std::function<void(const std::filesystem::path&)> revealFile;
    VelraShotsStorage* shotsStorage = nullptr;
};

class VelraEditorExportModel {
public:
    // The editor, its host and the seams must outlive the model.
    VelraEditorExportModel(VelraEditorModel& editor, VelraEditorHost& host, VelraEditorExportSeams& seams);
    VelraEditorExportModel(const VelraEditorExportModel&) = delete;
    VelraEditorExportModel& operator=(const VelraEditorExportModel&) = delete;

    VelraEditorModel& editor() { return editor_; }
    const VelraEditorModel& editor() const { return editor_; }

    Observable<bool> isEditorExportChoiceVisible{false};
    Task editorExportDismissTask;
    Task editorExportCacheTask;
    Observable<std::optional<VelraEditorExportKind>> editorExportKind;
    Observable<VelraEditorExportScope> editorExportScope{VelraEditorExportScope::all};
    Observable<VelraEditorExportImageFormat> editorExportImageFormat{VelraEditorExportImageFormat::png};
    Observable<bool> isEditorExportPDFScrolled{false};
    // The annotated previews by page id, at the strip's pixel size (never a full-size copy).
    Observable<std::unordered_map<Uuid, ImageSource>> editorExportPreviewCache;
    Observable<bool> isEditorExportWorking{false};
    // A destination chooser of an export is open: one at a time, so Export waits for its answer.
    Observable<bool> isChoosingExportDestination{false};

    // ---- The panel (VelraEditorExportModel.cpp) ----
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

    // ---- Rendering and names (VelraEditorExportModel+Rendering.cpp) ----
    // What renderAnnotatedImage draws for the page now: its committed strokes and comments (not
    // what is still being drawn) and the scale of its fitted page. Cheap; the render may run on
    // any thread.
    VelraEditorExportCanvas exportCanvas(const VelraQuickViewerItem& item) const;
    // The page's export file name for its place `index` among the editor's pages.
    std::string exportFileName(const VelraQuickViewerItem& item, int index, std::string_view extension) const;

    // ---- The page menu's actions (VelraEditorExportModel+PageActions.cpp) ----
    // The page menu's choice: closes the menu, then acts.
    void performScreenshotMenuAction(VelraEditorScreenshotMenuAction action, const VelraQuickViewerItem& item);
    // Render, encode and write run off the main thread; the notice comes when they are done.
    void saveScreenshotToVelra(const VelraQuickViewerItem& item);
    void exportScreenshot(const VelraQuickViewerItem& item);
    void copyScreenshotToClipboard(const VelraQuickViewerItem& item);

private:
    // ---- The panel's steps and runs (VelraEditorExportModel.cpp) ----
    Task rebuildExportPreviewsLater();
    Task resetExportChoiceLater();
    void exportSeparateImages();
    void exportGroupedPDF();
    ExportDestinationPicker& destinationPicker() const;

    // ---- The page menu's last step (VelraEditorExportModel+PageActions.cpp) ----
    void finishScreenshotExport(const std::optional<std::filesystem::path>& destination, const VelraQuickViewerItem& item);

    // ---- What the model answers to ----
    VelraEditorModel& editor_;
    VelraEditorHost& host_;
    VelraEditorExportSeams& seams_;
    std::uint64_t exportPreviewGeneration_ = 0;
    // Answers of background work come back only while the model lives.
    Lifetime pageActionsLifetime_;
    // Last: what is not cancelled checks it, and it dies first.
    Lifetime lifetime_;
};

}  // namespace velra
