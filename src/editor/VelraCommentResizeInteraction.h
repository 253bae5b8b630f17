#pragma once
// A running resize of a comment's rectangle.

#include "core/Geometry.h"
#include "core/Uuid.h"
#include "editor/VelraCommentResizeHandle.h"

namespace velra {

struct VelraCommentResizeInteraction {
    Uuid commentID;
    VelraCommentResizeHandle handle = VelraCommentResizeHandle::topLeft;
    Rect initialRect;  // the comment's normalised rectangle when the resize began
};

}  // namespace velra
