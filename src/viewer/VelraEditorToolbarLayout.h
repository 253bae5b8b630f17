#pragma once
// The editor toolbar's geometry and the looks that follow from the viewer's state, apart from any
// widget: the row's sections and their reveal stages, the tools' labels, the pens' rise and the
// shading of their colour band.
//
// Coordinates are points in the toolbar's 563 × 100 frame, origin at its top-leading corner; the
// white back layer is its bottom 40 points.

#include <array>
#include <optional>
#include <string_view>

#include "core/Geometry.h"
#include "editor/VelraEditorTool.h"

namespace velra {

inline constexpr double kEditorToolbarWidth = 563;
inline constexpr double kEditorToolbarCollapsedWidth = 40;
inline constexpr double kEditorToolbarHeight = 100;
inline constexpr double kEditorToolbarBarHeight = 40;
inline constexpr int kEditorToolbarStages = 10;

// The row from left to right; the spacers between these make up the rest of the 563 points.
enum class VelraEditorToolbarSection {
    collapse,
    pens,
    firstDivider,
    move,
    secondDivider,
    colourAndStroke,
    thirdDivider,
    history,
};

struct VelraEditorToolbarSectionFrame {
    VelraEditorToolbarSection section;
    double x;
    double width;
    int stage;  // 0: shown whenever the toolbar is (the pens reveal one by one instead)
};

// collapse 40, spacer 4, pens 220, spacer 10, divider 2, 14, move 32, 14, divider 2, 14, colour and
// stroke 104, 14, divider 2, 14, history 73, spacer 4.
inline constexpr std::array<VelraEditorToolbarSectionFrame, 8> kEditorToolbarSections{{
    {VelraEditorToolbarSection::collapse, 0, 40, 0},
    {VelraEditorToolbarSection::pens, 44, 220, 0},
    {VelraEditorToolbarSection::firstDivider, 274, 2, 5},
    {VelraEditorToolbarSection::move, 290, 32, 6},
    {VelraEditorToolbarSection::secondDivider, 336, 2, 7},
    {VelraEditorToolbarSection::colourAndStroke, 352, 104, 8},
    {VelraEditorToolbarSection::thirdDivider, 470, 2, 9},
    {VelraEditorToolbarSection::history, 486, 73, 10},
}};

const VelraEditorToolbarSectionFrame& editorToolbarSection(VelraEditorToolbarSection section);

// One row of the tool table.
struct VelraEditorToolInfo {
    VelraEditorTool tool;
    std::string_view asset;              // the pen image or the move icon; empty for arrow
    std::string_view accessibilityLabel;
    std::string_view hoverLabel;
    std::string_view keyBadge;           // empty: no badge
    Point labelCentre;
    int stage;                           // 0: no button
};

const VelraEditorToolInfo& editorToolInfo(VelraEditorTool tool);
// The tools with a hover label, in the order they are drawn.
inline constexpr std::array<VelraEditorTool, 5> kEditorHoverLabelTools{
    VelraEditorTool::marker, VelraEditorTool::highlighter, VelraEditorTool::blur, VelraEditorTool::comment,
    VelraEditorTool::move};
inline constexpr std::array<VelraEditorTool, 4> kEditorPenTools{
    VelraEditorTool::marker, VelraEditorTool::highlighter, VelraEditorTool::blur, VelraEditorTool::comment};

inline constexpr double kEditorPenWidth = 52;
inline constexpr double kEditorPenImageHeight = 108;
inline constexpr double kEditorPenSpacing = 4;
// How far a pen is drawn down its 100-point frame: less is higher.
inline constexpr double kEditorPenSelectedOffset = 18;
inline constexpr double kEditorPenHoveredOffset = 30;
inline constexpr double kEditorPenRestingOffset = 38;
// A pen not yet revealed waits this much lower, transparent.
inline constexpr double kEditorPenHiddenDrop = 42;
// A section not yet revealed waits this much lower, transparent.
inline constexpr double kEditorSectionHiddenDrop = 12;

double editorPenOffset(VelraEditorTool pen, std::optional<VelraEditorTool> selected,
                       std::optional<VelraEditorTool> hovered);
// The pen's frame in the toolbar (52 × 100, bottom-aligned in the row).
Rect editorPenFrame(VelraEditorTool pen);

// The band of colour on the marker's and the highlighter's tip: g × h, none for the other pens.
std::optional<Size> editorPenBandSize(VelraEditorTool pen);

// One stop of a band gradient: white or black at an opacity.
struct VelraPenBandStop {
    double location;
    bool white;
    double opacity;
};
// Darker colours get lighter shading: d = (0.55 - brightness) / 0.55, clamped to 0 … 1.
double editorPenBandDarkness(double brightness);
// Across the band, leading to trailing.
std::array<VelraPenBandStop, 6> editorPenBandShadingStops(double brightness);
// Down the band, top to bottom (opacity 0 is clear).
std::array<VelraPenBandStop, 4> editorPenBandVerticalStops();

}  // namespace velra
