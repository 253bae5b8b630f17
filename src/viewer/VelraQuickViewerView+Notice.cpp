// The notice at the top of the viewer: one at a time, a new one replaces the shown one and
// restarts its 2.8 s.

#include "core/Curves.h"
#include "ui/ViewAnimation.h"
#include "viewer/VelraQuickViewerView.h"

namespace velra {

void VelraQuickViewerView::showExportNotice(const std::string& message, bool isSuccess) {
    editorExportNoticeTask.cancel();
    withViewAnimation(Animation::timingCurve(kRevealEasing, 0.34),
                      [&] { editorExportNotice = VelraEditorExportNotice{message, isSuccess}; });
    editorExportNoticeTask = hideExportNoticeLater();
}

Task VelraQuickViewerView::hideExportNoticeLater() {
    co_await sleepFor(2.8);
    if (Task::currentIsCancelled()) co_return;
    withViewAnimation(Animation::timingCurve(kRevealEasing, 0.34), [&] { editorExportNotice = std::nullopt; });
    if (editorExportNoticeTask.holdsCurrent()) editorExportNoticeTask = Task();
}

}  // namespace velra
