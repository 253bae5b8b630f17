#pragma once
// Labels in the interface's text styles: the system font at a size in points, a weight, a colour
// (with its opacity), optional extra space between lines, and how lines are laid out.
//
//   auto* title = makeTextLabel("Continue", {.size = 16, .weight = PANGO_WEIGHT_MEDIUM, .colour = colorFromHex("000000")});

#include <gtkmm/label.h>
#include <pango/pango.h>

#include <string>

namespace velra {

struct TextStyle {
    // singleLine: one line, cut with an ellipsis; wrapped: wraps at the width it is given;
    // natural: the text's own line breaks only, never wrapped nor cut.
    enum class Lines { singleLine, wrapped, natural };

    double size = 13;
    PangoWeight weight = PANGO_WEIGHT_NORMAL;
    Gdk::RGBA colour{1, 1, 1, 1};
    // Points added to the font's own line height (1.2 × size) between lines; 0 leaves it as it is.
    double lineSpacing = 0;
    Lines lines = Lines::singleLine;

    // The height one line takes: 1.2 × size + lineSpacing when spacing is set.
    double lineHeight() const { return size * 1.2 + lineSpacing; }
};

// A new managed label, aligned to its top-leading corner.
Gtk::Label* makeTextLabel(const std::string& text, const TextStyle& style);
// Restyles a label (its text stays).
void applyTextStyle(Gtk::Label& label, const TextStyle& style);

}  // namespace velra
