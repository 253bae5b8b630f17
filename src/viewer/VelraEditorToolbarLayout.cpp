/*
 * Answers the toolbar's questions of place and look from constant tables and plain arithmetic,
 * keeping no state of its own, so equal arguments give equal results.
 */
#include "viewer/VelraEditorToolbarLayout.h"

#include <algorithm>

namespace velra {

namespace {

// A label is centred on its control: the first pen starts at 44 and is 52 wide, giving 70, and
// each next pen is 56 further on; the move tool gives 290 + 16 = 306.
constexpr std::array<VelraEditorToolInfo, 6> kTools{{
    {VelraEditorTool::marker, "editor-marker-tool", "Marker", "Marker", "S", {70, -18}, 1},
    {VelraEditorTool::highlighter, "editor-highlighter-tool", "Highlighter", "Highlighter", "H", {126, -18}, 2},
    {VelraEditorTool::blur, "editor-blur-tool", "Blur", "Blur tool", "B", {182, -18}, 3},
    {VelraEditorTool::comment, "editor-comment-tool", "Comment", "Comment", "C", {238, -18}, 4},
    {VelraEditorTool::move, "editor-move-tool-icon", "Move", "Move", "M", {306, 45}, 6},
    {VelraEditorTool::arrow, "", "Arrow", "Arrow", "", {306, -18}, 0},
}};

}  // namespace

// The search result is dereferenced unchecked, so a section added to the enum needs its row in the
// table too.
const VelraEditorToolbarSectionFrame& editorToolbarSection(VelraEditorToolbarSection section) {
    return *std::find_if(kEditorToolbarSections.begin(), kEditorToolbarSections.end(),
                         [section](const auto& s) { return s.section == section; });
}

const VelraEditorToolInfo& editorToolInfo(VelraEditorTool tool) {
    return *std::find_if(kTools.begin(), kTools.end(), [tool](const auto& t) { return t.tool == tool; });
}

// Selection is tested first: a pen both chosen and hovered stays at 18 and does not drop to 30.
double editorPenOffset(VelraEditorTool pen, std::optional<VelraEditorTool> selected,
                       std::optional<VelraEditorTool> hovered) {
    if (selected == pen) return kEditorPenSelectedOffset;
    if (hovered == pen) return kEditorPenHoveredOffset;
    return kEditorPenRestingOffset;
}

Rect editorPenFrame(VelraEditorTool pen) {
    // The position in the pen list sets x: blur is at index 2, so 44 + 2 × 56 = 156. Pass only
    // pens; another tool would get the index one past the last.
    const auto it = std::find(kEditorPenTools.begin(), kEditorPenTools.end(), pen);
    const double index = double(it - kEditorPenTools.begin());
    const double x = editorToolbarSection(VelraEditorToolbarSection::pens).x + index * (kEditorPenWidth + kEditorPenSpacing);
    return {x, 0, kEditorPenWidth, kEditorToolbarHeight};
}

std::optional<Size> editorPenBandSize(VelraEditorTool pen) {
    if (pen == VelraEditorTool::marker) return Size{14, 15.8};
    if (pen == VelraEditorTool::highlighter) return Size{16, 16.2};
    return std::nullopt;
}

// A brightness of 0.275 gives 0.5; from 0.55 upwards the result is 0.
double editorPenBandDarkness(double brightness) { return std::clamp((0.55 - brightness) / 0.55, 0.0, 1.0); }

std::array<VelraPenBandStop, 6> editorPenBandShadingStops(double brightness) {
    const double d = editorPenBandDarkness(brightness);
    return {{
        {0, false, 0.48 - 0.15 * d},
        {0.18, false, 0.21 - 0.09 * d},
        {0.43, true, 0.09 + 0.17 * d},
        {0.57, true, 0.04 * d},
        {0.82, false, 0.2 - 0.07 * d},
        {1, false, 0.52 - 0.15 * d},
    }};
}

std::array<VelraPenBandStop, 4> editorPenBandVerticalStops() {
    return {{{0, false, 0.1}, {0.34, false, 0}, {0.72, false, 0.07}, {1, false, 0.36}}};
}

}  // namespace velra
