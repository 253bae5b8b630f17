#pragma once
// A bare web view of ours on a loopback page, for display tests of page scripts.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WebTestSupport.h"
#include "web/GObjectRef.h"
#include "web/OffscreenRenderWindow.h"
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

// Loads `url` in `view` and waits for its finish (or failure), as `recorder` (its delegate) sees it.
inline bool loadAndWait(VelraNoSafeAreaWebView& view, NavigationRecorder& recorder, const std::string& url,
                        double seconds = kPageTimeout) {
    const int before = recorder.finishes + recorder.failures;
    const int failuresBefore = recorder.failures;
    view.loadRequest(url);
    return runUntil([&] { return recorder.finishes + recorder.failures > before; }, seconds) &&
           recorder.failures == failuresBefore;
}

// Starts a script with `start`, which hands its answer to the callback it is given, and waits for
// the answer (none when the script failed or did not answer in time). An answer after the deadline
// lands in state the callback shares, not in this frame.
inline std::optional<ScriptValue> awaitScript(
    const std::function<void(std::function<void(std::optional<ScriptValue>)>)>& start, double seconds) {
    struct Answer {
        bool done = false;
        std::optional<ScriptValue> result;
    };
    auto answer = std::make_shared<Answer>();
    start([answer](std::optional<ScriptValue> value) {
        answer->result = std::move(value);
        answer->done = true;
    });
    runUntil([&] { return answer->done; }, seconds);
    return answer->done ? answer->result : std::nullopt;
}

// Scripts wait on the web process, which a loaded machine starves: their deadlines are generous.
inline constexpr double kScriptTimeout = 30;

inline std::optional<ScriptValue> evaluateIn(VelraNoSafeAreaWebView& view, const std::string& script,
                                             VelraNoSafeAreaWebView::ScriptWorld world =
                                                 VelraNoSafeAreaWebView::ScriptWorld::isolated,
                                             double seconds = kScriptTimeout) {
    return awaitScript([&](auto done) { view.evaluateJavaScript(script, std::move(done), world); }, seconds);
}

// The same for the body of an async function (callAsyncJavaScript).
inline std::optional<ScriptValue> callAsyncIn(VelraNoSafeAreaWebView& view, const std::string& body,
                                              VelraNoSafeAreaWebView::ScriptWorld world =
                                                  VelraNoSafeAreaWebView::ScriptWorld::isolated,
                                              const ScriptArguments& arguments = {}, double seconds = kScriptTimeout) {
    return awaitScript([&](auto done) { view.callAsyncJavaScript(body, arguments, std::move(done), world); },
                       seconds);
}

// A string answer's text, or "<none>" for any other answer or none.
inline std::string stringOf(const std::optional<ScriptValue>& value) {
    return value && value->kind == ScriptValue::Kind::string ? value->string : "<none>";
}

// A pixel's colour (the snapshots looked at are opaque, so premultiplying changes nothing).
struct Rgb {
    int r, g, b;
};
inline Rgb rgbAt(const Image& image, int x, int y) {
    const std::uint32_t p = image.pixelAt(x, y);
    return {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
}
// The same colour but for rendering, scaling or JPEG rounding.
inline bool near(Rgb a, Rgb b, int tolerance = 12) {
    return std::abs(a.r - b.r) < tolerance && std::abs(a.g - b.g) < tolerance && std::abs(a.b - b.b) < tolerance;
}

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
        return loadAndWait(*view, *recorder, url, seconds) && recorder->failures == 0;
    }

    std::optional<ScriptValue> evaluate(const std::string& script, double seconds = kScriptTimeout,
                                        VelraNoSafeAreaWebView::ScriptWorld world = VelraNoSafeAreaWebView::ScriptWorld::isolated) {
        return evaluateIn(*view, script, world, seconds);
    }

    std::string evaluateString(const std::string& script) { return stringOf(evaluate(script)); }

    std::shared_ptr<NavigationRecorder> recorder = std::make_shared<NavigationRecorder>();
    std::unique_ptr<VelraNoSafeAreaWebView> view;
    std::unique_ptr<TestWindow> window;
};

// The frames of the monitors of a window's display, in points.
inline std::vector<Rect> monitorFrames(Gtk::Window& window) {
    std::vector<Rect> monitors;
    auto list = window.get_display()->get_monitors();
    for (guint i = 0; i < list->get_n_items(); ++i) {
        Gdk::Rectangle g;
        std::dynamic_pointer_cast<Gdk::Monitor>(list->get_object(i))->get_geometry(g);
        monitors.push_back({double(g.get_x()), double(g.get_y()), double(g.get_width()), double(g.get_height())});
    }
    return monitors;
}

// A preview web view (with the given user scripts) in an offscreen renderer, on a session of its own.
struct OffscreenProbe {
    GObjectRef<WebKitNetworkSession> session = GObjectRef<WebKitNetworkSession>::adopt(makeEphemeralNetworkSession());
    std::shared_ptr<NavigationRecorder> recorder = std::make_shared<NavigationRecorder>();
    std::unique_ptr<OffscreenRenderer> renderer;

    explicit OffscreenProbe(double renderScale, std::vector<VelraNoSafeAreaWebView::UserScript> scripts = {},
                            Size size = {1450, 900}) {
        ensureGtk();
        VelraNoSafeAreaWebView::Configuration configuration;
        configuration.networkSession = session.get();
        configuration.preview = true;
        configuration.userScripts = std::move(scripts);
        auto view = std::make_unique<VelraNoSafeAreaWebView>(configuration);
        view->setNavigationDelegate(recorder);
        renderer = std::make_unique<OffscreenRenderer>(std::move(view), size, renderScale);
    }
    VelraNoSafeAreaWebView& view() { return renderer->webView(); }
    bool load(const std::string& url) { return loadAndWait(view(), *recorder, url); }
    // What a script or async function body answers in the page's own world, as the page sees it.
    std::string pageString(const std::string& script) {
        return stringOf(evaluateIn(view(), script, VelraNoSafeAreaWebView::ScriptWorld::page));
    }
    std::string pageAsyncString(const std::string& body) {
        return stringOf(callAsyncIn(view(), body, VelraNoSafeAreaWebView::ScriptWorld::page));
    }

    ImageRef snapshot(const Rect& rect, int width, double seconds = 30) {
        bool done = false;
        ImageRef image;
        view().takeSnapshot(rect, width, [&](ImageRef i) {
            image = std::move(i);
            done = true;
        });
        EXPECT_TRUE(runUntil([&] { return done; }, seconds));
        return image;
    }
};

}  // namespace velra::testing
