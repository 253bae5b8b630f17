#pragma once
// Which menu of a page is open: its export menu or its duplicate menu.

namespace velra {

enum class VelraEditorScreenshotMenuKind { exportMenu, duplicate };

}  // namespace velra
