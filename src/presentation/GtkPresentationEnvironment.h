#pragma once
// The presentation controller's desktop: the presentation screen, the X11 presentation window, the
// main window held by the window sizer, the desktop's motion and compositing settings.

#include <gdkmm/monitor.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>

#include "presentation/PresentationEnvironment.h"

namespace velra {

class VelraPresentationWindow;

PresentationScreen presentationScreenOf(const Glib::RefPtr<Gdk::Monitor>& monitor);

class GtkPresentationEnvironment : public PresentationEnvironment,
                                   public std::enable_shared_from_this<GtkPresentationEnvironment> {
public:
    static std::shared_ptr<GtkPresentationEnvironment> shared();

    std::optional<PresentationScreen> preferredPresentationScreen() override;
    std::shared_ptr<PresentationMainWindow> mainWindow() override;
    PresentationOptions presentationOptions() const override { return options_; }
    void setPresentationOptions(const PresentationOptions& options) override;
    std::shared_ptr<PresentationWindowPort> makePresentationWindow(
        PresentationSessionController& controller, std::shared_ptr<PresentationSurface> content,
        const PresentationWindowConfiguration& configuration) override;
    bool reduceMotion() const override;
    bool canFadeWindows() const override;
    Point pointerLocation() const override;

    // The window of the running presentation, if any (tests and screenshots).
    VelraPresentationWindow* currentWindow() const;

private:
    PresentationOptions options_;
    std::weak_ptr<VelraPresentationWindow> window_;
};

}  // namespace velra
