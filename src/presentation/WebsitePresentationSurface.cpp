/*
 * Shows a website in a primary web view inside an overlay and lays the windows that the page opens
 * over it. The surface owns the primary view, while its Coordinator receives the events of all
 * these views, passes the primary's navigation events to the readiness logic and owns the popups.
 * Readiness in turn reaches back through a probe that runs a script in the primary view. Results
 * return to the surface through callbacks that capture it as a raw pointer, so its destructor has
 * to call tearDown(), which clears them.
 */
#include "presentation/WebsitePresentationSurface.h"

#include <algorithm>

#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "presentation/WebsiteVisitRecord.h"
#include "web/ExternalURLOpener.h"
#include "web/WebNetworkSessions.h"
#include "web/WebRequestDefaults.h"

namespace velra {

// A window the page opened: its web view over the page, with a close button of our own, since a
// page that never calls window.close() would otherwise cover itself for good.
struct WebsitePresentationSurface::Coordinator::Popup {
    std::unique_ptr<VelraNoSafeAreaWebView> webView;
    Gtk::Overlay frame;
    Gtk::Button closeButton;

    // The children are detached here, before the members are destroyed, while the button, the
    // frame and the web view's widget all still exist. Taking the frame itself out of the popup
    // container is left to closePopup() and tearDown().
    ~Popup() {
        frame.remove_overlay(closeButton);
        frame.unset_child();
    }
};

namespace {

void styleAsPageView(VelraNoSafeAreaWebView& webView) {
    webView.setCustomUserAgent(kVelraUserAgent);
    webView.setPageZoom(1.0);
    webView.setBackgroundColor(1, 1, 1, 1);  // white under the page, background drawn
    webView.widget().set_hexpand(true);
    webView.widget().set_vexpand(true);
}

}  // namespace

// ---- Surface ----

WebsitePresentationSurface::WebsitePresentationSurface(std::string url, std::function<void()> ready)
    : url_(std::move(url)) {
    onReady = std::move(ready);
    // The coordinator must be owned by a shared_ptr: popups take weak_from_this() for their
    // delegates and for the close button's handler.
    coordinator_ = std::make_shared<Coordinator>(overlay_);

    VelraNoSafeAreaWebView::Configuration configuration;
    configuration.networkSession = websiteNetworkSession();
    configuration.elementFullscreenEnabled = true;
    configuration.javaScriptCanOpenWindowsAutomatically = true;
    configuration.backForwardNavigationGestures = true;
    primary_ = std::make_shared<VelraNoSafeAreaWebView>(configuration);
    styleAsPageView(*primary_);
    primary_->setNavigationDelegate(coordinator_);
    primary_->setUIDelegate(coordinator_);
    coordinator_->primaryWebView = primary_;
    coordinator_->onPrimaryTerminated = [this] {
        // The page is loaded again only when reportContentTermination() returns true; otherwise
        // the view is left as it is.
        if (reportContentTermination()) coordinator_->reloadAfterTermination(*primary_);
    };
    coordinator_->onPrimaryLoadFailed = [this](const WebsiteLoadFailure& failure) {
        if (onLoadFailed) onLoadFailed(failure.reason, failure.requestWentOut);
    };

    overlay_.set_child(primary_->widget());
    overlay_.set_hexpand(true);
    overlay_.set_vexpand(true);
    // Loading comes last, once the delegates and callbacks are in place, so that the first
    // navigation's events reach the coordinator.
    update(url_);
}

WebsitePresentationSurface::~WebsitePresentationSurface() {
    // Has to run while overlay_ still exists, because it removes the popup frames from it.
    coordinator_->tearDown();
    overlay_.unset_child();
}

void WebsitePresentationSurface::update(const std::string& url) {
    url_ = url;
    // The callback reads onReady when it fires, so an owner may set it after construction.
    coordinator_->loadIfNeeded(*primary_, url_, [this] {
        if (onReady) onReady();
    });
}

// ---- Coordinator ----

WebsitePresentationSurface::Coordinator::Coordinator(Gtk::Overlay& popupContainer)
    : readiness([this](std::function<void(WebsiteReadinessSample)> done) {
          auto primary = primaryWebView.lock();
          // Without a primary view the probe gives no answer, which ends the chain of probes.
          if (!primary) return;
          std::weak_ptr<VelraNoSafeAreaWebView> weak = primary;
          primary->evaluateJavaScript(websiteReadinessScript,
                                      [weak, done = std::move(done)](std::optional<ScriptValue> value) {
                                          auto view = weak.lock();
                                          if (!view) return;
                                          // A missing value counts as a failed probe. Loading
                                          // state and progress are read when the answer arrives,
                                          // not when the script was sent.
                                          done({value && value->isTrue(), view->isLoading(), view->estimatedProgress()});
                                      });
      }),
      popupContainer_(&popupContainer) {}

WebsitePresentationSurface::Coordinator::~Coordinator() = default;

VelraNoSafeAreaWebView* WebsitePresentationSurface::Coordinator::popupWebView(std::size_t index) const {
    return index < popups_.size() ? popups_[index]->webView.get() : nullptr;
}

bool WebsitePresentationSurface::Coordinator::isPrimary(const VelraNoSafeAreaWebView& webView) const {
    // Views are told apart by address. Once tearDown() has reset primaryWebView, no view counts as
    // primary and late events no longer reach readiness.
    auto primary = primaryWebView.lock();
    return primary && primary.get() == &webView;
}

void WebsitePresentationSurface::Coordinator::loadIfNeeded(VelraNoSafeAreaWebView& webView, const std::string& url,
                                                           std::function<void()> onReady) {
    // The same address stops here, so a repeated update() does not reload the page or lose the
    // presenter's place in it.
    if (!readiness.loadIfNeeded(url, std::move(onReady))) return;
    primaryCommitted_ = false;
    webView.loadRequest(url, kWebPageRequestTimeout);
}

void WebsitePresentationSurface::Coordinator::reloadAfterTermination(VelraNoSafeAreaWebView& webView) {
    // Prefers the page the view was on to the address first loaded: a presenter who followed a
    // link from page A to page B gets B back. Only an empty or about:blank address falls back to
    // loadedURL, and with neither there is nothing to reload.
    std::string url = webView.url();
    if (url.empty() || url == "about:blank") url = readiness.loadedURL.value_or("");
    if (url.empty()) return;
    // Comes before the request, so that the new navigation starts from a not-ready state. The
    // callback is kept, so onReady fires again for the same address once the reloaded page is
    // ready.
    readiness.restart();
    primaryCommitted_ = false;
    webView.loadRequest(url, kWebPageRequestTimeout);
}

void WebsitePresentationSurface::Coordinator::tearDown() {
    if (auto primary = primaryWebView.lock()) {
        primary->stopLoading();
        primary->clearDelegates();
    }
    for (auto& popup : popups_) {
        popup->webView->stopLoading();
        popup->webView->clearDelegates();
        if (popupContainer_) popupContainer_->remove_overlay(popup->frame);
    }
    popups_.clear();
    // From here on the probe and webViewCreateWebView() both return early, so no further script is
    // run and no popup is added.
    primaryWebView.reset();
    onPrimaryTerminated = nullptr;
    onPrimaryLoadFailed = nullptr;
    readiness.tearDown();
}

void WebsitePresentationSurface::Coordinator::webViewDidStartProvisionalNavigation(VelraNoSafeAreaWebView& webView) {
    if (isPrimary(webView)) readiness.didStartProvisionalNavigation();
}

void WebsitePresentationSurface::Coordinator::webViewDidCommitNavigation(VelraNoSafeAreaWebView& webView) {
    if (isPrimary(webView)) primaryCommitted_ = true;
    // Runs for popups as well, so pages opened in their own window are recorded too.
    recordWebsiteVisit(webView.url(), UserDefaults::standard());
}

void WebsitePresentationSurface::Coordinator::webViewDidFinishNavigation(VelraNoSafeAreaWebView& webView) {
    if (isPrimary(webView)) readiness.didFinishNavigation();
}

void WebsitePresentationSurface::Coordinator::webViewDidFailNavigation(VelraNoSafeAreaWebView& webView, bool) {
    // A popup's failure neither reports an error nor affects readiness. For the primary, take a
    // server that stays silent: the fallback sets didReportReady after 8 s, but primaryCommitted_
    // is still false, so the later failure is reported. Once a page has both committed and been
    // reported ready, a failed navigation from it is not.
    if (!isPrimary(webView)) return;
    // A page that never showed would leave the presentation blank without a word: the presenter
    // says why, also when the readiness fallback revealed the empty view before the load gave up.
    // A cancelled load (a newer navigation replaced it) is no failure.
    if ((!readiness.didReportReady || !primaryCommitted_) && !webView.lastFailureWasCancellation())
        if (auto failed = onPrimaryLoadFailed) failed(readiness.loadFailure(webView.lastFailureMessage()));
    // Must follow the test above, which reads didReportReady before this call sets it.
    readiness.didFailNavigation();
}

void WebsitePresentationSurface::Coordinator::webViewWebContentProcessDidTerminate(VelraNoSafeAreaWebView& webView) {
    if (!isPrimary(webView)) {
        // A popup shares its opener's process: its page is gone too.
        closePopup(webView);
        return;
    }
    while (!popups_.empty()) closePopup(*popups_.front()->webView);
    // The popups are closed first, so the reloaded page starts uncovered. The handler is copied
    // before the call, so it stays alive even if running it leads to tearDown(), which clears the
    // member.
    if (auto handler = onPrimaryTerminated) handler();
}

NavigationDecision WebsitePresentationSurface::Coordinator::webViewDecidePolicy(VelraNoSafeAreaWebView&,
                                                                                const NavigationRequest& request) {
    return decideNavigationPolicy(request, NavigationPolicyOptions{.mayOpenExternally = true});
}

VelraNoSafeAreaWebView* WebsitePresentationSurface::Coordinator::webViewCreateWebView(
    VelraNoSafeAreaWebView& opener, const NavigationRequest& request) {
    auto primary = primaryWebView.lock();
    if (!primary || !popupContainer_) return nullptr;
    // WebKit makes the window before it decides on the address to load in it: a window for an
    // address we refuse would stay blank over the page, so it is not made at all.
    switch (decideNavigationPolicy(request, NavigationPolicyOptions{.mayOpenExternally = true})) {
    case NavigationDecision::allow:
        break;
    case NavigationDecision::cancel:
        return nullptr;
    // The address is handed over here and the page gets no window for it.
    case NavigationDecision::openExternally:
        openURLExternally(request.url);
        return nullptr;
    }
    // A page may not bury itself under an endless stack of windows.
    if (popups_.size() >= kMaxPopupWebViews) return nullptr;

    auto popup = std::make_shared<Popup>();
    // The opener may itself be a popup, so the new view is related to that one and not necessarily
    // to the primary.
    popup->webView = VelraNoSafeAreaWebView::makeRelated(opener);
    styleAsPageView(*popup->webView);
    // Replaces the default set by styleAsPageView(), so that a site sees the same user agent in
    // its popup as in the page that opened it.
    popup->webView->setCustomUserAgent(primary->customUserAgent());
    // Weak, because the coordinator owns the popup: a strong reference back would keep both alive
    // for good.
    popup->webView->setNavigationDelegate(weak_from_this());
    popup->webView->setUIDelegate(weak_from_this());

    popup->frame.set_child(popup->webView->widget());
    popup->closeButton.set_icon_name("window-close-symbolic");
    popup->closeButton.set_tooltip_text("Close");
    popup->closeButton.add_css_class("osd");
    popup->closeButton.add_css_class("circular");
    popup->closeButton.set_halign(Gtk::Align::END);
    popup->closeButton.set_valign(Gtk::Align::START);
    popup->closeButton.set_margin(12);
    // closePopup() uses this pointer only to find the entry. The button and the view belong to the
    // same Popup, so the view is still there when the button is clicked.
    VelraNoSafeAreaWebView* view = popup->webView.get();
    std::weak_ptr<Coordinator> weak = weak_from_this();
    popup->closeButton.signal_clicked().connect([weak, view] {
        if (auto self = weak.lock()) self->closePopup(*view);
    });
    popup->frame.add_overlay(popup->closeButton);
    popup->frame.set_halign(Gtk::Align::FILL);
    popup->frame.set_valign(Gtk::Align::FILL);

    // popups_ is the owner; the caller receives a plain pointer that is valid only until the popup
    // is closed and released.
    popups_.push_back(popup);
    popupContainer_->add_overlay(popup->frame);  // on top, covering the page
    return view;
}

void WebsitePresentationSurface::Coordinator::webViewDidClose(VelraNoSafeAreaWebView& webView) {
    // A page that calls window.close() on itself does not take the presentation's main view away.
    if (isPrimary(webView)) return;
    closePopup(webView);
}

void WebsitePresentationSurface::Coordinator::closePopup(const VelraNoSafeAreaWebView& webView) {
    auto it = std::find_if(popups_.begin(), popups_.end(),
                           [&](const std::shared_ptr<Popup>& p) { return p->webView.get() == &webView; });
    // A view that is no longer listed is ignored, so closing the same popup twice, by its button
    // and by the page, does nothing the second time.
    if (it == popups_.end()) return;
    // This copy keeps the popup alive after it is erased from the list; the steps below still use
    // it, and the webView argument refers to the view inside it.
    std::shared_ptr<Popup> popup = *it;
    popups_.erase(std::remove(popups_.begin(), popups_.end(), popup), popups_.end());
    popup->webView->stopLoading();
    popup->webView->clearDelegates();
    if (popupContainer_) popupContainer_->remove_overlay(popup->frame);
    // Released on a later turn: this may run inside the view's own "close" signal or the button's click.
    Scheduler::main().post(0, [popup] {});
}

}  // namespace velra
