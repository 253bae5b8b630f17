#pragma once
// A running drag of a comment's card.

#include "core/Uuid.h"

namespace velra {

struct VelraCommentCardDragInteraction {
    Uuid commentID;
    double initialNormalisedOffset = 0;  // the card's offset when the drag began
};

}  // namespace velra
