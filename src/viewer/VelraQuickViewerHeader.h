#pragma once
// The row of controls along the top of the quick viewer: the round close button, the screenshot
// counter with its previous and next chevrons (Quick Look only), a flexible gap of at least 24, the
// Quick Look / Editor switch `modeSwitch` and the round locate button. Dark glass over the
// screenshot in Quick Look, light over the editor's canvas: the glass follows the surface progress,
// the tints and the switch's selection follow the mode with the switch's own animation.

#include <gdkmm/rgba.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <string>

#include "core/Geometry.h"
#include "ui/Animation.h"
#include "ui/AnimationTicker.h"
#include "ui/StateBindings.h"
#include "ui/StyledButton.h"

namespace velra {

class VelraQuickViewerView;
class PermissionAssetIcon;
class EffectBin;

// What one of the counter's two chevrons shows: its symbol, its nudge towards the pair's middle and
// its colour for the mode and whether it may act.
struct VelraNavigationChevronLook {
    std::string symbol;
    double offsetX = 0;
    Gdk::RGBA colour;
};
VelraNavigationChevronLook navigationChevronLabel(int step, bool isEnabled, bool isEditorMode);

// The 186 × 40 switch: a white selection capsule sliding under "Quick Look" (106 wide) or "Editor"
// (72 wide), on a background blending from white glass (Quick Look) to the light neutral blur.
class VelraQuickViewerModeSwitch : public Gtk::Widget {
public:
    static constexpr double kWidth = 186, kHeight = 40;
    static constexpr double kQuickLookWidth = 106, kEditorWidth = 72;

    // `mode` (0 Quick Look, 1 Editor, animated) belongs to the header and outlives the switch.
    VelraQuickViewerModeSwitch(VelraQuickViewerView& viewer, const AnimatedValue& mode);
    ~VelraQuickViewerModeSwitch() override;

    Gtk::Widget& segment(bool editor) const { return *(editor ? editor_ : quickLook_).region; }
    // The title's colour now: "151515" selected, "808080" not, blended as the mode moves.
    Gdk::RGBA titleColour(bool editor) const;
    // The selection capsule's frame now, in the switch.
    Rect selectionFrame() const;
    // Follows the header's mode blend.
    void applyMode();

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    VelraQuickViewerView& viewer_;
    const AnimatedValue& mode_;
    Gtk::Widget* blur_ = nullptr;
    StyledButton quickLook_, editor_;
    AnimatedValue progress_;
    StateBindings bindings_;
    AnimationTicker ticker_;
};

class VelraQuickViewerHeader : public Gtk::Box {
public:
    // The model must outlive the header.
    explicit VelraQuickViewerHeader(VelraQuickViewerView& viewer);
    ~VelraQuickViewerHeader() override;

    Gtk::Widget& closeButton() const { return *close_.region; }
    Gtk::Widget& locateButton() const { return *locate_.region; }
    Gtk::Widget& previousButton() const { return *previous_.region; }
    Gtk::Widget& nextButton() const { return *next_.region; }
    // The counter capsule (drawn at opacity 0 and taking no clicks in the editor).
    EffectBin& screenshotCounter() const { return *counter_; }
    Gtk::Label& counterLabel() const { return *counterText_; }
    VelraQuickViewerModeSwitch& modeSwitch() const { return *modeSwitch_; }
    // 0 in Quick Look, 1 in the editor, moving with the mode's animation.
    double modeBlend() const { return mode_.value(); }

protected:
    // Only the controls take the pointer: the gaps leave it to the canvas beneath.
    bool contains_vfunc(double, double) const override { return false; }

private:
    void refreshNavigation();
    void refreshLocate();
    // The tints and the switch for the mode blend now; on every frame while it moves.
    void applyMode();
    void followMode();

    VelraQuickViewerView& viewer_;
    StyledButton close_, locate_, previous_, next_;
    PermissionAssetIcon* closeIcon_ = nullptr;
    PermissionAssetIcon* locateIcon_ = nullptr;
    PermissionAssetIcon* previousIcon_ = nullptr;
    PermissionAssetIcon* nextIcon_ = nullptr;
    EffectBin* counter_ = nullptr;
    Gtk::Label* counterText_ = nullptr;
    VelraQuickViewerModeSwitch* modeSwitch_ = nullptr;
    AnimatedValue mode_;
    guint modeTick_ = 0;
    StateBindings bindings_;
};

}  // namespace velra
