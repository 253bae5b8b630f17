#pragma once
// The levels the recents' pictures are drawn from, kept apart from the editor's and the viewer's
// large cache and bounded by count: a list of fifty rows scrolled through, or a session's
// screenshots stepped through one by one, keeps the levels of the few pictures near sight, not
// one of every picture ever shown. A picture in sight holds its own level whatever the bound; a
// picture shown again after its level went is decoded anew, at the size it is shown.

#include <cstddef>

namespace velra {

class VelraCanvasImageLevelCache;

// The rows' previews (home, All Recents, the detail's header card): about three screens of the
// All Recents list (five rows each).
inline constexpr std::size_t kRecentRowLevelsKept = 16;
// The detail's screenshot viewer: the screenshot shown and the ones a step either side.
inline constexpr std::size_t kRecentScreenshotLevelsKept = 3;

VelraCanvasImageLevelCache& recentRowPreviewLevels();
VelraCanvasImageLevelCache& recentScreenshotViewerLevels();

}  // namespace velra
