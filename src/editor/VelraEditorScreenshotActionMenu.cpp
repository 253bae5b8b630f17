/*
 * Draws a small panel of action rows and reports the row on which a primary click is released. The
 * rows are fixed at construction, and their order ties together the layout, the hover values and
 * the icon tints, which are all reached by the same index. Pointer events set the hovered action,
 * which starts one animation per changed row; the ticker is given the animating test, and each
 * snapshot reads the current values. Mapping the widget restarts its fade from zero, and nothing
 * is drawn while the opacity is zero.
 */
#include "editor/VelraEditorScreenshotActionMenu.h"

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "core/Curves.h"
#include "core/Scheduler.h"
#include "ui/AssetCatalog.h"
#include "ui/RendererCache.h"
#include "ui/ColorFromHex.h"
#include "ui/EffectBin.h"
#include "ui/PermissionAssetIcon.h"
#include "ui/Tooltips.h"
#include "ui/VelraShape.h"

namespace velra {

namespace {

using Action = VelraEditorScreenshotMenuAction;

// Blends each channel in a straight line: t of 0 gives a, 1 gives b. Nothing is clamped here, so
// the caller keeps t within 0 to 1.
Gdk::RGBA mix(const Gdk::RGBA& a, const Gdk::RGBA& b, double t) {
    return Gdk::RGBA(a.get_red() + (b.get_red() - a.get_red()) * t, a.get_green() + (b.get_green() - a.get_green()) * t,
                     a.get_blue() + (b.get_blue() - a.get_blue()) * t,
                     a.get_alpha() + (b.get_alpha() - a.get_alpha()) * t);
}

void setSource(cairo_t* cr, const Gdk::RGBA& c) {
    cairo_set_source_rgba(cr, c.get_red(), c.get_green(), c.get_blue(), c.get_alpha());
}

}  // namespace

std::vector<Action> VelraEditorScreenshotActionMenu::rowsFor(VelraEditorScreenshotMenuKind kind, bool isDuplicate) {
    if (kind == VelraEditorScreenshotMenuKind::exportMenu) return {Action::saveToVelra, Action::exportPage, Action::copy};
    // The delete row comes last and only on a duplicate, so the two add rows keep their places in
    // both forms of the menu.
    std::vector<Action> rows{Action::duplicateRight, Action::duplicateBelow};
    if (isDuplicate) rows.push_back(Action::deleteDuplicate);
    return rows;
}

std::string VelraEditorScreenshotActionMenu::title(Action action) {
    switch (action) {
        case Action::saveToVelra: return "Save to Velra";
        case Action::exportPage: return "Export";
        case Action::copy: return "Copy to Clipboard";
        case Action::duplicateRight: return "Add a duplicate to right";
        case Action::duplicateBelow: return "Add a duplicate below";
        case Action::deleteDuplicate: return "Delete this duplicate";
    }
    return {};
}

std::string VelraEditorScreenshotActionMenu::assetName(Action action) {
    switch (action) {
        case Action::saveToVelra: return "editor-screenshot-save-to-velra-icon";
        case Action::exportPage: return "editor-screenshot-export-menu-icon";
        case Action::copy: return "editor-screenshot-copy-icon";
        case Action::duplicateRight: return "editor-screenshot-duplicate-right-icon";
        case Action::duplicateBelow: return "editor-screenshot-duplicate-below-icon";
        case Action::deleteDuplicate: return "comment-menu-delete-icon";
    }
    return {};
}

std::string VelraEditorScreenshotActionMenu::symbolName(Action action) {
    switch (action) {
        case Action::saveToVelra: return "externaldrive";
        case Action::exportPage: return "arrow.down.to.line.circle";
        case Action::copy: return "doc.on.doc";
        case Action::duplicateRight: return "arrow.right";
        case Action::duplicateBelow: return "arrow.down";
        case Action::deleteDuplicate: return "trash";
    }
    return {};
}

VelraEditorScreenshotActionMenu::VelraEditorScreenshotActionMenu(VelraEditorScreenshotMenuKind kind, bool isDuplicate,
                                                                 std::function<void(Action)> onSelect)
    : Glib::ObjectBase("VelraEditorScreenshotActionMenu"),
      rows_(rowsFor(kind, isDuplicate)),
      onSelect_(std::move(onSelect)),
      ticker_(*this, [this] { return isAnimating(); }) {
    // One value per row, in row order. Drawing and hovering index this list with the row's index,
    // so the two lists must stay equally long.
    for (std::size_t i = 0; i < rows_.size(); ++i) hover_.push_back(std::make_unique<AnimatedValue>(0));
    gtk_widget_set_cursor_from_name(GTK_WIDGET(gobj()), "default");
    holdTooltipsOutside(*this);

    auto motion = Gtk::EventControllerMotion::create();
    // Entering is handled like moving, so a row lights up at once even if the pointer then stays
    // still.
    motion->signal_enter().connect([this](double x, double y) { pointerMoved({x, y}); });
    motion->signal_motion().connect([this](double x, double y) { pointerMoved({x, y}); });
    motion->signal_leave().connect([this] { pointerLeft(); });
    add_controller(motion);

    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_PRIMARY);
    click->signal_released().connect([this](int, double x, double y) {
        // The row is looked up where the button is released, so a release on the padding reports
        // nothing.
        auto action = actionAt({x, y});
        if (!action || !onSelect_) return;
        // The owner closes the menu from inside the call, taking it away: it lives until the end.
        reference();
        // A local copy keeps the callable alive while it runs, whatever happens to the member
        // during the call.
        const auto select = onSelect_;
        select(*action);
        // This may drop the last reference and destroy the menu, so no member may be touched after
        // it.
        unreference();
    });
    add_controller(click);
}

VelraEditorScreenshotActionMenu::~VelraEditorScreenshotActionMenu() = default;

Rect VelraEditorScreenshotActionMenu::rowFrame(std::size_t index) const {
    // Rows are stacked without gaps inside the padding: row 1 starts at y = 10 + 32 = 42 and is
    // 255 - 20 = 235 wide.
    return {kPadding, kPadding + double(index) * kRowHeight, kWidth - 2 * kPadding, kRowHeight};
}

std::optional<Action> VelraEditorScreenshotActionMenu::actionAt(Point point) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rowFrame(i).contains(point)) return rows_[i];
    return std::nullopt;
}

void VelraEditorScreenshotActionMenu::pointerMoved(Point point) { setHovered(actionAt(point)); }

void VelraEditorScreenshotActionMenu::pointerLeft() { setHovered(std::nullopt); }

void VelraEditorScreenshotActionMenu::setHovered(std::optional<Action> action) {
    // Motion within the same row ends here, so it doesn't disturb a running animation.
    if (hovered_ == action) return;
    hovered_ = action;
    const Animation animation = Animation::timingCurve(kRevealEasing, 0.18);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // With nothing hovered, the empty optional equals no row, so each target becomes 0 and the
        // highlight fades out.
        const double target = hovered_ == rows_[i] ? 1 : 0;
        // A row already heading for this target is left alone; moving from row 0 to row 1 restarts
        // those two and not a third.
        if (hover_[i]->target() != target) hover_[i]->animateTo(target, animation);
    }
    ticker_.kick();
}

bool VelraEditorScreenshotActionMenu::isAnimating() const {
    // The panel's fade and the row highlights share one ticker, so either keeps it running.
    if (opacity_.isAnimating()) return true;
    return std::any_of(hover_.begin(), hover_.end(), [](const auto& h) { return h->isAnimating(); });
}

void VelraEditorScreenshotActionMenu::on_map() {
    Gtk::Widget::on_map();
    // Shown again after being taken away, it fades in again from nothing.
    opacity_.set(0);
    queue_draw();
    // The fade is started from a scheduled step rather than inside the map handler, after the
    // opacity has been set to zero and a redraw requested.
    fadeStep_ = Scheduler::main().schedule(0, [this] {
        opacity_.animateTo(1, Animation::easeOut(0.18));
        ticker_.kick();
    });
}

void VelraEditorScreenshotActionMenu::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                                    int& minimumBaseline, int& naturalBaseline) const {
    // Minimum and natural are equal, so the panel asks for one fixed size: 255 wide, and 20 + 2 *
    // 32 = 84 high with two rows or 116 with three.
    minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? int(kWidth)
                                                                    : int(2 * kPadding + kRowHeight * double(rows_.size()));
    // In GTK, -1 means that the widget has no baseline.
    minimumBaseline = naturalBaseline = -1;
}

void VelraEditorScreenshotActionMenu::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    const Rect panel{0, 0, double(get_width()), double(get_height())};
    const double opacity = std::clamp(opacity_.value(), 0.0, 1.0);
    // Returning before the opacity push keeps pushes and pops balanced.
    if (panel.isEmpty() || opacity <= 0) return;
    gtk_snapshot_push_opacity(s, opacity);
    const VelraShape shape = VelraShape::roundedRectangle(18);
    const GskRoundedRect outline = shape.roundedClip(panel);
    GdkRGBA shadow{0, 0, 0, 0.26f};
    // The shadow is appended before the panel, so it lies beneath it, shifted 6 down.
    gtk_snapshot_append_outset_shadow(s, &outline, &shadow, 0, 6, 0, float(gskBlurRadius(14)));

    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(panel.width), float(panel.height));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), s, &area);
    shape.addPath(cr, panel);
    setSource(cr, colorFromHex("1E1E1E"));
    cairo_fill(cr);
    // A line of width 1 is centred on its path, so the half-unit inset keeps the whole border
    // within the panel's edge.
    shape.addPath(cr, panel.insetBy(0.5, 0.5));
    setSource(cr, colorFromHex("323232"));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    // The interface's font, at 14 points and medium weight.
    PangoFontDescription* font =
        pango_font_description_copy(pango_context_get_font_description(gtk_widget_get_pango_context(GTK_WIDGET(gobj()))));
    // The description is changed on a copy because the original belongs to the widget's Pango
    // context; the copy is freed after the rows are drawn.
    pango_font_description_set_weight(font, PANGO_WEIGHT_MEDIUM);
    // An absolute size is counted in Pango units, hence the factor, and isn't scaled by the font
    // resolution.
    pango_font_description_set_absolute_size(font, 14 * PANGO_SCALE);
    // Filled in row order by the text loop and read by the icon loop, so an icon has exactly its
    // label's colour.
    std::vector<Gdk::RGBA> tints;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Action action = rows_[i];
        const double h = std::clamp(hover_[i]->value(), 0.0, 1.0);
        const Rect row = rowFrame(i);
        const bool isDelete = action == Action::deleteDuplicate;
        if (h > 0) {
            Gdk::RGBA fill = colorFromHex(isDelete ? "3C1F1F" : "2E2E2E");
            // The highlight's alpha is the hover value itself, so the fill fades in and out with
            // the animation.
            fill.set_alpha(h);
            VelraShape::roundedRectangle(10).addPath(cr, row);
            setSource(cr, fill);
            cairo_fill(cr);
        }
        // The delete row keeps its red and shows hovering only through its fill. Other rows
        // brighten: halfway, a channel is (121 + 225) / 2 = 173.
        const Gdk::RGBA tint = isDelete ? colorFromHex("E01A1D") : mix(colorFromHex("797979"), colorFromHex("E1E1E1"), h);
        tints.push_back(tint);
        const std::string text = title(action);
        PangoLayout* layout = gtk_widget_create_pango_layout(GTK_WIDGET(gobj()), text.c_str());
        pango_layout_set_font_description(layout, font);
        int tw = 0, th = 0;
        // The measured height centres the text in its row: a label 20 high starts (32 - 20) / 2 =
        // 6 below the row's top.
        pango_layout_get_pixel_size(layout, &tw, &th);
        // 6 of leading padding, the 20 point icon, 10 between.
        cairo_move_to(cr, row.x + 6 + 20 + 10, row.y + (row.height - th) / 2);
        setSource(cr, tint);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
    }
    pango_font_description_free(font);
    // The Cairo drawing ends here, and the icons are appended to the snapshot after it, so they
    // lie above the row fills.
    cairo_destroy(cr);

    // Textures are requested in device pixels: at scale 2, an asset is asked for at 40 and a
    // symbol at 32.
    const int scale = std::max(get_scale_factor(), 1);
    auto& catalog = AssetCatalog::shared();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Rect row = rowFrame(i);
        // An asset fills its 20 point frame; a symbol stands in at 16 points.
        Glib::RefPtr<Gdk::Texture> texture = catalog.asset(assetName(rows_[i]), 20 * scale);
        double size = 20;
        if (!texture) {
            texture = catalog.symbol(symbolName(rows_[i]), 16 * scale);
            size = 16;
        }
        // With neither an asset nor a symbol, the row simply shows its label without an icon.
        if (!texture) continue;
        const double w = texture->get_width(), ht = texture->get_height();
        // The longer side is fitted to the size and the proportions are kept: a 40 by 20 asset
        // gets fit 0.5 and is drawn 20 by 10.
        const double fit = size / std::max(w, ht);
        const double dw = w * fit, dh = ht * fit;
        // The icon is centred in a slot 20 wide whatever its size, so a square symbol of 16 sits 2
        // further in and the labels stay aligned.
        const graphene_rect_t bounds = GRAPHENE_RECT_INIT(float(row.x + 6 + (20 - dw) / 2),
                                                          float(row.y + (row.height - dh) / 2), float(dw), float(dh));
        appendTintedTexture(s, texture->gobj(), bounds, *tints[i].gobj());
    }
    // Closes the opacity group, so the shadow, panel, text and icons fade together as one.
    gtk_snapshot_pop(s);
}

}  // namespace velra
