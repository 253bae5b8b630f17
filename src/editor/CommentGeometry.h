#pragma once
// Where a numbered comment's card, connector and handles stand on its page, in page points at the
// fitted size. Lengths that stay constant on screen are multiplied by s = commentScale(zoom).
// The text measure is cached by text and may be called from any thread (the export draws cards on
// a worker).

#include <cairo.h>
#include <pango/pango.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "core/Geometry.h"
#include "editor/VelraCommentResizeHandle.h"
#include "editor/VelraEditorComment.h"

namespace velra {

inline constexpr double kCommentCardWidth = 247;
inline constexpr double kCommentTextWidth = 221;     // the text's wrapping width inside the area
inline constexpr double kCommentTextAreaWidth = 241;
inline constexpr double kCommentHeaderHeight = 34;  // card height above and below the text area
inline constexpr double kCommentFontSize = 12;
inline constexpr const char* kCommentPlaceholder = "Add comments";
// Pango family of the card's text, the text area's included, so that measure and editor agree.
inline constexpr const char* kCommentFontFamily = "system-ui";

inline double commentScale(double zoom) { return 1 / std::max(zoom, 0.05); }

// Gives a layout the card's font: 12 points medium in kCommentFontFamily.
void setCommentFont(PangoLayout* layout);
// A layout of the card's text, or of its title on one line, `width` wide in the card's font at unit
// size, for drawing with `cr`. Its metrics are not hinted and its glyphs not placed on whole pixels,
// so it wraps the same at any scale, as the text measure does.
PangoLayout* commentCardLayout(cairo_t* cr, std::string_view text, double width, bool oneLine);

// Height of the text (or the placeholder when empty) laid out at 12 points medium in 221 points.
double commentTextHeight(std::string_view text);
// Text area height A and card height K = A + 34, both unscaled.
double commentTextAreaHeight(std::string_view text);
double commentCardHeight(std::string_view text);

Rect commentMarkerRect(const Rect& normalisedRect, Size page);

// The band of allowed card tops for a card of height `cardHeight` (already scaled) beside `marker`.
struct CommentCardBand {
    double lowTop = 0, highTop = 0;
};
CommentCardBand commentCardBand(const Rect& marker, double cardHeight, double s, double pageHeight);

// Whether a card stands right of its marker: it does where a card at the fitted size (247 points,
// 8 from the marker) fits before the page's right edge. Decided at the fitted size, not the zoom,
// so that zooming never moves a card to the other side and an exported page puts it where the
// editor does. `marker` and `pageWidth` in points of the fitted page.
bool commentCardOnRight(const Rect& marker, double pageWidth);

Rect commentCardFrame(const VelraEditorComment& comment, Size page, double s);
double commentConnectorY(const Rect& marker, const Rect& card, double s);

// The connector from the marker's edge facing the card to the card's near edge.
struct CommentConnector {
    double u = 0, v = 0, y = 0;
    double length() const { return std::abs(v - u); }
    double centreX() const { return (u + v) / 2; }
    // Shorter ones are not drawn and cannot be grabbed.
    bool isShown() const { return length() > 0.5; }
    // The grab strip that drags the card.
    Rect grabStrip(double s) const;
};
CommentConnector commentConnector(const Rect& marker, const Rect& card, double s);

// The text area inside a card frame: 3·s from its sides, 31·s below its top.
Rect commentTextAreaFrame(const Rect& card, double s);

// A resize handle's hit area, centred on its anchor of the marker.
Rect commentResizeHandleFrame(VelraCommentResizeHandle handle, const Rect& marker, double s);
// The visible knob's size (unscaled) and whether the handle is a corner.
Size commentResizeKnobSize(VelraCommentResizeHandle handle);
bool isCornerHandle(VelraCommentResizeHandle handle);

}  // namespace velra
