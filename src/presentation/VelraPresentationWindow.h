#pragma once
// The borderless presentation window: rounded to the chosen radius (clipped with the X Shape
// extension where no compositor blends the corners), with a shadow only where a compositor can draw
// one, placed by the controller on whole device pixels. Ctrl+Q and Ctrl+arrows are its own keys.

#include <gdkmm/frameclock.h>
#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/Task.h"
#include "presentation/PresentationEnvironment.h"

namespace velra {

namespace x11 {
class ShownFrameCheck;
}
class PresentationSessionRootView;

class VelraPresentationWindow : public Gtk::Window, public PresentationWindowPort {
public:
    // The shadow's room around the content, in points, where a compositor draws it.
    static constexpr int kShadowMargin = 40;

    VelraPresentationWindow(PresentationSessionController& controller, std::shared_ptr<PresentationSurface> content,
                            const PresentationWindowConfiguration& configuration, bool compositing);
    ~VelraPresentationWindow() override;

    Rect frame() const override;
    void setFrameOrigin(Point origin) override;
    void setFrame(const Rect& frame) override;
    void setAlphaValue(double alpha) override;
    bool hasShadow() const override { return configuration_.hasShadow; }
    bool isVisible() const override { return get_visible() && get_mapped(); }
    bool isKeyWindow() const override { return isVisible() && is_active(); }
    std::optional<PresentationScreen> screen() const override;
    void makeKeyAndOrderFront() override;
    void orderOut() override;
    void releaseContent() override;
    void invalidateShadow() override;
    void whenFramePresented(std::function<void()> done) override;

    void applyPresentationOptions(const PresentationOptions& options);
    const PresentationOptions& presentationOptions() const { return options_; }
    PresentationSessionRootView& rootView() { return *root_; }
    int shadowMargin() const { return margin_; }
    double cornerRadius() const { return configuration_.cornerRadius; }

    // The window's key handling; true when the key was its own.
    bool handleKeyPress(unsigned keyval, unsigned keycode, Gdk::ModifierType state);

protected:
    void on_realize() override;
    void on_map() override;
    void on_unmap() override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    void placeNativeWindow();
    void updateShape();
    void sendAboveState(bool above);
    // Presentation mode's stacking as the window manager is to keep it now: above other windows
    // and out of the taskbar and switcher, unless another of Velra's windows is the one in use
    // (Alt+Tab to the main window while presenting). Then the presentation gives way to it, under
    // it and in the switcher, so that Alt+Tab comes back; it takes its place again once it is
    // in use again or Velra is not.
    void applyStacking(bool force = false);
    void followVelraActivation();
    void applyAlpha();
    void framePainted();
    // Whether a paint is on the screen once the server has done its drawing.
    bool paintShowsAtOnce();
    void disconnectAfterPaint();
    // Hands every waiting callback over on a later turn.
    void releaseFrameWaiters();
    void restartFrameWaitLimit();
    void frameWaitLimitReached();
    // Under a compositing manager a painted frame is on the screen only once the screen shows it:
    // the callers wait for that too (up to a limit).
    void awaitShownOnScreen(std::function<void()> done);
    void checkShownOnScreen();
    // Names the window to the desktop's portals while it is mapped, so that their dialogs stand
    // over it.
    void offerAsPortalParent();
    void withdrawAsPortalParent();

    PresentationWindowConfiguration configuration_;
    int margin_ = 0;
    bool compositing_ = false;
    double alpha_ = 1;
    Rect frame_;
    PresentationOptions options_;
    bool yieldsToVelraWindow_ = false;
    std::optional<bool> toldAbove_;
    sigc::connection otherWindowActive_;
    Gtk::Box frameBox_;
    std::unique_ptr<PresentationSessionRootView> root_;
    int shapedWidth_ = 0, shapedHeight_ = 0;
    // Callers of whenFramePresented, with the frames painted since each asked.
    struct FrameWaiter {
        std::function<void()> done;
        int paints = 0;
    };
    std::vector<FrameWaiter> frameWaiters_;
    gulong afterPaint_ = 0;
    Glib::RefPtr<Gdk::FrameClock> afterPaintClock_;
    StepHandle frameWaitLimit_;
    // The screen check of the callers whose frame is painted: the window's contents before the
    // change, the callers and the limit.
    std::unique_ptr<x11::ShownFrameCheck> shownFrameCheck_;
    std::vector<std::function<void()>> shownFrameWaiters_;
    StepHandle shownFrameStep_;
    double shownFrameDeadline_ = 0;
    struct PortalParent;
    std::shared_ptr<PortalParent> portalParent_;
    Lifetime lifetime_;
};

}  // namespace velra
