#pragma once
// What our web views tell their owners, in the shape of the navigation and UI delegates the
// surfaces and previews are written against. A web view holds its delegates weakly.

#include <memory>

#include "web/NavigationPolicy.h"

namespace velra {

class VelraNoSafeAreaWebView;

class WebNavigationDelegate {
public:
    virtual ~WebNavigationDelegate() = default;
    // The main frame started a new navigation (before any response).
    virtual void webViewDidStartProvisionalNavigation(VelraNoSafeAreaWebView&) {}
    // The main frame received its response and shows the new page.
    virtual void webViewDidCommitNavigation(VelraNoSafeAreaWebView&) {}
    // The main frame finished loading (never after a failure of the same navigation).
    virtual void webViewDidFinishNavigation(VelraNoSafeAreaWebView&) {}
    // The main frame's navigation failed before (provisional) or after its commit.
    virtual void webViewDidFailNavigation(VelraNoSafeAreaWebView&, bool provisional) { (void)provisional; }
    // The view's web process ended (it crashed, ran out of memory or was ended for taking too
    // much): the page is gone, the view shows its last frame, and no navigation of it reports any
    // more. Loading anything starts a new process.
    virtual void webViewWebContentProcessDidTerminate(VelraNoSafeAreaWebView&) {}
    // Every navigation of every frame, redirects included, and every request for a new window.
    virtual NavigationDecision webViewDecidePolicy(VelraNoSafeAreaWebView&, const NavigationRequest&) {
        return NavigationDecision::allow;
    }
};

class WebUIDelegate {
public:
    virtual ~WebUIDelegate() = default;
    // The page opens a new window for `request` (window.open; links with a target were decided as
    // navigations first). Return the web view to load it in (made with
    // VelraNoSafeAreaWebView::makeRelated and kept by the delegate), or null to refuse it.
    virtual VelraNoSafeAreaWebView* webViewCreateWebView(VelraNoSafeAreaWebView&, const NavigationRequest&) {
        return nullptr;
    }
    // The page closed its window (window.close()).
    virtual void webViewDidClose(VelraNoSafeAreaWebView&) {}
};

}  // namespace velra
