#pragma once
// The website preview loader's render web view: a preview web view on a non-persistent session of
// its own, with the preview guard in every frame, in an offscreen renderer at two pixels a point.
//
// The web view lives only while a render is in service: retiring drops it, and with it its web
// process, which for a heavy page holds gigabytes that nothing shows any more. The next render
// makes a new one. Between renders the page answers no script and takes no snapshot.

#include <memory>
#include <vector>

#include "core/Scheduler.h"

#include "web/GObjectRef.h"
#include "web/OffscreenRenderWindow.h"
#include "web/URLPresentationPreviewLoader.h"
#include "web/VelraNoSafeAreaWebView.h"

typedef struct _WebKitNetworkSession WebKitNetworkSession;

namespace velra {

class OffscreenWebsitePreviewPage final : public WebsitePreviewPage,
                                          public WebNavigationDelegate,
                                          public std::enable_shared_from_this<OffscreenWebsitePreviewPage> {
public:
    // Made without a web view, ready to be put into service.
    static std::shared_ptr<OffscreenWebsitePreviewPage> make();
    ~OffscreenWebsitePreviewPage() override;

    // The render web view: only while a render is in service.
    VelraNoSafeAreaWebView& webView() { return renderer_->webView(); }
    OffscreenRenderer& renderer() { return *renderer_; }

    // WebsitePreviewPage
    void setEvents(Events* events) override { events_ = events; }
    void putIntoService() override;
    void retire() override;
    bool isRendererActive() const override { return renderer_ && renderer_->isRendererActive(); }
    NavigationID loadRequest(const Url& url) override;
    bool isLoading() const override { return renderer_ && renderer_->webView().isLoading(); }
    void stopLoading() override {
        if (renderer_) renderer_->webView().stopLoading();
    }
    bool lastFailureWasUnresolvedHost() const override { return unresolvedHost_; }
    void lookUpSocialImage(std::function<void(std::optional<std::string>)> done) override;
    void checkPaintReadiness(std::function<void(std::optional<bool>)> done) override;
    void takeSnapshot(std::function<void(ImageRef)> done) override;

    // WebNavigationDelegate
    void webViewDidCommitNavigation(VelraNoSafeAreaWebView&) override;
    void webViewDidFinishNavigation(VelraNoSafeAreaWebView&) override;
    void webViewDidFailNavigation(VelraNoSafeAreaWebView& webView, bool provisional) override;
    void webViewWebContentProcessDidTerminate(VelraNoSafeAreaWebView&) override;
    NavigationDecision webViewDecidePolicy(VelraNoSafeAreaWebView&, const NavigationRequest& request) override;

private:
    OffscreenWebsitePreviewPage();
    void makeRenderer();

    GObjectRef<WebKitNetworkSession> session_;
    std::unique_ptr<OffscreenRenderer> renderer_;
    // Retired renderers wait here for the next turn of the main loop: a retirement may come from
    // inside one of the web view's own signal handlers.
    std::vector<std::unique_ptr<OffscreenRenderer>> retiring_;
    StepHandle releaseStep_;
    Events* events_ = nullptr;
    // WebKit names no navigation in its reports: they count for the load we started last (the
    // blank page between renders included, which no render's identity matches).
    NavigationID navigation_ = 0;
    bool unresolvedHost_ = false;
};

}  // namespace velra
