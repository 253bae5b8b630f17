#pragma once
// A live web page in the presentation window, on the persistent website session. Reports ready at
// most once per loaded address (see WebsitePresentationReadiness), records each committed visit
// per host, and shows windows the page opens as views over the page, each with a close button.
// When the page's web process ends, the presenter is told and the page is loaded once more.

#include <gtkmm/button.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "presentation/PresentationSurface.h"
#include "presentation/WebsitePresentationReadiness.h"
#include "web/VelraNoSafeAreaWebView.h"
#include "web/WebViewDelegates.h"

namespace velra {

class WebsitePresentationSurface final : public PresentationSurface {
public:
    // Windows a page may have open over it at once; further ones are refused.
    static constexpr std::size_t kMaxPopupWebViews = 3;

    class Coordinator;

    explicit WebsitePresentationSurface(std::string url, std::function<void()> ready = {});
    ~WebsitePresentationSurface() override;

    Gtk::Widget& widget() override { return overlay_; }
    // Loads `url` unless it is the address already loaded (readiness then stays as it is).
    void update(const std::string& url);

    Coordinator& coordinator() { return *coordinator_; }
    VelraNoSafeAreaWebView& primaryWebView() { return *primary_; }

private:
    Gtk::Overlay overlay_;
    std::shared_ptr<VelraNoSafeAreaWebView> primary_;
    std::shared_ptr<Coordinator> coordinator_;
    std::string url_;
};

class WebsitePresentationSurface::Coordinator final : public WebNavigationDelegate,
                                                      public WebUIDelegate,
                                                      public std::enable_shared_from_this<Coordinator> {
public:
    // `popupContainer` shows popup windows over the page; it outlives the coordinator's use of it
    // (the surface tears the coordinator down first).
    explicit Coordinator(Gtk::Overlay& popupContainer);
    ~Coordinator() override;

    WebsitePresentationReadiness readiness;
    std::weak_ptr<VelraNoSafeAreaWebView> primaryWebView;

    std::size_t popupCount() const { return popups_.size(); }
    VelraNoSafeAreaWebView* popupWebView(std::size_t index) const;

    void loadIfNeeded(VelraNoSafeAreaWebView& webView, const std::string& url, std::function<void()> onReady);
    // Loads the page the view showed once more, from a new web process, and waits for its
    // readiness anew.
    void reloadAfterTermination(VelraNoSafeAreaWebView& webView);
    void tearDown();

    // The primary web view's process ended (its popups, which share it, are closed by then).
    std::function<void()> onPrimaryTerminated;
    // The primary web view's page failed to load before it was ready or before anything of it was
    // shown; told before readiness is.
    std::function<void(const WebsiteLoadFailure& failure)> onPrimaryLoadFailed;

    // WebNavigationDelegate
    void webViewDidStartProvisionalNavigation(VelraNoSafeAreaWebView& webView) override;
    void webViewDidCommitNavigation(VelraNoSafeAreaWebView& webView) override;
    void webViewDidFinishNavigation(VelraNoSafeAreaWebView& webView) override;
    void webViewDidFailNavigation(VelraNoSafeAreaWebView& webView, bool provisional) override;
    void webViewWebContentProcessDidTerminate(VelraNoSafeAreaWebView& webView) override;
    NavigationDecision webViewDecidePolicy(VelraNoSafeAreaWebView& webView, const NavigationRequest& request) override;
    // WebUIDelegate
    VelraNoSafeAreaWebView* webViewCreateWebView(VelraNoSafeAreaWebView& opener,
                                                 const NavigationRequest& request) override;
    void webViewDidClose(VelraNoSafeAreaWebView& webView) override;

private:
    struct Popup;
    bool isPrimary(const VelraNoSafeAreaWebView& webView) const;
    void closePopup(const VelraNoSafeAreaWebView& webView);

    Gtk::Overlay* popupContainer_;
    std::vector<std::shared_ptr<Popup>> popups_;
    bool primaryCommitted_ = false;  // the current load of the primary view has shown something
};

}  // namespace velra
