#pragma once
// The choices of the page menus, in menu order.

namespace velra {

enum class VelraEditorScreenshotMenuAction { saveToVelra, exportPage, copy, duplicateRight, duplicateBelow, deleteDuplicate };

}  // namespace velra
