/*
 * Draws the footer by hand and treats two regions of it as controls: a rectangular button area for
 * clicks and a smaller circle for hovering. Hover and the root view's visibility flag meet in
 * refreshLabel(), which picks the label's target offset and starts the ticker; snapshot_vfunc()
 * then reads the moving offset on each draw. Clicks and activation keys both end in
 * activateProfileButton(), which does nothing until opening is allowed and an action is set. Hit
 * tests and drawing share contentLeft(), so they must change together.
 */
#include "updates/AppFooter.h"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/snapshot.h>
#include <pangomm/layout.h>

#include <cmath>

#include "account/ProfileModel.h"
#include "ui/KeyboardReach.h"
#include "ui/VelraMarkShape.h"
#include "updates/VelraUpdater.h"

namespace velra {

namespace {
constexpr double kContentWidth = 392;
constexpr double kButtonWidth = 100, kButtonHeight = 30;
constexpr double kIconSize = 20, kIconBackdrop = 22;
// Offsets of the label's trailing edge from the button frame's right edge. At -26 it ends 4 points
// left of the 22-point icon backdrop; at 68 it lies beyond the edge, where the clip cuts it off.
constexpr double kShownOffset = -26, kHiddenOffset = 68;
}  // namespace

AppFooter::AppFooter(VelraUpdater& updater)
    : updater_(updater), ticker_(*this, [this] { return labelOffset_.isAnimating(); }) {
    set_size_request(-1, kHeight);
    set_hexpand(true);
    set_vexpand(false);
    // The footer's one control is its button: the footer reads as that button, Tab reaches it
    // while it acts, and Space or Return press it.
    g_object_set(gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_BUTTON, nullptr);
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   "Open profile and check for updates", -1);
    // Matches the initial canOpenProfile_ of false; setCanOpenProfile() changes both together.
    set_focusable(false);
    keepStrandedFocusAway(*this);
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType) {
            // Returning false lets other keys travel on, so Tab and window shortcuts keep working.
            if (!isActivationKey(keyval)) return false;
            activateProfileButton();
            return true;
        },
        false);
    add_controller(keys);
    signal_state_flags_changed().connect([this](Gtk::StateFlags before) {
        // The XOR leaves just the flags that changed, so a hover or press does not redraw the
        // focus ring.
        if (((before ^ get_state_flags()) & (Gtk::StateFlags::FOCUSED | Gtk::StateFlags::FOCUS_VISIBLE)) !=
            Gtk::StateFlags::NORMAL)
            queue_draw();
    });
    // Silent background checks keep this current, so the dot can appear without any user action.
    availableConnection_ = updater_.hasAvailableUpdate.observe([this](const bool&) { queue_draw(); });

    auto click = Gtk::GestureClick::create();
    click->signal_released().connect([this](int, double x, double y) {
        if (isInsideProfileButton(x, y)) activateProfileButton();
    });
    add_controller(click);
    auto motion = Gtk::EventControllerMotion::create();
    // Motion is reported for the whole footer, so each position is tested against the icon's
    // circle. Leaving needs its own handler because no further motion arrives to clear the hover.
    motion->signal_motion().connect([this](double x, double y) { setHoveringUpdateIcon(isOverUpdateIcon(x, y)); });
    motion->signal_leave().connect([this] { setHoveringUpdateIcon(false); });
    add_controller(motion);
}

void AppFooter::setVersionVisible(bool visible) {
    isVersionVisible_ = visible;
    refreshLabel();
}

void AppFooter::setHoveringUpdateIcon(bool hovering) {
    if (hovering == isHoveringUpdateIcon_) return;
    isHoveringUpdateIcon_ = hovering;
    refreshLabel();
}

void AppFooter::refreshLabel() {
    // Either reason alone keeps the label out, so ending a hover hides it only when the root view
    // does not want it shown.
    const double target = isVersionVisible_ || isHoveringUpdateIcon_ ? kShownOffset : kHiddenOffset;
    // Comparing targets rather than current values keeps a repeated call from restarting a slide
    // under way.
    if (labelOffset_.target() == target) return;
    labelOffset_.animateTo(target, Animation::easeInOut(0.42));
    ticker_.kick();
}

void AppFooter::activateProfileButton() {
    if (canOpenProfile_ && openProfileUpdates_) openProfileUpdates_();
}

std::string AppFooter::versionText() { return "V" + ProfileModel::appShortVersion(); }

bool AppFooter::showsUpdateDot() const { return updater_.hasAvailableUpdate.get(); }

// A 500-point footer gives (500 - 392) / 2 = 54. Below 392 the result is negative and the content
// overhangs both sides equally.
double AppFooter::contentLeft() const { return std::round((get_width() - kContentWidth) / 2); }

bool AppFooter::isInsideProfileButton(double x, double y) const {
    // In a 500-point footer the button spans x 346 to 446 and y 9 to 39, edges included.
    const double right = contentLeft() + kContentWidth, top = (kHeight - kButtonHeight) / 2;
    return x >= right - kButtonWidth && x <= right && y >= top && y <= top + kButtonHeight;
}

bool AppFooter::isOverUpdateIcon(double x, double y) const {
    // The circle's centre sits 11 points in from the content's right edge and its radius is 11, so
    // it touches that edge.
    const double cx = contentLeft() + kContentWidth - kIconBackdrop / 2, cy = kHeight / 2.0;
    return std::hypot(x - cx, y - cy) <= kIconBackdrop / 2;
}

void AppFooter::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double w = get_width(), h = get_height();
    auto cr = snapshot->append_cairo(Gdk::Rectangle(0, 0, static_cast<int>(w), static_cast<int>(h)));
    cr->set_source_rgb(0, 0, 0);
    cr->paint();
    const double left = contentLeft(), right = left + kContentWidth;

    // Logo: the mark and the name, fitted into 68 × 20.
    cr->save();
    // The mark's path starts at its own origin: it is placed by moving the context.
    cr->save();
    cr->translate(left, (h - 18) / 2);
    VelraMarkShape::addPath(cr->cobj(), Rect{0, 0, 18, 18});
    // Cairo keeps the path in device space, so undoing the translation before the fill does not
    // move the mark.
    cr->restore();
    cr->set_source_rgb(1, 1, 1);
    cr->fill();
    auto name = create_pango_layout("velra");
    Pango::FontDescription nameFont("Sans 15px");
    nameFont.set_weight(Pango::Weight::BOLD);
    name->set_font_description(nameFont);
    int nw = 0, nh = 0;
    name->get_pixel_size(nw, nh);
    cr->move_to(left + 22, (h - nh) / 2);
    name->show_in_cairo_context(cr);
    cr->restore();

    // Version label, sliding out from behind the icon, faded out towards the icon's side.
    const double frameLeft = right - kButtonWidth;
    // The text is drawn into a group first so that the gradient can fade the finished label as one
    // picture.
    cr->push_group();
    auto version = create_pango_layout(versionText());
    Pango::FontDescription versionFont("Sans 16px");
    version->set_font_description(versionFont);
    int vw = 0, vh = 0;
    version->get_pixel_size(vw, vh);
    const double labelRight = right + labelOffset_.value();
    cr->move_to(labelRight - vw, (h - vh) / 2);
    cr->set_source_rgba(1, 1, 1, 0.2);
    version->show_in_cairo_context(cr);
    cr->pop_group_to_source();
    // Across the 100-point frame the label is opaque up to 70 and gone by 85. When shown, its
    // trailing edge is at 74, where about 0.73 of its strength remains.
    auto mask = Cairo::LinearGradient::create(frameLeft, 0, right, 0);
    mask->add_color_stop_rgba(0, 0, 0, 0, 1);
    mask->add_color_stop_rgba(0.7, 0, 0, 0, 1);
    mask->add_color_stop_rgba(0.85, 0, 0, 0, 0);
    cr->save();
    // A gradient extends its end colours outwards, so without this clip a long label would stay
    // visible left of the frame.
    cr->rectangle(frameLeft, 0, kButtonWidth, h);
    cr->clip();
    cr->mask(mask);
    cr->restore();

    // Icon over its shadowed black circle: a downward arrow in a ring.
    const double cx = right - kIconBackdrop / 2, cy = h / 2;
    cr->save();
    // Four discs with radii 15 down to 12 overlap, each at 0.19, so the middle reaches 1 - 0.81^4,
    // about 0.57, and the rim stays faint. On the black footer this darkens only the label passing
    // beneath.
    for (int i = 4; i >= 1; --i) {  // soft shadow 3 points to the right
        cr->arc(cx + 3, cy, kIconBackdrop / 2 + i, 0, 2 * M_PI);
        cr->set_source_rgba(0, 0, 0, 0.95 / 5);
        cr->fill();
    }
    cr->arc(cx, cy, kIconBackdrop / 2, 0, 2 * M_PI);
    cr->set_source_rgb(0, 0, 0);
    cr->fill();
    const double r = kIconSize / 2 - 1;
    cr->set_source_rgba(1, 1, 1, 0.9);
    cr->set_line_width(1.6);
    cr->set_line_cap(Cairo::Context::LineCap::ROUND);
    cr->set_line_join(Cairo::Context::LineJoin::ROUND);
    cr->arc(cx, cy, r, 0, 2 * M_PI);
    cr->stroke();
    cr->move_to(cx, cy - 4.5);
    cr->line_to(cx, cy + 4);
    cr->move_to(cx - 3.6, cy + 0.6);
    cr->line_to(cx, cy + 4.2);
    cr->line_to(cx + 3.6, cy + 0.6);
    cr->stroke();
    if (showsUpdateDot()) {
        // The dot's centre lies 6 points right of and above the icon's centre. The larger black
        // disc beneath leaves a half-point rim that separates it from the ring.
        const double dx = cx + kIconSize / 2 - 3 - 1, dy = cy - kIconSize / 2 + 3 + 1;
        cr->arc(dx, dy, 3.5, 0, 2 * M_PI);
        cr->set_source_rgb(0, 0, 0);
        cr->fill();
        cr->arc(dx, dy, 3, 0, 2 * M_PI);
        cr->set_source_rgb(1.0, 0.23, 0.19);
        cr->fill();
    }
    cr->restore();
    // The keyboard's focus ring around the icon.
    if (has_focus() && has_visible_focus()) {
        GdkRGBA ring{};
        gdk_rgba_parse(&ring, kFocusRingCss);
        cr->arc(cx, cy, kIconBackdrop / 2 + 3, 0, 2 * M_PI);
        cr->set_source_rgb(ring.red, ring.green, ring.blue);
        cr->set_line_width(2);
        cr->stroke();
    }
}

}  // namespace velra
