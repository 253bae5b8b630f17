#include "web/OffscreenWebsitePreviewPage.h"

#include "web/SocialImageDiscovery.h"
#include "web/WebNetworkSessions.h"
#include "web/WebRequestDefaults.h"
#include "web/WebsitePreviewPageScripts.h"

namespace velra {

namespace {

// Two device pixels a point: the page lays out at 1450 × 900 and its snapshot is 2900 wide.
constexpr double kPreviewRenderScale = 2.0;

}  // namespace

std::shared_ptr<OffscreenWebsitePreviewPage> OffscreenWebsitePreviewPage::make() {
    return std::shared_ptr<OffscreenWebsitePreviewPage>(new OffscreenWebsitePreviewPage());
}

OffscreenWebsitePreviewPage::OffscreenWebsitePreviewPage()
    : session_(GObjectRef<WebKitNetworkSession>::adopt(makeEphemeralNetworkSession())) {}

OffscreenWebsitePreviewPage::~OffscreenWebsitePreviewPage() {
    if (renderer_) renderer_->webView().clearDelegates();
}

void OffscreenWebsitePreviewPage::makeRenderer() {
    VelraNoSafeAreaWebView::Configuration configuration;
    configuration.networkSession = session_.get();
    configuration.preview = true;
    // In the page's own world and every frame: it replaces what the page's scripts see.
    configuration.userScripts.push_back({previewGuardScript, /*allFrames=*/true, /*atDocumentStart=*/true});
    auto webView = std::make_unique<VelraNoSafeAreaWebView>(configuration);
    webView->setCustomUserAgent(kVelraUserAgent);
    renderer_ = std::make_unique<OffscreenRenderer>(
        std::move(webView), Size{URLPresentationPreviewLoader::kRenderWidth, URLPresentationPreviewLoader::kRenderHeight},
        kPreviewRenderScale);
    renderer_->webView().setNavigationDelegate(weak_from_this());
}

void OffscreenWebsitePreviewPage::putIntoService() {
    if (!renderer_) makeRenderer();
    renderer_->putIntoService({URLPresentationPreviewLoader::kRenderWidth, URLPresentationPreviewLoader::kRenderHeight});
}

void OffscreenWebsitePreviewPage::retire() {
    ++navigation_;
    if (!renderer_) return;
    // Out of service before WebKit hears of it: ending the process answers the calls still waiting
    // on it (a snapshot, a script) there and then, and an answer may retire the page again or put
    // it back into service.
    std::unique_ptr<OffscreenRenderer> renderer = std::move(renderer_);
    // Nothing it reports from now on concerns a render of ours.
    renderer->webView().clearDelegates();
    renderer->webView().stopLoading();
    // WebKit would keep a process whose last page has gone for a while, ready for the next one;
    // this one (the preview's session alone uses it) goes now with all it holds.
    renderer->webView().terminateWebProcess();
    renderer->window().orderOut();
    retiring_.push_back(std::move(renderer));
    releaseStep_ = Scheduler::main().schedule(0, [this] { retiring_.clear(); });
}

WebsitePreviewPage::NavigationID OffscreenWebsitePreviewPage::loadRequest(const Url& url) {
    ++navigation_;
    if (renderer_) renderer_->webView().loadRequest(url.string(), URLPresentationPreviewLoader::kRenderRequestTimeout);
    return navigation_;
}

// Our scripts run in a world of their own: the page cannot replace what they call, so it can
// neither hold a readiness check up for good nor answer the lookup in our place.
void OffscreenWebsitePreviewPage::lookUpSocialImage(std::function<void(std::optional<std::string>)> done) {
    if (!renderer_) {
        Scheduler::main().post(0, [done = std::move(done)] { done(std::nullopt); });
        return;
    }
    renderer_->webView().evaluateJavaScript(socialImageLookupScript, [done = std::move(done)](
                                                                         std::optional<ScriptValue> value) {
        if (value && value->kind == ScriptValue::Kind::string)
            done(value->string);
        else
            done(std::nullopt);
    });
}

void OffscreenWebsitePreviewPage::checkPaintReadiness(std::function<void(std::optional<bool>)> done) {
    if (!renderer_) {
        Scheduler::main().post(0, [done = std::move(done)] { done(std::nullopt); });
        return;
    }
    renderer_->webView().callAsyncJavaScript(paintReadinessScript, {},
                                             [done = std::move(done)](std::optional<ScriptValue> value) {
                                                 if (value)
                                                     done(value->isTrue());
                                                 else
                                                     done(std::nullopt);
                                             });
}

void OffscreenWebsitePreviewPage::takeSnapshot(std::function<void(ImageRef)> done) {
    if (!renderer_) {
        Scheduler::main().post(0, [done = std::move(done)] { done(nullptr); });
        return;
    }
    renderer_->webView().takeSnapshot(kWebsitePreviewSnapshotRect, kWebsitePreviewSnapshotWidth, std::move(done));
}

void OffscreenWebsitePreviewPage::webViewDidCommitNavigation(VelraNoSafeAreaWebView&) {
    if (events_) events_->pageDidCommitNavigation(navigation_);
}

void OffscreenWebsitePreviewPage::webViewDidFinishNavigation(VelraNoSafeAreaWebView&) {
    if (events_) events_->pageDidFinishNavigation(navigation_);
}

void OffscreenWebsitePreviewPage::webViewDidFailNavigation(VelraNoSafeAreaWebView& webView, bool) {
    // A cancellation is ours (a stop when retiring, or a load replaced by the next one) and comes
    // after the next load has started: it says nothing about the page being loaded now.
    if (webView.lastFailureWasCancellation()) return;
    unresolvedHost_ = webView.lastFailureWasUnresolvedHost();
    if (events_) events_->pageDidFailNavigation(navigation_);
    unresolvedHost_ = false;
}

// The page died with its process (a crash, or ended for the memory it took): as a failed load.
void OffscreenWebsitePreviewPage::webViewWebContentProcessDidTerminate(VelraNoSafeAreaWebView&) {
    if (events_) events_->pageDidFailNavigation(navigation_);
}

// Web content only, never an adult site, and nothing handed to the desktop.
NavigationDecision OffscreenWebsitePreviewPage::webViewDecidePolicy(VelraNoSafeAreaWebView&,
                                                                    const NavigationRequest& request) {
    return decideNavigationPolicy(request, NavigationPolicyOptions{.mayOpenExternally = false});
}

}  // namespace velra
