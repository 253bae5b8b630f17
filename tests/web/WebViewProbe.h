#pragma once
// A bare web view of ours on a loopback page, for display tests of page scripts.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WebTestSupport.h"
#include "web/VelraNoSafeAreaWebView.h"
#include "web/WebNetworkSessions.h"

namespace velra::testing {

// Records what a web view reports.
struct NavigationRecorder final : WebNavigationDelegate {
    int starts = 0, commits = 0, finishes = 0, failures = 0;
    std::vector<std::string> decided;
    void webViewDidStartProvisionalNavigation(VelraNoSafeAreaWebView&) override { ++starts; }
    void webViewDidCommitNavigation(VelraNoSafeAreaWebView&) override { ++commits; }
    void webViewDidFinishNavigation(VelraNoSafeAreaWebView&) override { ++finishes; }
    void webViewDidFailNavigation(VelraNoSafeAreaWebView&, bool) override { ++failures; }
    NavigationDecision webViewDecidePolicy(VelraNoSafeAreaWebView&, const NavigationRequest& request) override {
        decided.push_back(request.url);
        return decideNavigationPolicy(request, {.mayOpenExternally = false});
    }
};

class ProbeView {
public:
    explicit ProbeView(int width = 800, int height = 600,
                       std::vector<VelraNoSafeAreaWebView::UserScript> scripts = {}) {
        ensureGtk();
        VelraNoSafeAreaWebView::Configuration configuration;
        configuration.networkSession = sharedFigmaWebsiteDataStore();
        configuration.userScripts = std::move(scripts);
        view = std::make_unique<VelraNoSafeAreaWebView>(configuration);
        view->setNavigationDelegate(recorder);
        window = std::make_unique<TestWindow>(view->widget(), width, height);
    }
    ~ProbeView() {
        window.reset();
        view.reset();
    }

    // Loads `url` and waits for its finish (or failure).
    bool load(const std::string& url, double seconds = kPageTimeout) {
        const int before = recorder->finishes + recorder->failures;
        view->loadRequest(url);
        return runUntil([&] { return recorder->finishes + recorder->failures > before; }, seconds) &&
               recorder->failures == 0;
    }

    std::optional<ScriptValue> evaluate(const std::string& script, double seconds = 10,
                                        VelraNoSafeAreaWebView::ScriptWorld world = VelraNoSafeAreaWebView::ScriptWorld::isolated) {
        bool done = false;
        std::optional<ScriptValue> result;
        view->evaluateJavaScript(
            script,
            [&](std::optional<ScriptValue> value) {
                result = std::move(value);
                done = true;
            },
            world);
        runUntil([&] { return done; }, seconds);
        return result;
    }

    std::string evaluateString(const std::string& script) {
        auto value = evaluate(script);
        return value && value->kind == ScriptValue::Kind::string ? value->string : "<none>";
    }

    std::shared_ptr<NavigationRecorder> recorder = std::make_shared<NavigationRecorder>();
    std::unique_ptr<VelraNoSafeAreaWebView> view;
    std::unique_ptr<TestWindow> window;
};

}  // namespace velra::testing
