// What the viewer's header asks of the model: the counter's text, the mode switch's rule and the
// locate button's reveal.

#include "capture/VelraShotsStorage.h"
#include "viewer/VelraQuickViewerView.h"

namespace velra {

std::string VelraQuickViewerView::screenshotCounterText() const {
    return "Screenshot " + std::to_string(editor_.selectedIndex.get() + 1);
}

void VelraQuickViewerView::chooseEditorMode(bool editor) {
    if (editor == editor_.isEditorMode.get()) return;
    if (editor)
        enterEditorMode();
    else
        leaveEditorMode();
}

void VelraQuickViewerView::revealCurrentScreenshot() {
    if (const auto& file = editor_.currentItem().fileURL) revealInFinder(*file);
}

}  // namespace velra
