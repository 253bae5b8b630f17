#pragma once
// The open page menu; at most one is open at a time.

#include "core/Uuid.h"
#include "editor/VelraEditorScreenshotMenuKind.h"

namespace velra {

struct VelraEditorScreenshotMenuSelection {
    Uuid itemID;
    VelraEditorScreenshotMenuKind kind = VelraEditorScreenshotMenuKind::exportMenu;
    bool operator==(const VelraEditorScreenshotMenuSelection&) const = default;
};

}  // namespace velra
