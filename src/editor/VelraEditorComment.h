#pragma once
// One numbered comment on a page. Its area is normalised to the page (origin top-left).

#include <string>

#include "core/Geometry.h"
#include "core/Uuid.h"
#include "editor/VelraEditorCommentTheme.h"

namespace velra {

struct VelraEditorComment {
    Uuid id;
    Uuid itemID;  // the page it belongs to
    // One above the highest live number when made; never renumbered, so gaps and repeats occur.
    int number = 1;
    Rect normalisedRect;
    std::string text;
    double normalisedCardYOffset = 0;  // fraction of the page height
    std::string title;
    VelraEditorCommentTheme theme = VelraEditorCommentTheme::blue;

    // The title without surrounding white space, or "Comment <number>" when that leaves nothing.
    std::string displayTitle() const;
};

}  // namespace velra
