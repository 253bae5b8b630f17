#pragma once
// The real viewer window: a borderless, rounded, resizable window hosting the viewer's content.

#include <memory>
#include <optional>

#include "ui/BorderlessKeyWindow.h"
#include "viewer/VelraQuickViewerWindowCoordinator.h"

namespace velra {

class VelraQuickViewerWindow final : public VelraQuickViewerWindowHost {
public:
    static std::unique_ptr<VelraQuickViewerWindowHost> make(VelraQuickViewerView& view, const Rect& frame,
                                                             double cornerRadius);
    // The work area of the active window's screen, else of a shown window's, else of the main
    // screen; none without monitors.
    static std::optional<Rect> activeScreenVisibleFrame();

    VelraQuickViewerWindow(VelraQuickViewerView& view, const Rect& frame, double cornerRadius);
    ~VelraQuickViewerWindow() override;

    ShellWindow& shell() override { return window_->port(); }
    void setMinimumSize(Size size) override;
    void close() override;
    void makeKeyAndOrderFront() override;

    BorderlessKeyWindow& window() { return *window_; }
    Gtk::Widget& content() { return *content_; }

private:
    void willClose();

    std::unique_ptr<BorderlessKeyWindow> window_;
    Gtk::Widget* content_ = nullptr;
    std::optional<Rect> pendingFrame_;
    bool closed_ = false;
};

}  // namespace velra
