/*
 * Builds the viewer window's content as a stack of layers and draws the picture stage among them.
 * The body's constructor registers each layer with functions for its frame, its visibility and its
 * z; bind() turns changes of the model into animations and layout requests; size_allocate_vfunc
 * then asks those functions again and places what is shown. The stage draws the Quick Look picture
 * and the editor canvas, cross-faded by the surface progress. In both classes the animated values
 * are what is drawn, while the viewer's model holds only the targets.
 */
#include "viewer/VelraQuickViewerBody.h"

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/gesturedrag.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "editor/VelraCanvasZoomInput.h"
#include "editor/VelraPictureRaster.h"
#include "ui/AnnouncedAlert.h"
#include "ui/DifferenceBlend.h"
#include "core/Curves.h"
#include "editor/VelraDuplicateCommentTip.h"
#include "editor/VelraEditorCanvas.h"
#include "editor/VelraEditorScreenshotActionMenu.h"
#include "editor/VelraEditorShortcutMonitor.h"
#include "export/VelraExportPanel.h"
#include "ui/KeyboardReach.h"
#include "ui/BackdropBlurs.h"
#include "ui/ColorFromHex.h"
#include "ui/EffectBin.h"
#include "ui/VelraCanvasLayerImageView.h"
#include "ui/VelraQuickViewerWindowMoveHandle.h"
#include "ui/ViewAnimation.h"
#include "viewer/VelraColourPickerPanel.h"
#include "viewer/VelraEditorToolbar.h"
#include "viewer/VelraExportNoticeCapsule.h"
#include "viewer/VelraQuickViewerHeader.h"
#include "viewer/VelraQuickViewerLayout.h"
#include "viewer/VelraQuickViewerView.h"
#include "ui/RenderGuards.h"

namespace velra {

namespace {

// The corners of the Quick Look picture.
constexpr double kQuickLookCornerRadius = 6;

// Same target: a running animation is left alone if the change brings one of its own, and a value
// at rest needs nothing. But a value still moving under a change without animation is sent on with
// Animation::none(), so an unanimated change is not left trailing behind an older curve.
void follow(AnimatedValue& value, double target) {
    const auto animation = currentViewAnimation();
    if (value.target() == target && (animation || !value.isAnimating())) return;
    value.animateTo(target, animation.value_or(Animation::none()));
}

// The height is asked for at the natural width found first, as a widget that wraps can need
// another height at another width.
Size naturalSize(Gtk::Widget& w) {
    int minimum = 0, width = 0, height = 0, ignored = -1;
    w.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, width, ignored, ignored);
    w.measure(Gtk::Orientation::VERTICAL, width, minimum, height, ignored, ignored);
    return {double(width), double(height)};
}

// Brings a host in from `away` or sends it there, with the change's animation.
void transition(EffectBin& bin, bool present, const Effect& away) {
    const Animation animation = currentViewAnimation().value_or(Animation::none());
    // Presence is read from the effect's target, not from what is drawn now, so a repeated call
    // during a running change returns early and does not start it over.
    const bool wasPresent = bin.model().target() == Effect{};
    if (present == wasPresent) return;
    if (present) bin.setEffect(away);
    bin.animateTo(present ? Effect{} : away, animation);
}

// `top` composited over `bottom`, both even colours.
GdkRGBA over(const GdkRGBA& bottom, const GdkRGBA& top) {
    // The colours are not premultiplied: the sum is weighted by coverage and divided by the total
    // alpha. An opaque bottom under a top of 0.5 gives the mean of the two at alpha 1. When both
    // are clear the total is 0, and the early return avoids dividing by it.
    const double ta = top.alpha, ba = bottom.alpha * (1 - ta), a = ta + ba;
    if (a <= 0) return GdkRGBA{0, 0, 0, 0};
    auto mix = [&](double t, double b) { return float((t * ta + b * ba) / a); };
    return GdkRGBA{mix(top.red, bottom.red), mix(top.green, bottom.green), mix(top.blue, bottom.blue), float(a)};
}

// Layers 1 to 3: the ultra-thin material, "151515" at (1 - p) × 0.85 and "DDDDDD" at p.
class VelraQuickViewerBackdrop : public BackdropView {
public:
    explicit VelraQuickViewerBackdrop(VelraQuickViewerView& viewer)
        : Glib::ObjectBase("VelraQuickViewerBackdrop"),
          BackdropView(),
          ticker_(*this, [this] { return progress_.isAnimating(); }) {
        bindings_.value(progress_, [&viewer] { return viewer.editorSurfaceProgress.get(); }, viewer.editorSurfaceProgress);
        // The binding alone only moves the value's target; the kick starts the frames that show it
        // moving.
        bindings_.onChange([this] { ticker_.kick(); }, viewer.editorSurfaceProgress);
        signal_destroy().connect([this] { bindings_.disconnect(); });
    }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        GtkSnapshot* s = snapshot->gobj();
        const Rect b = bounds();
        if (b.isEmpty()) return;
        const double p = std::clamp(progress_.value(), 0.0, 1.0);
        const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(b.width), float(b.height));
        Gdk::RGBA dark = colorFromHex("151515"), light = colorFromHex("DDDDDD");
        // Halfway through the mode change, at p = 0.5, the dark layer is at 0.425 and the light
        // one at 0.5.
        dark.set_alpha((1 - p) * 0.85);
        light.set_alpha(p);
        if (sampler_.widgetsBehind().empty()) {
            // Nothing to blur: the material is its tint alone, and the three even colours are one,
            // filled once instead of three times over the whole window.
            const GdkRGBA one = over(over(*VelraMaterial::ultraThin().fallbackTint.gobj(), *dark.gobj()), *light.gobj());
            gtk_snapshot_append_color(s, &one, &area);
            return;
        }
        // The order matches the merged fill above: material, dark, light. Both paths have to
        // change together, or the colour would depend on whether anything lies behind.
        paintMaterial(s, sampler_, VelraMaterial::ultraThin(), VelraShape::rectangle(), b);
        gtk_snapshot_append_color(s, dark.gobj(), &area);
        gtk_snapshot_append_color(s, light.gobj(), &area);
    }

private:
    AnimatedValue progress_;
    StateBindings bindings_;
    AnimationTicker ticker_;
};

// A clear layer that takes every click and drag over it, except where `passesThrough` says; a
// single click runs `action`.
class VelraDismissLayer : public Gtk::Widget {
public:
    explicit VelraDismissLayer(std::function<void()> action, std::function<bool(Point)> passesThrough = {})
        : Glib::ObjectBase("VelraDismissLayer"), action_(std::move(action)), passesThrough_(std::move(passesThrough)) {
        auto click = Gtk::GestureClick::create();
        // Claiming the press at once denies it to gestures further up the widget tree, so a click
        // meant to dismiss does nothing else as well.
        click->signal_pressed().connect([c = click.get()](int, double, double) { c->set_state(Gtk::EventSequenceState::CLAIMED); });
        click->signal_released().connect([this](int presses, double, double) {
            // Only the first release of a series acts; the second click of a double click would
            // otherwise run the action again.
            if (presses == 1 && action_) action_();
        });
        add_controller(click);
        auto drag = Gtk::GestureDrag::create();
        drag->signal_drag_begin().connect([d = drag.get()](double, double) { d->set_state(Gtk::EventSequenceState::CLAIMED); });
        add_controller(drag);
    }

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        minimum = natural = 0;
        minimumBaseline = naturalBaseline = -1;
    }
    // Where this returns false, GTK goes on looking for a target among the widgets beneath. The
    // point is in the layer's own coordinates, which equal the body's as long as the layer is laid
    // out over the full window.
    bool contains_vfunc(double x, double y) const override {
        if (passesThrough_ && passesThrough_({x, y})) return false;
        return x >= 0 && y >= 0 && x < get_width() && y < get_height();
    }

private:
    std::function<void()> action_;
    std::function<bool(Point)> passesThrough_;
};

// A host whose content alone takes the pointer: clicks beside the picker's rounded panel (its
// corners, the strip beside the move handle) reach the dismiss layer rather than the host.
class VelraPassThroughBin : public EffectBin {
public:
    explicit VelraPassThroughBin(Gtk::Widget& child) : Glib::ObjectBase("VelraPassThroughBin"), EffectBin(child) {}

protected:
    bool contains_vfunc(double, double) const override { return false; }
};

Gtk::Box* makeHost(Gtk::Orientation orientation = Gtk::Orientation::HORIZONTAL, int spacing = 0) {
    auto* box = Gtk::make_managed<Gtk::Box>(orientation, spacing);
    return box;
}

}  // namespace

// ---- Body ----

VelraQuickViewerBody::VelraQuickViewerBody(VelraQuickViewerView& viewer)
    : Glib::ObjectBase("VelraQuickViewerBody"),
      viewer_(viewer),
      ticker_(*this, [this] { return isAnyTransitionRunning(); }, [] { return AnimationTicker::Work::Allocate; }) {
    // Layers can reach past the window: the stage has the full height but starts lower by
    // kViewerCanvasDrop, and the export panel and the notice slide in from outside. What lies
    // beyond the edge is clipped.
    set_overflow(Gtk::Overflow::HIDDEN);
    monitor_ = Gtk::make_managed<VelraEditorShortcutMonitor>();
    monitor_->set_parent(*this);
    monitor_->onShortcut = [this](VelraEditorShortcut s) { viewer_.handleEditorShortcut(s); };

    auto full = [](Size s) { return Rect{0, 0, s.width, s.height}; };
    auto& v = viewer_;
    const auto editor = [&v] { return v.editor().isEditorMode.get(); };

    // The order of these calls matters: layers of equal z keep it. Backdrop, stage, header,
    // toolbar and move handle all have z 0, so the backdrop has to be added first and the handle
    // last of them.
    add(Layer::backdrop, *Gtk::make_managed<VelraQuickViewerBackdrop>(v), full);
    stage_ = Gtk::make_managed<VelraQuickViewerStage>(v);
    add(Layer::stage, *stage_, [](Size s) { return Rect{0, kViewerCanvasDrop, s.width, s.height}; });

    header_ = Gtk::make_managed<VelraQuickViewerHeader>(v);
    add(Layer::header, *header_, [this](Size s) {
        // Measured anew in each layout, so the header's height follows its content; the width
        // stops at 0 in a window narrower than 20 points.
        return Rect{10, 10, std::max(s.width - 20, 0.0), naturalSize(*header_).height};
    });

    toolbar_ = Gtk::make_managed<VelraEditorToolbar>(v);
    // The animated offset is part of the frame, so a slide needs a layout per frame, which is why
    // the body's ticker asks for allocation and not just for drawing.
    add(Layer::toolbar, *toolbar_, [this](Size s) { return Rect{10 + toolbarOffset_.value(), s.height - 10 - 100, 563, 100}; });

    auto* exportButton = makeHost();
    exportButton->append(*Gtk::make_managed<VelraExportButton>(v.editorExport()));
    // With the export choice open the button rises from 60 to 90, above the dismiss layer (88) and
    // the panel (89), so it can still be pressed; otherwise it stays below the tip and the menus.
    add(Layer::exportButton, *exportButton,
        [exportButton](Size s) {
            const Size n = naturalSize(*exportButton);
            return Rect{s.width - 10 - n.width, s.height - 10 - n.height, n.width, n.height};
        },
        editor, [&v] { return v.editorExport().isEditorExportChoiceVisible.get() ? 90 : 60; });

    // The model names the tip's page by its ID. It becomes an index only at the press, so a list
    // reordered in the meantime still gives the right page, and a page that is gone gives no
    // action.
    tip_ = Gtk::make_managed<VelraDuplicateCommentTip>([&v] { v.editor().dismissDuplicateCommentTip(); }, [&v] {
        if (auto id = v.editor().duplicateCommentTipItemID.get())
            if (auto index = v.editor().editorIndexOf(*id)) v.editor().duplicateFromCommentTip(*index);
    });
    // Only the bubble takes the pointer: the rest of the layer lets presses through to the canvas.
    tipBin_ = Gtk::make_managed<VelraPassThroughBin>(*tip_);
    add(Layer::tip, *tipBin_, full,
        [this, &v] {
            // Before the first layout the body has no width, and an empty size is passed for the
            // tip's position.
            const bool wanted = v.editor().isEditorMode.get() && !v.editor().editorScreenshotMenu.get() &&
                                !v.editorExport().isEditorExportChoiceVisible.get() && v.duplicateCommentTipPoint(get_width() > 0 ? Size{double(get_width()), double(get_height())} : Size{}).has_value();
            // A running effect keeps the layer shown: hidden as soon as it is no longer wanted, it
            // would vanish without its fade. The picker, the export panel and the notice follow
            // the same rule.
            return wanted || tipBin_->model().isAnimating();
        },
        [] { return 72; });

    auto menuOpen = [&v] { return v.editor().isEditorMode.get() && v.editor().editorScreenshotMenu.get().has_value(); };
    // One step below the menu's 75, so a click on the menu reaches the menu and a click elsewhere
    // closes it.
    add(Layer::menuDismiss, *Gtk::make_managed<VelraDismissLayer>([&v] {
            withViewAnimation(Animation::timingCurve(kRevealEasing, 0.2), [&] { v.editor().closeScreenshotMenu(); });
        }),
        full, menuOpen, [] { return 74; });
    auto* menuHost = makeHost();
    auto menuHover = Gtk::EventControllerMotion::create();
    menuHover->signal_enter().connect([&v](double, double) { v.editor().setScreenshotMenuHovered(true); });
    menuHover->signal_leave().connect([&v] { v.editor().setScreenshotMenuHovered(false); });
    menuHost->add_controller(menuHover);
    // The frame function may find no menu; it then gives an empty rectangle, not a stale place.
    add(Layer::menu, *menuHost, [&v](Size s) { return v.screenshotMenuFrame(s).value_or(Rect{}); }, menuOpen,
        [] { return 75; });

    auto pickerOpen = [&v] { return v.editor().isEditorMode.get() && v.editor().isEditorColourPickerVisible.get(); };
    // The toolbar's colour and stroke section stays in reach: "Stroke width" closes the picker and
    // opens its popover in one click, "Fill colour" closes the picker with its own fade.
    add(Layer::pickerDismiss, *Gtk::make_managed<VelraDismissLayer>(
            [&v] {
                // A release can arrive when the picker has already been closed another way; the
                // check avoids starting a second animated change.
                if (v.editor().isEditorColourPickerVisible.get())
                    withViewAnimation(Animation::easeOut(0.16), [&] { v.editor().isEditorColourPickerVisible = false; });
            },
            [this](Point p) {
                const auto& section = editorToolbarSection(VelraEditorToolbarSection::colourAndStroke);
                // The toolbar's last laid-out frame is used, so the gap in the layer follows a
                // toolbar that is sliding. At toolbar x = 10 it spans 10 + 352 = 362 to 466
                // across, and down it covers only the bottom 40 of the toolbar's 100 points, not
                // the space above where the pens rise.
                const Rect toolbar = frameOf(Layer::toolbar);
                const Rect frame{toolbar.x + section.x, toolbar.y + kEditorToolbarHeight - kEditorToolbarBarHeight,
                                 section.width, kEditorToolbarBarHeight};
                return viewer_.isEditorToolbarVisible.get() && frame.contains(p);
            }),
        full, pickerOpen, [] { return 79; });
    // The panel is given a function and not a size, since the body has none yet here and it
    // changes with the window.
    picker_ = Gtk::make_managed<VelraColourPickerPanel>(v, [this] { return Size{double(get_width()), double(get_height())}; });
    pickerBin_ = Gtk::make_managed<VelraPassThroughBin>(*picker_);
    add(Layer::picker, *pickerBin_, [&v](Size s) { return VelraColourPickerPanel::frameIn(v, s); },
        [this, pickerOpen] { return pickerOpen() || pickerBin_->model().isAnimating(); }, [] { return 80; });

    auto panelOpen = [&v] {
        return v.editorExport().isEditorExportChoiceVisible.get() && v.editorExport().editorExportKind.get().has_value();
    };
    // The dismiss layer calls this member at the moment of the click, so a handler put in its
    // place later takes effect, and an empty one makes the click do nothing.
    onExportPanelDismiss = [&v] { v.editorExport().closeExportChoice(); };
    add(Layer::exportDismiss, *Gtk::make_managed<VelraDismissLayer>([this] {
            if (onExportPanelDismiss) onExportPanelDismiss();
        }),
        full, panelOpen, [] { return 88; });
    auto* panelHost = makeHost();
    panelHost->append(*Gtk::make_managed<VelraExportPanel>(v.editorExport()));
    exportPanelBin_ = Gtk::make_managed<EffectBin>(*panelHost);
    add(Layer::exportPanel, *exportPanelBin_,
        [this](Size s) {
            // Measured through the bin, so a panel whose content changes keeps its right edge 10
            // points and its bottom edge 60 points from the window's and grows up and to the left.
            const Size n = naturalSize(*exportPanelBin_);
            return Rect{s.width - 10 - n.width, s.height - 60 - n.height, n.width, n.height};
        },
        [this, panelOpen] { return panelOpen() || exportPanelBin_->model().isAnimating(); }, [] { return 89; });

    notice_ = Gtk::make_managed<VelraExportNoticeCapsule>();
    makeAnnouncedAlert(*notice_);
    noticeBin_ = Gtk::make_managed<EffectBin>(*notice_);
    // At 110 the notice has the highest z, so it stays visible over an open export panel, its
    // dismiss layer and the raised export button.
    add(Layer::notice, *noticeBin_,
        [this](Size s) {
            const Size n = naturalSize(*noticeBin_);
            return Rect{(s.width - n.width) / 2, 14, n.width, n.height};
        },
        [this, &v] { return v.editorExportNotice.get().has_value() || noticeBin_->model().isAnimating(); },
        [] { return 110; });

    moveHandle_ = Gtk::make_managed<VelraQuickViewerWindowMoveHandle>(v.editor().isEditorMode.get());
    // The handle leaves the blending of its bar to the body, whose snapshot_vfunc draws it against
    // the layers beneath.
    moveHandle_->setBlendedByParent(true);
    add(Layer::moveHandle, *moveHandle_, [this](Size s) {
        const Size n = naturalSize(*moveHandle_);
        return Rect{(s.width - n.width) / 2, 0, n.width, n.height};
    });

    // The values are set to the model's state before any binding exists, so the window opens in
    // its present state and does not animate into it.
    toolbarOffset_.set(v.editorToolbarOffsetX.get());
    toolbarOpacity_.set(v.isEditorToolbarVisible.get() ? 1 : 0);
    edgeEditor_.set(v.editor().isEditorMode.get() ? 1 : 0);
    bind();
    restack();
    signal_destroy().connect([this] { release(); });
}

VelraQuickViewerBody::~VelraQuickViewerBody() { release(); }

void VelraQuickViewerBody::release() {
    // The connections go first, so that no change of the model reaches a layer while it is being
    // detached. The monitor's pointer doubles as the mark that this has run, because both the
    // destroy signal and the destructor come here.
    bindings_.disconnect();
    tipFollowsCanvas_.disconnect();
    if (!monitor_) return;  // released already
    monitor_->onShortcut = nullptr;
    monitor_->unparent();
    for (auto& e : layers_) e.widget->unparent();
    layers_.clear();
    monitor_ = nullptr;
}

// Makes the widget a child and records its rules. Without `shown` the layer is permanently
// visible, and without `z` it lies at 0; its last frame is empty until a layout has placed it.
void VelraQuickViewerBody::add(Layer which, Gtk::Widget& widget, std::function<Rect(Size)> frame,
                               std::function<bool()> shown, std::function<int()> z) {
    widget.set_parent(*this);
    layers_.push_back({which, &widget, z ? std::move(z) : [] { return 0; }, std::move(shown), std::move(frame), {}});
}

// Connects the model to the layers. The functions given to add() are evaluated in a layout and are
// not observed by themselves, so each state they read needs a handler here that kicks the ticker
// or queues an allocation; without one the layer would stay where it was.
void VelraQuickViewerBody::bind() {
    auto& v = viewer_;
    bindings_.onChange(
        [this] {
            follow(toolbarOffset_, viewer_.editorToolbarOffsetX.get());
            ticker_.kick();
        },
        v.editorToolbarOffsetX);
    bindings_.watch(
        [this] {
            follow(toolbarOpacity_, viewer_.isEditorToolbarVisible.get() ? 1 : 0);
            // Pointer and keyboard are switched at once, while the opacity is still fading: a
            // toolbar on its way out no longer takes clicks, and they go to what lies beneath it.
            layer(Layer::toolbar).set_can_target(viewer_.isEditorToolbarVisible.get());
            setKeyboardInert(layer(Layer::toolbar), !viewer_.isEditorToolbarVisible.get());
            ticker_.kick();
        },
        v.isEditorToolbarVisible);
    // What changes with the mode and brings no animation of its own moves on the mode's curve.
    bindings_.onChange(
        [this] {
            const Animation modeCurve = Animation::timingCurve(kRevealEasing, 0.52);
            edgeEditor_.animateTo(viewer_.editor().isEditorMode.get() ? 1 : 0, modeCurve);
            withViewAnimation(modeCurve, [&] { moveHandle_->setEditorMode(viewer_.editor().isEditorMode.get()); });
            ticker_.kick();
        },
        v.editor().isEditorMode);
    bindings_.watch([this] { monitor_->isEnabled = viewer_.isEditorShortcutMonitorEnabled(); },
                    v.editorExport().isEditorExportChoiceVisible, v.editorExport().editorExportKind);
    bindings_.watch(
        [this] {
            const auto& notice = viewer_.editorExportNotice.get();
            // When the notice is withdrawn its text is left as it was, so the capsule slides out
            // still showing the message and not an empty label.
            if (notice) {
                notice_->setNotice(notice->message, notice->isSuccess);
                announceAlert(*notice_, notice->message);
            } else {
                withdrawAlert(*notice_);
            }
            // Away means wholly above the window: the capsule rests 14 points down and is at least
            // 38 high, so it is moved by -(14 + 38) = -52 and its bottom ends at the window's top
            // edge.
            const double height = std::max(naturalSize(*noticeBin_).height, VelraExportNoticeCapsule::kHeight);
            transition(*noticeBin_, notice.has_value(), Effect{.opacity = 0, .offsetY = -(14 + height)});
            ticker_.kick();
        },
        v.editorExportNotice);
    bindings_.watch(
        [this] {
            const auto& x = viewer_.editorExport();
            // Both states are needed: the choice may be flagged visible with no kind selected, and
            // then there is no panel to show.
            const bool panel = x.isEditorExportChoiceVisible.get() && x.editorExportKind.get();
            transition(*exportPanelBin_, panel, Effect{.offsetX = 410});
            // Sliding away or gone (it stays in the tree): neither Tab nor a screen reader finds it.
            setKeyboardInert(*exportPanelBin_, !panel);
            ticker_.kick();
        },
        v.editorExport().isEditorExportChoiceVisible, v.editorExport().editorExportKind);
    bindings_.watch(
        [this] {
            const auto& e = viewer_.editor();
            // The mode is part of the condition, so leaving the editor fades the picker out even
            // if its own flag is still set.
            const bool picker = e.isEditorMode.get() && e.isEditorColourPickerVisible.get();
            transition(*pickerBin_, picker, Effect{.opacity = 0});
            setKeyboardInert(*pickerBin_, !picker);
            ticker_.kick();
        },
        v.editor().isEditorColourPickerVisible, v.editor().isEditorMode);
    bindings_.watch(
        [this] {
            const Size size{double(get_width()), double(get_height())};
            const bool wanted = viewer_.editor().isEditorMode.get() && !viewer_.editor().editorScreenshotMenu.get() &&
                                !viewer_.editorExport().isEditorExportChoiceVisible.get() &&
                                viewer_.duplicateCommentTipPoint(size).has_value();
            transition(*tipBin_, wanted, Effect{.opacity = 0});
            // The tip goes with its page (and the page's "+" button) while the canvas zooms and pans:
            // the canvas draws a move frame by frame, between its layouts.
            tipFollowsCanvas_.disconnect();
            // Connected afresh at each change after the disconnect above, so there is at most one
            // connection, and none to a canvas once the tip is unwanted. With no canvas mounted,
            // the tip is aimed just once by the call below.
            if (wanted)
                if (VelraEditorCanvas* canvas = stage_->editorCanvas())
                    tipFollowsCanvas_ = canvas->pagesPlaced.connect([this] { retargetTip(); });
            retargetTip();
            ticker_.kick();
        },
        v.editor().duplicateCommentTipItemID, v.editor().editorScreenshotMenu,
        v.editorExport().isEditorExportChoiceVisible, v.editor().isEditorMode);
    // A page menu of its own for each opening, so that it fades in each time.
    bindings_.watch([this] { fillScreenshotMenu(); }, v.editor().editorScreenshotMenu);
    auto& e = v.editor();
    auto& x = v.editorExport();
    // These states decide whether a layer is shown, where it lies or its z. A new layer whose
    // functions read some other state needs that state added here or in a handler of its own.
    bindings_.onChange([this] { queue_allocate(); }, e.isEditorMode, e.editorScreenshotMenu,
                       e.isEditorColourPickerVisible, v.editorColourPickerPosition, x.isEditorExportChoiceVisible,
                       x.editorExportKind, e.editorExportPreviewIndex, v.editorExportNotice, e.duplicateCommentTipItemID);
    // The zoom and pan move only the page menu and whether the tip's page is in view: the window
    // is laid out each frame of a pinch or a pan only while one of them is up (a layout of the
    // window costs round trips to the X server).
    bindings_.onChange(
        [this] {
            if (viewer_.editor().editorScreenshotMenu.get() || viewer_.editor().duplicateCommentTipItemID.get())
                queue_allocate();
        },
        e.committedZoom, e.committedOffset, e.livePanOffset);
}

// Aims the tip at its page's icon, or at nothing while the tip is unwanted. A mounted canvas is
// asked for the zoom and offset it is drawing now, which during an animation differ from the
// model's committed ones; without a canvas the model's own values serve.
void VelraQuickViewerBody::retargetTip() {
    const Size size{double(get_width()), double(get_height())};
    const bool wanted = viewer_.editor().isEditorMode.get() && !viewer_.editor().editorScreenshotMenu.get() &&
                        !viewer_.editorExport().isEditorExportChoiceVisible.get();
    std::optional<Point> icon;
    if (wanted) {
        const VelraEditorCanvas* canvas = stage_->editorCanvas();
        icon = canvas ? viewer_.duplicateCommentTipPoint(size, canvas->shownZoom(), canvas->shownOffset())
                      : viewer_.duplicateCommentTipPoint(size);
    }
    tip_->setTarget(icon, size);
}

void VelraQuickViewerBody::fillScreenshotMenu() {
    auto& host = static_cast<Gtk::Box&>(layer(Layer::menu));
    while (auto* child = host.get_first_child()) host.remove(*child);
    const auto& menu = viewer_.editor().editorScreenshotMenu.get();
    if (!menu) return;
    // Copied by value into the callback: the menu state it comes from may be cleared before the
    // chosen action runs.
    const Uuid pageID = menu->itemID;
    host.append(*Gtk::make_managed<VelraEditorScreenshotActionMenu>(
        menu->kind, viewer_.editor().isDuplicatePage(pageID), [this, pageID](VelraEditorScreenshotMenuAction action) {
            // The page is looked up again when the action is chosen; if it has left the list
            // meanwhile, nothing happens.
            if (auto index = viewer_.editor().editorIndexOf(pageID)) {
                // A copy and not a reference, so the page handed on stays valid whatever the
                // action does to the list.
                const VelraQuickViewerItem page = viewer_.editor().editorItems[std::size_t(*index)];
                viewer_.editorExport().performScreenshotMenuAction(action, page);
            }
        }));
}

bool VelraQuickViewerBody::isAnyTransitionRunning() const {
    if (toolbarOffset_.isAnimating() || toolbarOpacity_.isAnimating() || edgeEditor_.isAnimating()) return true;
    // The bins count because the `shown` functions of their layers ask the same question, and only
    // a layout evaluates those.
    for (const EffectBin* bin : {noticeBin_, exportPanelBin_, tipBin_, pickerBin_})
        if (bin && bin->model().isAnimating()) return true;
    return false;
}

// The result is dereferenced unchecked. Each layer asked for must have been added by the
// constructor, and release() must not have emptied the list.
const VelraQuickViewerBody::Entry& VelraQuickViewerBody::entry(Layer which) const {
    return *std::find_if(layers_.begin(), layers_.end(), [which](const Entry& e) { return e.which == which; });
}

Gtk::Widget& VelraQuickViewerBody::layer(Layer which) const { return *entry(which).widget; }
int VelraQuickViewerBody::zIndex(Layer which) const { return entry(which).z(); }
bool VelraQuickViewerBody::isShown(Layer which) const {
    const Entry& e = entry(which);
    return !e.shown || e.shown();
}
// The frame of the last layout in which the layer was shown; a hidden layer keeps its old one, so
// check isShown() where that matters.
Rect VelraQuickViewerBody::frameOf(Layer which) const { return entry(which).last; }

// The order comes from the last restack, but visibility is asked now, so the two can differ until
// the next layout.
std::vector<VelraQuickViewerBody::Layer> VelraQuickViewerBody::drawingOrder() const {
    std::vector<Layer> out;
    for (Layer which : order_)
        if (isShown(which)) out.push_back(which);
    return out;
}

void VelraQuickViewerBody::restack() {
    std::vector<const Entry*> sorted;
    for (const auto& e : layers_) sorted.push_back(&e);
    // The stable sort keeps the order of add() among equal z. Opening the export choice, for
    // instance, moves the button from 60 to 90 and so from below the tip to just under the notice.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) { return a->z() < b->z(); });
    std::vector<Layer> order;
    for (const Entry* e : sorted) order.push_back(e->which);
    // This runs in each layout, so also in each frame of a slide; an unchanged order returns
    // before any child is moved about in the tree.
    if (order == order_) return;
    order_ = order;
    // GTK draws children first to last and picks from the last: the monitor first, then by z.
    for (const Entry* e : sorted) e->widget->insert_at_end(*this);
}

void VelraQuickViewerBody::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                         int& naturalBaseline) const {
    // The body asks for no space of its own, so its content does not set a least size for the
    // window.
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

void VelraQuickViewerBody::size_allocate_vfunc(int width, int height, int) {
    // Comes first, as a changed state may have altered a z as well as a frame, and the children
    // should be in order before they are placed and drawn.
    restack();
    const Size size{double(width), double(height)};
    // The monitor draws nothing but is still a child, and GTK expects a child to be allocated; it
    // gets an empty area.
    monitor_->size_allocate(Gtk::Allocation(0, 0, 0, 0), -1);
    for (auto& e : layers_) {
        const bool shown = !e.shown || e.shown();
        // A layer not shown is neither drawn nor picked, and its frame function is not called, so
        // that function may rely on its state being present.
        e.widget->set_child_visible(shown);
        if (!shown) continue;
        const Rect f = e.frame(size);
        e.last = f;
        // Only the size is rounded, as GTK allocates whole points; the origin goes into the
        // transform and keeps its fraction, so a slide moves smoothly. A width of 150.6 becomes
        // 151, and a value that is not finite becomes 0 before lround sees it.
        gtk_widget_allocate(GTK_WIDGET(e.widget->gobj()), std::max(0, int(std::lround(finiteOr(f.width, 0)))),
                            std::max(0, int(std::lround(finiteOr(f.height, 0)))), -1, placedTransform(f.origin()));
    }
    // Applied here because each animation frame of the body is a layout; the clamp holds the value
    // within the range an opacity can have.
    layer(Layer::toolbar).set_opacity(std::clamp(toolbarOpacity_.value(), 0.0, 1.0));
}

void VelraQuickViewerBody::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    for (Gtk::Widget* child = get_first_child(); child; child = child->get_next_sibling()) {
        // Children are drawn in tree order, the order restack() made. A handle that is hidden
        // takes the plain path, where snapshot_child draws nothing for it.
        if (child != moveHandle_ || !child->get_child_visible()) {
            snapshot_child(*child, snapshot);
            continue;
        }
        // The grab bar in difference with the layers beneath it.
        const Rect handle = entry(Layer::moveHandle).last;
        // The bar's frame is relative to the handle, so the handle's own origin is added to bring
        // it into the body's coordinates.
        const Rect bar = moveHandle_->barFrame();
        appendInDifference(
            snapshot->gobj(), {handle.x + bar.x, handle.y + bar.y, bar.width, bar.height}, moveHandle_->barOpacity(),
            [&] {
                for (Gtk::Widget* w = get_first_child(); w != child; w = w->get_next_sibling()) snapshot_child(*w, snapshot);
            },
            [&] { snapshot_child(*child, snapshot); });
    }
    // The window's inner edge: white in Quick Look, dark in the editor.
    const double e = std::clamp(edgeEditor_.value(), 0.0, 1.0);
    const Rect b{0, 0, double(get_width()), double(get_height())};
    if (b.isEmpty()) return;
    const VelraShape shape = VelraShape::roundedRectangle(kViewerCornerRadius);
    const GskRoundedRect outline = shape.roundedClip(b);
    const float widths[4] = {1, 1, 1, 1};
    // Both borders are drawn each time and swap their strength: at e = 0 white has 0.06 and black
    // 0, halfway they have 0.03 and 0.05, and at e = 1 only black at 0.1 is left.
    const GdkRGBA white{1, 1, 1, float(0.06 * (1 - e))}, black{0, 0, 0, float(0.1 * e)};
    const GdkRGBA whites[4] = {white, white, white, white}, blacks[4] = {black, black, black, black};
    gtk_snapshot_append_border(snapshot->gobj(), &outline, widths, whites);
    gtk_snapshot_append_border(snapshot->gobj(), &outline, widths, blacks);
}

void VelraQuickViewerBody::on_unmap() {
    // The window is closing, whichever way: the viewer saves and stops its sequences.
    viewer_.handleViewerDisappear();
    Gtk::Widget::on_unmap();
}

// ---- Stage ----

VelraQuickViewerStage::VelraQuickViewerStage(VelraQuickViewerView& viewer)
    : Glib::ObjectBase("VelraQuickViewerStage"),
      viewer_(viewer),
      raster_(std::make_unique<VelraPictureRaster>(*this)),
      ticker_(*this,
              [this] {
                  for (const AnimatedValue* a : {&progress_, &zoom_, &offsetX_, &offsetY_, &scale_, &slide_, &opacity_})
                      if (a->isAnimating()) return true;
                  return false;
              }) {
    auto& v = viewer_;
    // The drawn values start at the model's state, so the first frame shows the viewer as it is
    // and nothing moves in from a default.
    progress_.set(v.editorSurfaceProgress.get());
    zoom_.set(v.editor().committedZoom.get());
    offsetX_.set(v.editor().committedOffset.get().width);
    offsetY_.set(v.editor().committedOffset.get().height);
    scale_.set(v.screenshotTransitionScale.get());
    slide_.set(v.screenshotTransitionOffset.get());
    opacity_.set(v.screenshotTransitionOpacity.get());
    // One handler serves all seven values, since follow() leaves those alone that have not
    // changed. The exception is a change without animation: it also ends the movement of any other
    // value still under way.
    auto followAll = [this] {
        follow(progress_, viewer_.editorSurfaceProgress.get());
        follow(zoom_, viewer_.editor().committedZoom.get());
        follow(offsetX_, viewer_.editor().committedOffset.get().width);
        follow(offsetY_, viewer_.editor().committedOffset.get().height);
        follow(scale_, viewer_.screenshotTransitionScale.get());
        follow(slide_, viewer_.screenshotTransitionOffset.get());
        follow(opacity_, viewer_.screenshotTransitionOpacity.get());
        ticker_.kick();
    };
    bindings_.onChange(followAll, v.editorSurfaceProgress, v.editor().committedZoom, v.editor().committedOffset,
                       v.screenshotTransitionScale, v.screenshotTransitionOffset, v.screenshotTransitionOpacity);
    // The live pan has no animated counterpart: it follows the pointer directly and is read at
    // drawing time, so a redraw is enough.
    bindings_.onChange([this] { queue_draw(); }, v.editor().livePanOffset, v.editor().isCanvasReady);
    bindings_.onChange(
        [this] {
            mountSurfaces();
            queue_allocate();
        },
        v.isQuickLookSurfaceMounted, v.isEditorCanvasMounted);
    // These can change which picture is fitted and at what level, so the picture's frame and its
    // bitmap levels are worked out again in a layout.
    bindings_.onChange([this] { queue_allocate(); }, v.editor().selectedIndex, v.editor().isEditorMode,
                       v.screenshotTransitionScale);
    // The zoom changes the level the screenshot is drawn from, not where anything lies.
    bindings_.onChange([this] { updateQuickLookLevels(); }, v.editor().committedZoom);
    mountSurfaces();
    attachQuickLookGestures();
    signal_destroy().connect([this] { release(); });
}

VelraQuickViewerStage::~VelraQuickViewerStage() { release(); }

void VelraQuickViewerStage::attachQuickLookGestures() {
    // Read at each event and not once, because the stage and its gestures stay in place through
    // changes of mode.
    const auto inQuickLook = [this] { return !viewer_.editor().isEditorMode.get(); };
    // What the widget has beyond the stage's size, the same difference the canvas is given as its
    // inset in the layout.
    const auto inset = [this] {
        return Size{std::max(get_width() - stageSize_.width, 0.0), std::max(get_height() - stageSize_.height, 0.0)};
    };
    zoomInput_ = std::make_unique<VelraCanvasZoomInput>(*this, viewer_.editor(), inset, inQuickLook);

    // A drag pans (at zoom 1 by the rubber band only, springing back); the press is the stage's, so
    // the window does not move along with it.
    drag_ = Gtk::GestureDrag::create();
    drag_->set_button(GDK_BUTTON_PRIMARY);
    drag_->signal_drag_begin().connect([this, inQuickLook](double, double) {
        panning_ = false;
        // In the editor the press is denied here, so that this gesture does not take it from
        // others.
        if (!inQuickLook()) {
            drag_->set_state(Gtk::EventSequenceState::DENIED);
            return;
        }
        drag_->set_state(Gtk::EventSequenceState::CLAIMED);
    });
    drag_->signal_drag_update().connect([this, inQuickLook](double dx, double dy) {
        if (!inQuickLook() || !std::isfinite(dx) || !std::isfinite(dy)) return;
        // A pan starts at 2 points of travel: a shake of (1, 1) is about 1.41 and stays a click.
        // Once started, the pan continues even if the pointer returns to its starting point, and
        // the distances passed on are counted from the press.
        if (!panning_ && std::hypot(dx, dy) >= 2) panning_ = true;
        if (panning_) viewer_.editor().handleCanvasDragChanged({dx, dy});
    });
    drag_->signal_drag_end().connect([this](double dx, double dy) {
        // Reads and clears the flag in one step. A press that never became a pan ends silently, so
        // a plain click does not reach the editor as a finished drag.
        if (!std::exchange(panning_, false)) return;
        viewer_.editor().handleCanvasDragEnded({finiteOr(dx, 0.0), finiteOr(dy, 0.0)});
    });
    add_controller(drag_);

    click_ = Gtk::GestureClick::create();
    click_->set_button(GDK_BUTTON_PRIMARY);
    click_->signal_released().connect([this, inQuickLook](int presses, double x, double y) {
        // Only the second release counts as a double tap, and only when the canvas is ready; the
        // point is converted from the widget's coordinates to the stage's first.
        if (presses == 2 && inQuickLook() && viewer_.editor().isCanvasReady.get())
            viewer_.editor().handleCanvasDoubleTap(zoomInput_->stagePoint({x, y}));
    });
    add_controller(click_);
    // In one group the two gestures share the state of a press. Ungrouped, the drag's claim at the
    // start would cancel the click, and the double tap would never arrive.
    drag_->group(click_);
}

void VelraQuickViewerStage::release() {
    bindings_.disconnect();
    // The zoom input refers to this widget and the editor, so it goes while both still exist. The
    // pointers cleared below let the destructor call this again after the destroy signal.
    zoomInput_.reset();
    if (canvas_) canvas_->unparent();
    if (image_) image_->unparent();
    canvas_ = nullptr;
    image_ = nullptr;
}

// Brings the two surfaces in line with the model's flags and does nothing for one that already
// agrees, so it can be called at any change. Both can be mounted together, which the cross-fade
// between the modes needs.
void VelraQuickViewerStage::mountSurfaces() {
    if (viewer_.isQuickLookSurfaceMounted.get() && !image_) {
        image_ = Gtk::make_managed<VelraCanvasLayerImageView>();
        image_->insert_at_start(*this);  // behind the canvas
    } else if (!viewer_.isQuickLookSurfaceMounted.get() && image_) {
        image_->unparent();
        image_ = nullptr;
    }
    if (viewer_.isEditorCanvasMounted.get() && !canvas_) {
        canvas_ =
            Gtk::make_managed<VelraEditorCanvas>(viewer_.editor(), viewer_.editorExport().isEditorExportChoiceVisible);
        // The stage tells the editor its size itself in size_allocate_vfunc; with the canvas
        // reporting as well, the editor would hear from two sources.
        canvas_->reportsCanvasSize = false;
        canvas_->set_parent(*this);
    } else if (!viewer_.isEditorCanvasMounted.get() && canvas_) {
        canvas_->unparent();
        canvas_ = nullptr;
    }
}

void VelraQuickViewerStage::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                          int& naturalBaseline) const {
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

void VelraQuickViewerStage::size_allocate_vfunc(int width, int height, int) {
    const Size size{double(width), double(height)};
    const Size stage = viewerStageSize(size);
    // The first layout announces the canvas once, and later ones report only a size that differs.
    // The new size is stored before each call, so whatever runs in response already reads it.
    if (!appeared_) {
        appeared_ = true;
        stageSize_ = stage;
        viewer_.editor().handleCanvasAppear(stage);
    } else if (stage != stageSize_) {
        stageSize_ = stage;
        viewer_.editor().handleCanvasSizeChange(stage);
    }
    if (canvas_) {
        canvas_->setStageInset({size.width - stage.width, size.height - stage.height});
        canvas_->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
    }
    if (image_) {
        const Size fitted = viewer_.quickLookFittedSize(stage);
        // Centred in the whole widget and not just in the stage: a picture fitted to 800 in a
        // width of 1000 starts at 100. Drawing takes the same centre for its zoom.
        quickLookFrame_ = {(size.width - fitted.width) / 2, (size.height - fitted.height) / 2, fitted.width, fitted.height};
        updateQuickLookLevels();
        gtk_widget_allocate(GTK_WIDGET(image_->gobj()), std::max(0, int(std::lround(finiteOr(fitted.width, 0)))),
                            std::max(0, int(std::lround(finiteOr(fitted.height, 0)))), -1,
                            placedTransform(quickLookFrame_.origin()));
    }
}

void VelraQuickViewerStage::updateQuickLookLevels() {
    // Before the first layout the stage's size is unknown and no fitted size can be worked out;
    // that layout calls this again.
    if (!image_ || !appeared_) return;
    const Size stage = stageSize_;
    const auto& item = viewer_.editor().currentItem();
    // The picture is requested for its fitted size times the level's zoom, so a zoom change can
    // bring another bitmap without moving anything.
    image_->updateImage(item.id.toString(), item.image, viewer_.quickLookFittedSize(stage), viewer_.quickLookLevelZoom());
    // The screenshots either side are decoded ahead, so that a slide to one shows it at once.
    if (viewer_.editor().isEditorMode.get()) return;
    const int i = viewer_.editor().selectedIndex.get();
    for (int n : {i - 1, i + 1}) {
        // At either end of the list one neighbour is missing: at index 0, -1 is skipped and only 1
        // is fetched.
        if (n < 0 || n >= int(viewer_.items.size())) continue;
        const auto& neighbour = viewer_.items[std::size_t(n)];
        // Each neighbour is fitted by its own proportions, which need not be those of the current
        // picture.
        const Size fittedNeighbour = viewer_.quickLookFittedSize(stage, neighbour);
        // It arrives pressed and settles at rest: both levels (most often one).
        for (double scale : {VelraQuickViewerView::screenshotPressedScale, 1.0})
            image_->prefetch(neighbour.id.toString(), neighbour.image, fittedNeighbour,
                             viewer_.editor().committedZoom.get() * scale);
    }
}

void VelraQuickViewerStage::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (!viewer_.editor().isCanvasReady.get()) return;
    const double p = std::clamp(progress_.value(), 0.0, 1.0);
    // A surface that would be wholly transparent is not drawn at all. At p = 0.25 the picture has
    // 0.75 and the canvas lies over it at 0.25.
    if (image_ && p < 1) snapshotQuickLook(snapshot, 1 - p);
    if (canvas_ && p > 0) {
        snapshot->push_opacity(p);
        snapshot_child(*canvas_, snapshot);
        snapshot->pop();
    }
}

void VelraQuickViewerStage::snapshotQuickLook(const Glib::RefPtr<Gtk::Snapshot>& snapshot, double fade) {
    const Rect f = quickLookFrame_;
    // Faded by the change of mode and the screenshot change together.
    const double alpha = std::clamp(fade, 0.0, 1.0) * std::clamp(opacity_.value(), 0.0, 1.0);
    if (!isDrawable(f)) return;
    GtkSnapshot* s = snapshot->gobj();
    const double cx = get_width() / 2.0, cy = get_height() / 2.0;
    // The unfinished pan is kept apart from the committed offset, and the two are added only for
    // drawing.
    const Size live = viewer_.editor().livePanOffset.get();
    gtk_snapshot_save(s);
    // The stage's zoom and pan, then the screenshot change's scale and slide, about the centre.
    graphene_point_t p = GRAPHENE_POINT_INIT(float(cx + finiteOr(offsetX_.value() + live.width, 0)),
                                             float(cy + finiteOr(offsetY_.value() + live.height, 0)));
    gtk_snapshot_translate(s, &p);
    // The later calls act first on the picture, so the slide is enlarged by the zoom but the pan
    // is not: at zoom 2 a slide of 100 moves the picture 200 points, a pan of 30 moves it 30.
    const float z = float(drawnScale(zoom_.value()));
    gtk_snapshot_scale(s, z, z);
    p = GRAPHENE_POINT_INIT(float(finiteOr(slide_.value(), 0)), 0);
    gtk_snapshot_translate(s, &p);
    const float transition = float(drawnScale(scale_.value()));
    gtk_snapshot_scale(s, transition, transition);
    // Puts the origin back in the corner, so that the picture's frame can be used as laid out
    // while both scales act about the centre.
    p = GRAPHENE_POINT_INIT(float(-cx), float(-cy));
    gtk_snapshot_translate(s, &p);

    const VelraShape shape = VelraShape::roundedRectangle(kQuickLookCornerRadius);
    // At rest the picture's bitmap of its exact size; zoomed in, or until that bitmap is made, the
    // level the image view holds. The fade goes to each layer itself: an opacity over both would
    // draw the picture once more, offscreen, on every frame of a fade.
    const bool atFit = std::abs(drawnScale(zoom_.value()) - 1) < 1e-3;
    if (!atFit || !raster_->draw(s, VelraPictureRaster::pictureOf(image_->requestKey()), image_->shownImage(), f,
                                 kQuickLookCornerRadius, alpha)) {
        // Two pushes, the opacity outside the rounded clip, need the two pops below. The child
        // brings its own place from its allocation, so no further translation is added here.
        gtk_snapshot_push_opacity(s, alpha);
        const GskRoundedRect clip = shape.roundedClip(f);
        gtk_snapshot_push_rounded_clip(s, &clip);
        snapshot_child(*image_, snapshot);
        gtk_snapshot_pop(s);
        gtk_snapshot_pop(s);
    }
    // The hairline straddles the edge: half of it falls outside the clip.
    const GskRoundedRect edge = shape.roundedClip(f.insetBy(-0.375, -0.375));
    const float widths[4] = {0.75f, 0.75f, 0.75f, 0.75f};
    // The hairline's alpha is multiplied by the same fade as the picture, so that no empty frame
    // is left standing when the picture has gone.
    const GdkRGBA c{1, 1, 1, float(0.16 * alpha)};
    const GdkRGBA colours[4] = {c, c, c, c};
    gtk_snapshot_append_border(s, &edge, widths, colours);

    // Pairs with the save above and undoes the whole chain of transforms; the canvas is drawn
    // after this and must not inherit them.
    gtk_snapshot_restore(s);
}

}  // namespace velra
