/*
 * Turns a TextStyle into label properties plus one Pango attribute list, without touching the
 * label's text.
 */
#include "ui/TextLabel.h"

namespace velra {

void applyTextStyle(Gtk::Label& label, const TextStyle& style) {
    label.set_xalign(0);
    label.set_yalign(0);
    label.set_wrap(style.lines == TextStyle::Lines::wrapped);
    // WORD_CHAR breaks inside a word only when the word alone is too long for the line.
    if (style.lines == TextStyle::Lines::wrapped) label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    label.set_single_line_mode(style.lines == TextStyle::Lines::singleLine);
    label.set_ellipsize(style.lines == TextStyle::Lines::singleLine ? Pango::EllipsizeMode::END
                                                                     : Pango::EllipsizeMode::NONE);
    const Gdk::RGBA& c = style.colour;
    PangoAttrList* attrs = pango_attr_list_new();
    // An absolute size is given in Pango units and skips the font resolution: 13 becomes 13 × 1024
    // = 13312.
    pango_attr_list_insert(attrs, pango_attr_size_new_absolute(static_cast<int>(style.size * PANGO_SCALE)));
    pango_attr_list_insert(attrs, pango_attr_weight_new(style.weight));
    // Pango takes 16-bit channels, so 0.5 becomes 32767 (truncated); opacity needs its own
    // attribute, added next.
    pango_attr_list_insert(attrs, pango_attr_foreground_new(static_cast<guint16>(c.get_red() * 65535),
                                                            static_cast<guint16>(c.get_green() * 65535),
                                                            static_cast<guint16>(c.get_blue() * 65535)));
    pango_attr_list_insert(attrs, pango_attr_foreground_alpha_new(static_cast<guint16>(c.get_alpha() * 65535)));
    // Size 13 with spacing 4 gives 15.6 + 4 = 19.6 per line; without spacing the font's own height
    // stays.
    if (style.lineSpacing > 0)
        pango_attr_list_insert(attrs,
                               pango_attr_line_height_new_absolute(static_cast<int>(style.lineHeight() * PANGO_SCALE)));
    // Replaces the label's earlier list whole; the label holds its own reference, so ours is
    // dropped next.
    gtk_label_set_attributes(label.gobj(), attrs);
    pango_attr_list_unref(attrs);
}

Gtk::Label* makeTextLabel(const std::string& text, const TextStyle& style) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    applyTextStyle(*label, style);
    return label;
}

}  // namespace velra
