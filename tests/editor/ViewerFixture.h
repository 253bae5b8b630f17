#pragma once
// A viewer model over pages that never decode, saving into a store of its own.

#include <memory>
#include <vector>

#include "editor/EditorFixtures.h"
#include "viewer/VelraQuickViewerView.h"

namespace velra::testing {

struct ViewerFixture {
    VelraEditorProgressStore store;
    Uuid sessionID = Uuid::generate();
    std::vector<VelraQuickViewerItem> items;
    std::vector<int> reportedIndexes;
    std::unique_ptr<VelraQuickViewerView> view;

    // Opens `pages` (picture sizes) in the editor, fitted into 800 × 500 boxes.
    explicit ViewerFixture(std::vector<Size> pages = {{1600, 1000}, {1600, 1000}}) {
        for (Size s : pages) items.push_back(page(s.width, s.height, "T"));
        open(true);
    }

    VelraQuickViewerView& open(bool editor, int start = 0) {
        VelraQuickViewerView::Inputs inputs{sessionID, items, editor, {}, {}, [this](int i) { reportedIndexes.push_back(i); }};
        VelraQuickViewerView::Seams seams;
        seams.progressStore = &store;
        view = std::make_unique<VelraQuickViewerView>(std::move(inputs), store.progress(sessionID), start, seams);
        view->editor().editorReferenceViewportSize = {800, 500};
        view->editor().canvasSize = Size{960, 500};
        return *view;
    }

    // A press at `from`, moves through `path` and a release, in page points of page `index`.
    void drag(std::size_t index, Point from, std::vector<Point> path = {}) {
        auto& v = *view;
        const VelraQuickViewerItem item = v.editor().editorItems[index];
        const Size size = v.editor().fittedPageSize(item, v.editor().canvasSize.get());
        VelraCanvasDragValue value{from, from};
        v.editor().handleCanvasDrag(value, item, size);
        for (Point p : path) {
            value.location = p;
            v.editor().handleCanvasDrag(value, item, size);
        }
        v.editor().endCanvasDrag(value, item);
    }

    // A comment of 40 × 30 points dragged out at `at`, with no comment selected before.
    void newComment(std::size_t index, Point at) {
        view->editor().selectedEditorCommentID = std::nullopt;
        view->editor().focusedEditorCommentID = std::nullopt;
        drag(index, at, {{at.x + 40, at.y + 30}});
    }
};

}  // namespace velra::testing
