#pragma once
// The view that carries a Figma preview's web view: white behind the page, clipped to its frame,
// the web view filling it. It is the page a FigmaPrototypeLivePreviewCoordinator drives, and what
// the corner preview preloader hands to a live preview.

#include <gtkmm/widget.h>

#include <memory>

#include "core/Geometry.h"
#include "web/FigmaPrototypeLivePreviewCoordinator.h"
#include "web/VelraNoSafeAreaWebView.h"

namespace velra {

class FigmaPrototypePreviewHostView final : public FigmaPreviewPage {
public:
    // `frameSize` in points: the size the host asks for and gives its web view.
    FigmaPrototypePreviewHostView(std::unique_ptr<VelraNoSafeAreaWebView> webView, Size frameSize);
    ~FigmaPrototypePreviewHostView() override;

    VelraNoSafeAreaWebView& webView() { return *webView_; }
    Gtk::Widget& widget();
    Size frameSize() const { return frameSize_; }
    void setFrameSize(Size size);

    // FigmaPreviewPage
    void loadEmbed(const Url& embed) override;
    void stopLoading() override { webView_->stopLoading(); }
    bool isLoading() const override { return webView_->isLoading(); }
    double estimatedProgress() const override { return webView_->estimatedProgress(); }
    sigc::signal<void(double)>& signalEstimatedProgress() override { return webView_->signalEstimatedProgress(); }
    void runReadinessProbe(std::function<void(bool answeredTrue)> done) override;
    void runBackgroundNeutralizer() override;
    void clearNavigationDelegate() override { webView_->setNavigationDelegate({}); }

private:
    class HostWidget;
    std::unique_ptr<VelraNoSafeAreaWebView> webView_;
    std::unique_ptr<HostWidget> widget_;
    Size frameSize_;
};

}  // namespace velra
