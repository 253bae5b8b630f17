/*
 * Joins a coordinator, which follows the load, to a host view, which shows the page. Both come
 * from the preloader when it has them for this link and are made here otherwise. Either way they
 * pass through the same wiring and load steps, which can be repeated because the coordinator
 * ignores an address it already has. The owner's callbacks live as copies in the coordinator, so
 * they are copied again at each change of value.
 */
#include "web/FigmaPrototypeLivePreview.h"

#include "core/Scheduler.h"
#include "web/FigmaPageScripts.h"
#include "web/WebNetworkSessions.h"
#include "web/WebRequestDefaults.h"

namespace velra {

namespace {

// The interactive flag copied here only affects when the preview is revealed. The interaction lock
// belongs to the web view's configuration and does not follow a later change.
void copyValue(FigmaPrototypeLivePreview::Coordinator& coordinator, const FigmaPrototypeLivePreview::Value& value) {
    coordinator.onProgress = value.onProgress;
    coordinator.onReady = value.onReady;
    coordinator.onTerminated = value.onTerminated;
    coordinator.isInteractivePreview = value.isInteractive;
}

}  // namespace

// The coordinator is requested before the host because taking the host marks the preload as taken,
// after which the preloader gives out neither.
FigmaPrototypeLivePreview::FigmaPrototypeLivePreview(Value value) : value_(std::move(value)) {
    // Make-coordinator.
    if (value_.preloader) coordinator_ = value_.preloader->takePreloadedCoordinator(value_.sourceURL);
    if (!coordinator_) coordinator_ = std::make_shared<Coordinator>();
    copyValue(*coordinator_, value_);

    // Make-view.
    if (value_.preloader) host_ = value_.preloader->takePreloadedHost(value_.sourceURL);
    if (!host_) host_ = makePreviewHost(coordinator_, value_);
    // An adopted host needs this to report to its new owner. For a host just made it repeats what
    // makePreviewHost did, without a second observer or a second load.
    adopt(coordinator_, host_, value_);
    loadEmbedIfNeeded(*coordinator_, value_);

    // An adopted preview that had already passed its probe announces itself to its new owner.
    if (coordinator_->didRevealCurrentNavigation) {
        // Posting keeps onReady from running inside the constructor, before the owner has the
        // finished object. The callback is looked up only when the turn comes, so a preview
        // dismantled by then, whose callbacks are cleared, stays silent.
        std::weak_ptr<Coordinator> weak = coordinator_;
        Scheduler::main().post(0, [weak] {
            auto coordinator = weak.lock();
            if (coordinator && coordinator->onReady) coordinator->onReady();
        });
    }
}

FigmaPrototypeLivePreview::~FigmaPrototypeLivePreview() {
    // The host is not closed: a preloader may still hold it.
    coordinator_->dismantle();
}

void FigmaPrototypeLivePreview::update(Value value) {
    value_ = std::move(value);
    copyValue(*coordinator_, value_);
    const Size render = figmaRenderSize(value_.designSize);
    // The comparison uses the rounded size, so a design width going from 390 to 390.3 leaves the
    // view alone.
    if (host_->frameSize() != render) host_->setFrameSize(render);
    loadEmbedIfNeeded(*coordinator_, value_);
}

void FigmaPrototypeLivePreview::adopt(const std::shared_ptr<Coordinator>& coordinator,
                                      const std::shared_ptr<FigmaPrototypePreviewHostView>& host, const Value& value) {
    copyValue(*coordinator, value);
    // The page is set before progress is observed, since observeProgress does nothing without one.
    coordinator->setPage(host);
    host->webView().setNavigationDelegate(coordinator);
    coordinator->observeProgress();
}

std::shared_ptr<FigmaPrototypePreviewHostView> FigmaPrototypeLivePreview::makePreviewHost(
    const std::shared_ptr<Coordinator>& coordinator, const Value& value) {
    VelraNoSafeAreaWebView::Configuration configuration;
    configuration.networkSession = sharedFigmaWebsiteDataStore();
    configuration.elementFullscreenEnabled = false;
    if (!value.isInteractive) {
        // Built in place: GCC 12 warns falsely about moving a temporary's string into the vector.
        auto& script = configuration.userScripts.emplace_back();
        script.source = previewInteractionLockScript;
        script.allFrames = true;
        script.atDocumentStart = true;
    }

    auto webView = std::make_unique<VelraNoSafeAreaWebView>(configuration);
    webView->setCustomUserAgent(kVelraUserAgent);
    webView->setPageZoom(1.0);
    webView->setBackgroundColor(0, 0, 0, 0);  // no background: the host's white shows through

    auto host = std::make_shared<FigmaPrototypePreviewHostView>(std::move(webView), figmaRenderSize(value.designSize));
    // Wiring has to come before loading: a coordinator without a page treats the link as refused,
    // and remembers the address, so a later call with the same link would not load it.
    adopt(coordinator, host, value);
    loadEmbedIfNeeded(*coordinator, value);
    return host;
}

void FigmaPrototypeLivePreview::loadEmbedIfNeeded(Coordinator& coordinator, const Value& value) {
    coordinator.loadEmbedIfNeeded(value.sourceURL);
}

}  // namespace velra
