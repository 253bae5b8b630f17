/*
 * Builds the viewer's model for a start in Quick Look or in the editor, fits pictures into the
 * reader, and answers the editor model, which receives this object as its host. Index changes go
 * on to `onIndexChange` and messages to the notice. The canvas appearing starts the toolbar's
 * reveal if the viewer opened in the editor.
 */
#include "viewer/VelraQuickViewerView.h"

#include <algorithm>

namespace velra {

// The editor is given the `items` member because `inputs.items` has already been moved from; this
// relies on the members' declaration order.
VelraQuickViewerView::VelraQuickViewerView(Inputs inputs, const VelraEditorProgressStore::Progress& progress,
                                           int startIndex, Seams seamsIn)
    : sessionID(inputs.sessionID),
      items(std::move(inputs.items)),
      startsInEditor(inputs.startsInEditor),
      onClose(std::move(inputs.onClose)),
      onEditorModeChange(std::move(inputs.onEditorModeChange)),
      onIndexChange(std::move(inputs.onIndexChange)),
      seams(std::move(seamsIn)),
      editor_(items, sessionID, startsInEditor, progress, startIndex, *this, seams),
      export_(editor_, *this, seams),
      editorSurfaceProgress(startsInEditor ? 1.0 : 0.0),
      isQuickLookSurfaceMounted(!startsInEditor),
      isEditorCanvasMounted(startsInEditor),
      isEditorEntryVisible(!startsInEditor) {}

Size VelraQuickViewerView::quickLookFittedSize(Size reader, const VelraQuickViewerItem& item) const {
    const Size picture = item.pictureSize();
    const double aspect = picture.width / std::max(picture.height, 1.0);
    // The negated test also catches NaN. A 1600 × 900 picture in an 800 × 600 reader is limited by
    // width and becomes 800 × 450.
    if (!(aspect > 0) || reader.width <= 0 || reader.height <= 0) return {0, 0};
    if (reader.width / reader.height < aspect) return {reader.width, reader.width / aspect};
    return {reader.height * aspect, reader.height};
}

void VelraQuickViewerView::editorDidShowScreenshot(int index) {
    if (onIndexChange) onIndexChange(index);
}

void VelraQuickViewerView::showEditorNotice(const std::string& message, bool isSuccess) {
    showExportNotice(message, isSuccess);
}

void VelraQuickViewerView::editorCanvasDidAppear() {
    if (startsInEditor) startEditorEntryIfNeeded();
}

}  // namespace velra
