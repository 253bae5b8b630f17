/*
 * Builds the editor's fill and stroke buttons and the popover that holds the stroke width slider.
 * The swatches on both buttons read the viewer's colour as they draw and are redrawn when one of
 * its four values changes. The buttons merely toggle the colour picker and the width popover on
 * the viewer, while the popover's slider is handed the viewer's stroke width directly. The viewer
 * is held by reference throughout, so it must outlive these widgets.
 */
#include "viewer/VelraEditorStrokeMenu.h"

#include "editor/VelraEditorColour.h"
#include "editor/VelraEditorStrokeWidthSlider.h"
#include "ui/RendererCache.h"
#include "ui/ColorFromHex.h"
#include "ui/EffectBin.h"
#include "ui/PermissionAssetIcon.h"
#include "ui/ShapeBin.h"
#include "ui/ShapeSurface.h"
#include "ui/StyledButton.h"
#include "ui/Tooltips.h"
#include "viewer/VelraQuickViewerView.h"

namespace velra {

namespace {

// A plain button: the label as it is, the arrow over it, a tooltip.
Gtk::Widget& plainButton(Gtk::Widget& label, const char* tooltip, std::function<void()> action) {
    // The button carries the tooltip and the click, but its region is returned, since that is the
    // widget to be placed in a layout.
    StyledButton styled = makeStyledButton(label, std::nullopt, std::move(action), {});
    styled.button->set_tooltip_text(tooltip);
    // The labels are pictures without text, so the tooltip doubles as the name that assistive
    // tools read out. The -1 ends the variable argument list.
    gtk_accessible_update_property(GTK_ACCESSIBLE(styled.button->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, tooltip, -1);
    styled.region->set_valign(Gtk::Align::CENTER);
    return *styled.region;
}

}  // namespace

// ---- colourSwatch ----

VelraEditorColourSwatch::VelraEditorColourSwatch(VelraQuickViewerView& viewer, double discSize, double frame)
    : Glib::ObjectBase("VelraEditorColourSwatch"), viewer_(viewer), discSize_(discSize), frame_(frame) {
    // Presses pass through the swatch to the button around it.
    set_can_target(false);
    bindings_.onChange([this] { queue_draw(); }, viewer.editor().editorColourHue, viewer.editor().editorColourSaturation,
                       viewer.editor().editorColourBrightness, viewer.editor().editorColourOpacity);
    // The binding is cut at destroy as well as in the destructor, so a later colour change does
    // not ask a destroyed widget to redraw.
    signal_destroy().connect([this] { bindings_.disconnect(); });
}

VelraEditorColourSwatch::~VelraEditorColourSwatch() { bindings_.disconnect(); }

void VelraEditorColourSwatch::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                            int& naturalBaseline) const {
    // The swatch is square, so both orientations report the same side.
    minimum = natural = int(frame_);
    minimumBaseline = naturalBaseline = -1;
}

void VelraEditorColourSwatch::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const Rect b{0, 0, double(get_width()), double(get_height())};
    if (b.isEmpty()) return;
    const double side = std::min(b.width, b.height);
    // The white circle takes the largest centred square and the coloured disc its fixed size
    // within it. The fill swatch, 24 in 32, thus shows a white rim 4 wide; the stroke swatch, 8 in
    // 28, one of 10.
    const Rect white{(b.width - side) / 2, (b.height - side) / 2, side, side};
    const Rect disc{(b.width - discSize_) / 2, (b.height - discSize_) / 2, discSize_, discSize_};
    // The conversion is given full opacity, and the real opacity goes into the alpha below. The
    // disc lies on white, so a translucent colour appears paler.
    const RGB rgb = rgbOf({viewer_.editor().editorColourHue.get(), viewer_.editor().editorColourSaturation.get(),
                           viewer_.editor().editorColourBrightness.get(), 1});
    const Gdk::RGBA colour(float(rgb.red), float(rgb.green), float(rgb.blue), float(viewer_.editor().editorColourOpacity.get()));
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(b.width), float(b.height));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
    ShapeSurface::draw(cr, VelraShape::circle(), white, ShapeFill::solid(colorFromHex("FFFFFF")), std::nullopt);
    ShapeSurface::draw(cr, VelraShape::circle(), disc, ShapeFill::solid(colour), std::nullopt);
    cairo_destroy(cr);
}

// ---- The section ----

VelraEditorStrokeMenu::VelraEditorStrokeMenu(VelraQuickViewerView& viewer)
    : Glib::ObjectBase("VelraEditorStrokeMenu"), Gtk::Box(Gtk::Orientation::HORIZONTAL, 8) {
    set_valign(Gtk::Align::CENTER);
    auto* fillSwatch = Gtk::make_managed<VelraEditorColourSwatch>(viewer, 24, 32);
    // The lambda keeps a reference to the viewer for as long as the button can be clicked.
    fill_ = &plainButton(*fillSwatch, "Fill colour", [&viewer] { viewer.toggleColourPicker(); });

    // "editor-stroke-icon" in its own colours, else the symbol at 0.72 of its frame.
    const bool hasAsset = PermissionAssetIcon::resolve("editor-stroke-icon", "scribble") == PermissionAssetIcon::Source::Asset;
    // The asset fills 20 points, the fallback symbol 14.4. The size request below reserves 20 × 20
    // either way, so the swatch beside it does not shift.
    auto* icon = Gtk::make_managed<PermissionAssetIcon>("editor-stroke-icon", "scribble", hasAsset ? 20 : 20 * 0.72);
    // The fallback symbol needs a colour set; the asset is left with its own.
    if (!hasAsset) icon->setForeground(colorFromHex("000000"));
    icon->set_size_request(20, 20);
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    row->append(*icon);
    row->append(*Gtk::make_managed<VelraEditorColourSwatch>(viewer, 8, 28));
    row->set_halign(Gtk::Align::START);
    row->set_valign(Gtk::Align::CENTER);
    row->set_margin_start(6);
    // The pill has the size of kStrokeButtonFrame, the same frame from which frameInSection places
    // the popover, so the two have to stay in step.
    auto* pill = Gtk::make_managed<ShapeBin>(*row, VelraShape::capsule(), ShapeFill::solid(colorFromHex("F6F6F6")),
                                             std::nullopt, int(kStrokeButtonFrame.width), int(kStrokeButtonFrame.height),
                                             ShapeBin::ChildPlacement::fills);
    stroke_ = &plainButton(*pill, "Stroke width", [&viewer] { viewer.toggleStrokeWidthPopover(); });
    append(*fill_);
    append(*stroke_);
}

// ---- strokeWidthPopover ----

Rect VelraEditorStrokeWidthPopover::frameInSection() {
    // In the section's coordinates: centred over the stroke button, with its top edge 66 above the
    // button's top. A change of the button's frame moves the popover along.
    const Rect b = VelraEditorStrokeMenu::kStrokeButtonFrame;
    return {b.midX() - kSize.width / 2, b.y - 66, kSize.width, kSize.height};
}

VelraEditorStrokeWidthPopover::VelraEditorStrokeWidthPopover(VelraQuickViewerView& viewer)
    : Glib::ObjectBase("VelraEditorStrokeWidthPopover") {
    // The slider works on the viewer's stroke width itself, within 2 to 42, so the popover needs
    // no callback and keeps no reference to the viewer.
    slider_ = Gtk::make_managed<VelraEditorStrokeWidthSlider>(viewer.editor().editorStrokeWidth, VelraStrokeWidthRange{2, 42});
    slider_->set_parent(*this);
    holdTooltipsOutside(*this);
    // A child parented by hand must be unparented before its parent goes. Clearing the pointer
    // tells the destructor, the layout and the drawing that the slider is gone.
    signal_destroy().connect([this] {
        if (slider_) slider_->unparent();
        slider_ = nullptr;
    });
}

VelraEditorStrokeWidthPopover::~VelraEditorStrokeWidthPopover() {
    if (slider_) slider_->unparent();
}

void VelraEditorStrokeWidthPopover::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                                  int& minimumBaseline, int& naturalBaseline) const {
    minimum = natural = int(orientation == Gtk::Orientation::HORIZONTAL ? kSize.width : kSize.height);
    minimumBaseline = naturalBaseline = -1;
}

void VelraEditorStrokeWidthPopover::size_allocate_vfunc(int width, int height, int) {
    // The slider is inset by 8 on each side. The lower bound of 1 keeps its size positive in a
    // tiny popover: a width of 10 would otherwise give -6.
    if (slider_) slider_->size_allocate(Gtk::Allocation(8, 8, std::max(width - 16, 1), std::max(height - 16, 1)), -1);
}

bool VelraEditorStrokeWidthPopover::contains_vfunc(double x, double y) const {
    // The same radius of 27 as in the drawing, so the cut-off corners do not catch the pointer.
    return VelraShape::roundedRectangle(27).contains({0, 0, double(get_width()), double(get_height())}, {x, y});
}

void VelraEditorStrokeWidthPopover::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    const Rect b{0, 0, double(get_width()), double(get_height())};
    if (b.isEmpty()) return;
    // The border further down uses radius 26.5 on a frame inset by 0.5, which keeps its curve
    // concentric with this one; its 1-point stroke then covers the outermost point of the panel.
    const VelraShape shape = VelraShape::roundedRectangle(27);
    const GskRoundedRect outline = shape.roundedClip(b);
    const GdkRGBA shadow{0, 0, 0, 0.21f};
    gtk_snapshot_append_outset_shadow(s, &outline, &shadow, 0, 4, 0, float(gskBlurRadius(16)));
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(b.width), float(b.height));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), s, &area);
    ShapeSurface::draw(cr, shape, b, ShapeFill::solid(colorFromHex("1E1E1E")), std::nullopt);
    // The border lies inside the panel.
    ShapeSurface::draw(cr, VelraShape::roundedRectangle(26.5), b.insetBy(0.5, 0.5), std::nullopt,
                       ShapeStroke{colorFromHex("393939"), 1});
    cairo_destroy(cr);
    // Drawn last, over the fill and the border.
    if (slider_) snapshot_child(*slider_, snapshot);
}

}  // namespace velra
