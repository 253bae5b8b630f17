#pragma once
// The eight handles of a comment's rectangle, clockwise from the top-left corner.

#include <array>
#include <optional>

namespace velra {

enum class VelraCommentResizeHandle { topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left };

inline constexpr std::array<VelraCommentResizeHandle, 8> kAllCommentResizeHandles{
    VelraCommentResizeHandle::topLeft,    VelraCommentResizeHandle::top,
    VelraCommentResizeHandle::topRight,   VelraCommentResizeHandle::right,
    VelraCommentResizeHandle::bottomRight, VelraCommentResizeHandle::bottom,
    VelraCommentResizeHandle::bottomLeft, VelraCommentResizeHandle::left};

// 0...7 in the order above; anything else gives none.
inline std::optional<VelraCommentResizeHandle> commentResizeHandle(int raw) {
    if (raw < 0 || raw >= int(kAllCommentResizeHandles.size())) return std::nullopt;
    return kAllCommentResizeHandles[std::size_t(raw)];
}

}  // namespace velra
