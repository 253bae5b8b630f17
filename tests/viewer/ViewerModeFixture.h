#pragma once
// A viewer model on the virtual clock, recording what it tells the window and the session detail.

#include <vector>

#include "core/Scheduler.h"
#include "editor/ViewerFixture.h"

namespace velra::testing {

struct ViewerModeFixture {
    VirtualScheduler clock;
    ScopedMainScheduler scope{clock};
    ViewerFixture f;
    std::vector<bool> modeChanges;

    explicit ViewerModeFixture(std::vector<Size> pages = {{1600, 1000}, {1600, 1000}, {1600, 1000}},
                               bool editor = false, int start = 0)
        : f(std::move(pages)) {
        open(editor, start);
    }
    VelraQuickViewerView& open(bool editor, int start = 0) {
        auto& v = f.open(editor, start);
        v.onEditorModeChange = [this](bool on) { modeChanges.push_back(on); };
        v.editor().canvasSize = Size{1160, 670};
        v.editor().editorReferenceViewportSize = {1000, 670};
        return v;
    }
    VelraQuickViewerView& view() { return *f.view; }
    // The clock moved to `t` seconds after `since`.
    void at(double since, double t) { clock.advanceTo(since + t); }
};

}  // namespace velra::testing
