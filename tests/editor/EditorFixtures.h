#pragma once
// Pages and strokes for the editor tests: pages of a given picture size that never decode.

#include <string>
#include <vector>

#include "core/ImageSource.h"
#include "core/Uuid.h"
#include "editor/VelraEditorStroke.h"
#include "editor/VelraQuickViewerItem.h"

namespace velra::testing {

inline VelraQuickViewerItem page(double width, double height, std::string title = "T") {
    return {Uuid::generate(), ImageSource::file("/nonexistent/page.png", int(width), int(height)), std::nullopt,
            std::move(title)};
}

inline VelraEditorStrokeRef committedStroke(const Uuid& itemID, VelraEditorStrokeKind kind = VelraEditorStrokeKind::marker) {
    VelraEditorStroke s;
    s.id = Uuid::generate();
    s.itemID = itemID;
    s.kind = kind;
    s.normalisedPoints = {{0.1, 0.1}, {0.5, 0.5}};
    s.lineWidth = 16;
    return std::make_shared<const VelraEditorStroke>(std::move(s));
}

}  // namespace velra::testing
