// The page scripts of the Figma preview and the website surface, run in a real web view on pages
// served from loopback.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "WebViewProbe.h"
#include "presentation/WebsitePresentationReadiness.h"
#include "web/FigmaPageScripts.h"
#include "web/WebsitePreviewPageScripts.h"

namespace velra {
namespace {

using testing::LoopbackServer;
using testing::ProbeView;

std::string pageWith(const std::string& body, const std::string& style = "") {
    return "<!doctype html><html><head><style>html,body{margin:0;height:100%}" + style + "</style></head><body>" +
           body + "</body></html>";
}

const std::string kBigCanvas = "<canvas id=design width=600 height=500 style='width:600px;height:500px'></canvas>";

// Cases that add something to kBigCanvas start from a page that is ready by itself, so a false
// answer comes from the added element. Neighbouring cases bracket the limits: a 20 px spinner
// blocks while a 2 px one does not. The two frame cases have no canvas at all: the script has to
// look into the frame's own document to tell them apart.
TEST(FigmaReadinessScript, WantsALargeVisibleSurfaceWithNothingBusyOrPending) {
    LoopbackServer server;
    server.hang("/never.png");
    struct Case {
        const char* name;
        std::string body;
        bool ready;
    } cases[] = {
        {"large canvas", kBigCanvas, true},
        {"large svg", "<svg width=500 height=400></svg>", true},
        {"small canvas", "<canvas width=200 height=200 style='width:200px;height:200px'></canvas>", false},
        {"almost transparent canvas", "<canvas style='width:600px;height:500px;opacity:0.01'></canvas>", false},
        {"visible spinner", kBigCanvas + "<div class='Toolbar--Loading-Spinner' style='width:20px;height:20px'></div>",
         false},
        {"hidden spinner", kBigCanvas + "<div class='spinner' style='display:none;width:20px;height:20px'></div>",
         true},
        {"tiny spinner", kBigCanvas + "<div class='spinner' style='width:2px;height:2px'></div>", true},
        {"progress bar", kBigCanvas + "<div role=progressbar style='width:100px;height:10px'></div>", false},
        {"progress element", kBigCanvas + "<progress style='width:100px;height:10px'></progress>", false},
        {"busy test id", kBigCanvas + "<div data-testid='prototype-LOADING' style='width:50px;height:50px'></div>",
         false},
        {"aria-busy", kBigCanvas + "<div aria-busy=true style='width:50px;height:50px'></div>", false},
        {"pending image", kBigCanvas + "<img src='/never.png' width=40 height=40>", false},
        {"busy same-origin frame",
         "<iframe style='width:600px;height:500px;border:0' srcdoc=\"<div aria-busy=true "
         "style='width:50px;height:50px'></div>\"></iframe>",
         false},
        {"quiet same-origin frame", "<iframe style='width:600px;height:500px;border:0' srcdoc='hello'></iframe>",
         true},
    };
    ProbeView probe(800, 600);
    for (const auto& c : cases) {
        // The index in the table makes the path, /0, /1 and so on, so each case has an address of
        // its own for the wait below. The subtraction needs c to be a reference into the array,
        // not a copy.
        const std::string path = std::string("/") + std::to_string(&c - cases);
        server.page(path, pageWith(c.body));
        // A page that waits on an image never finishes loading; its commit is enough here.
        probe.view->loadRequest(server.url(path));
        // The count says that some page has committed since the last case, the address that it is
        // this one; together they keep the script from being asked about the page before.
        ASSERT_TRUE(testing::runUntil([&] { return probe.view->url() == server.url(path) && probe.recorder->commits; },
                                      testing::kPageTimeout))
            << c.name;
        // The outcome is not checked: the pending image case runs into the limit and goes on,
        // while the others get the time to finish.
        testing::runUntil([&] { return !probe.view->isLoading(); }, 10);
        auto value = probe.evaluate(figmaReadinessScript);
        ASSERT_TRUE(value) << c.name;
        // Without this an answer of another kind could pass for the false that a case expects.
        EXPECT_EQ(value->kind, ScriptValue::Kind::boolean) << c.name;
        EXPECT_EQ(value->isTrue(), c.ready) << c.name;
        probe.recorder->commits = 0;
    }
}

TEST(FigmaBackgroundNeutralizer, ClearsTheDarkStageButNeverTheDesign) {
    LoopbackServer server;
    // One element for each rule: #stage is dark and covers the viewport, #light covers it but is
    // not dark, #design is dark but is the canvas, #small is dark but only 50 px wide. The body's
    // own #111 comes in through the style argument.
    server.page("/stage",
                pageWith("<div id=stage style='position:fixed;inset:0;background:rgb(30,30,30)'>"
                         "  <div id=light style='position:absolute;inset:0;background:rgb(240,240,240)'>"
                         "    <canvas id=design style='width:600px;height:500px;background:rgb(20,20,20)'></canvas>"
                         "  </div>"
                         "</div>"
                         "<div id=small style='width:50px;height:50px;background:rgb(10,10,10)'></div>",
                         "body{background:#111}"));
    ProbeView probe(800, 600);
    ASSERT_TRUE(probe.load(server.url("/stage")));
    auto result = probe.evaluate(figmaBackgroundNeutralizerScript);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isTrue());
    // The selector is pasted between single quotes, so it must hold none itself.
    auto colourOf = [&](const char* selector) {
        return probe.evaluateString(std::string("getComputedStyle(document.querySelector('") + selector +
                                    "')).backgroundColor");
    };
    EXPECT_EQ(colourOf("#stage"), "rgba(0, 0, 0, 0)");
    EXPECT_EQ(colourOf("body"), "rgba(0, 0, 0, 0)");
    EXPECT_EQ(colourOf("html"), "rgba(0, 0, 0, 0)");
    EXPECT_EQ(colourOf("#light"), "rgb(240, 240, 240)");   // not dark
    EXPECT_EQ(colourOf("#design"), "rgb(20, 20, 20)");     // the design surface itself
    EXPECT_EQ(colourOf("#small"), "rgb(10, 10, 10)");      // does not cover the viewport
}

// Pointer input and selection are off for button #b, the body and link #a in frame #f, as `answer`
// (a script's string answer) finds them.
void expectLockedAgainstInput(const std::function<std::string(const std::string&)>& answer) {
    EXPECT_EQ(answer("getComputedStyle(document.getElementById('b')).pointerEvents"), "none");
    EXPECT_EQ(answer("getComputedStyle(document.body).webkitUserSelect"), "none");
    EXPECT_EQ(answer("getComputedStyle(document.body).caretColor"), "rgba(0, 0, 0, 0)");
    // contentDocument is null for a frame of another origin, so the page and its frame must come
    // from the same server.
    EXPECT_EQ(answer("(() => { const d = document.getElementById('f').contentDocument;"
                     " return getComputedStyle(d.getElementById('a')).pointerEvents; })()"),
              "none");
}

TEST(PreviewInteractionLock, SwitchesOffPointerInputAndSelectionInEveryFrame) {
    LoopbackServer server;
    server.page("/locked", pageWith("<button id=b>Tap</button><iframe id=f src='/inner'></iframe>"));
    server.page("/inner", pageWith("<a id=a href='#'>link</a>"));
    // Styles do not pass from a page into the document of its frame, so #a is locked only when the
    // script also runs in /inner; that is what allFrames is for.
    ProbeView probe(800, 600, {{previewInteractionLockScript, /*allFrames=*/true, /*atDocumentStart=*/true}});
    ASSERT_TRUE(probe.load(server.url("/locked")));
    expectLockedAgainstInput([&](const std::string& script) { return probe.evaluateString(script); });
}

// Pages whose images are all loaded (/painted), or one of which never loads, added after the load so
// that the document stays complete: in view (/late-in-view) or far below it (/late-below).
void serveImagePages(LoopbackServer& server) {
    // A request for this path gets no answer, so an image that points to it stays in loading.
    server.hang("/never.png");
    // The timer runs once the load event is over, so the image cannot hold it back. The
    // constructor gives the image its 40 by 40 px although no data ever arrives, so it can count
    // as in view.
    const std::string addLateImage =
        "<script>addEventListener('load', () => setTimeout(() => {"
        " const img = new Image(40, 40); img.src = '/never.png'; document.getElementById('slot').appendChild(img);"
        "}, 0));</script>";
    server.page("/painted",
                pageWith("<p>hello</p><img src='data:image/gif;base64,R0lGODlhAQABAAAAACw=' width=10 height=10>"));
    server.page("/late-in-view", pageWith("<div id=slot></div>" + addLateImage));
    // 3000 px puts the slot below both views that open these pages, 600 px high in one test and
    // 900 px in the other.
    server.page("/late-below", pageWith("<div style='height:3000px'></div><div id=slot></div>" + addLateImage));
}
// The load's timer has added the late image: a page answers only after that (on a starved machine the
// question can reach the page before the timer has run, and the page is still whole).
constexpr const char* kLateImageAdded = "document.querySelectorAll('#slot img').length === 1";

TEST(WebsiteReadinessScript, WaitsForTheDocumentAndForImagesInView) {
    LoopbackServer server;
    serveImagePages(server);
    // The image lies as far down as in /late-below, but it stands in the markup, so the load event
    // waits for it and the document is never complete. That, not its place, makes the answer
    // false.
    server.page("/pending", pageWith("<div style='height:3000px'></div><img src='/never.png' width=40 height=40>"));
    ProbeView probe(800, 600);

    const std::pair<const char*, bool> cases[] = {
        {"/painted", true}, {"/late-in-view", false}, {"/late-below", true}, {"/pending", false}};
    for (const auto& [path, ready] : cases) {
        probe.recorder->commits = 0;
        probe.view->loadRequest(server.url(path));
        ASSERT_TRUE(testing::runUntil([&] { return probe.recorder->commits > 0; }, testing::kPageTimeout)) << path;
        if (std::string_view(path).starts_with("/late"))
            ASSERT_TRUE(testing::runUntil(
                [&] { return probe.evaluate(kLateImageAdded).value_or(ScriptValue{}).isTrue(); }, 30))
                << path << ": the late image was never added";
        // A ready page may take a while to get there on a loaded machine; the others only get later.
        std::optional<ScriptValue> value;
        // For a page that must become ready, the question is repeated until the answer is true or
        // the time runs out. For the others the predicate ends after the first answer, since
        // !ready is already true: /late-in-view is asked once, after half a second.
        testing::runUntil(
            [&] {
                testing::spin(0.5);
                value = probe.evaluate(websiteReadinessScript);
                return !ready || (value && value->isTrue());
            },
            30);
        ASSERT_TRUE(value) << path;
        EXPECT_EQ(value->kind, ScriptValue::Kind::boolean) << path;
        EXPECT_EQ(value->isTrue(), ready) << path;
    }
}

TEST(CallAsyncJavaScript, AwaitsTheBodyWithItsNamedArgumentsInOurOwnWorldUnlessAskedOtherwise) {
    LoopbackServer server;
    server.page("/", pageWith("<script>window.pageSecret = 'page';</script>"));
    ProbeView probe(400, 300);
    ASSERT_TRUE(probe.load(server.url("/")));
    // The timer makes the body finish later, so the caller gets its text only if the promise is
    // awaited. count + 1 tells a number from a string: 41 gives 42, where '41' would give 411.
    const std::string body =
        "await new Promise(resolve => setTimeout(resolve, 10));"
        "return `${count + 1}|${name}|${typeof window.pageSecret}`;";
    const ScriptArguments arguments{{"count", 41.0}, {"name", std::string("x")}};
    // The isolated world shares the page's document but not its global object, so pageSecret is
    // undefined here.
    auto ours = testing::callAsyncIn(*probe.view, body, VelraNoSafeAreaWebView::ScriptWorld::isolated, arguments);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->string, "42|x|undefined");
    auto pages = testing::callAsyncIn(*probe.view, body, VelraNoSafeAreaWebView::ScriptWorld::page, arguments);
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->string, "42|x|string");
    EXPECT_FALSE(testing::callAsyncIn(*probe.view, "await null; throw new Error('no');"));
}

// The website preview's scripts, in a preview web view in its offscreen renderer, as the loader has it.
struct WebsitePreview : testing::OffscreenProbe {
    // At document start the script runs before the page's own, so a page has no chance to keep
    // hold of the original functions. The base is built before the constructor body runs, so the
    // renderer is there to be put into service, before a test loads its page.
    WebsitePreview() : OffscreenProbe(1.0, {{previewGuardScript, /*allFrames=*/true, /*atDocumentStart=*/true}}) {
        renderer->putIntoService({1450, 900});
    }
    // Empty when the script throws, so tests assert the value before they read it. Each call runs
    // the script anew, with the changes it makes to the page.
    std::optional<ScriptValue> paintReadiness() { return testing::callAsyncIn(view(), paintReadinessScript); }
};

TEST(PreviewGuardScript, KeepsEveryFrameInertAndRefusesCameraScreenAndPeerConnections) {
    LoopbackServer server;
    // Each property gets a value other than the one expected at the end: an animation named spin,
    // a transition on opacity and smooth scrolling. The later none, none and auto can then come
    // only from the guard.
    const std::string style = "@keyframes spin{to{transform:rotate(1turn)}}"
                              "#moving{animation:spin 1s infinite;transition:opacity 2s;width:50px;height:50px}"
                              "html{scroll-behavior:smooth}";
    server.page("/", pageWith("<button id=b>Tap</button><div id=moving></div><iframe id=f src='/inner'></iframe>", style));
    server.page("/inner", pageWith("<a id=a href='#'>link</a>"));
    WebsitePreview preview;
    ASSERT_TRUE(preview.load(server.url("/")));

    // attempt turns a refusal into text with the error's class and message, and a call that
    // succeeds into 'granted'. The third call goes through the frame's own navigator, since every
    // frame has its own objects to be replaced.
    const std::string refusals =
        "const attempt = async (call) => { try { await call(); return 'granted'; }"
        "  catch (e) { return e.constructor.name + ': ' + e.message; } };"
        "const frame = document.getElementById('f').contentWindow;"
        "return [await attempt(() => navigator.mediaDevices.getUserMedia({ video: true })),"
        "        await attempt(() => navigator.mediaDevices.getDisplayMedia()),"
        "        await attempt(() => frame.navigator.mediaDevices.getUserMedia({ audio: true }))].join(', ');";
    EXPECT_EQ(preview.pageAsyncString(refusals), "DOMException: Disabled in preview, DOMException: Disabled in preview, DOMException: Disabled in preview");

    // Gone, and the page cannot bring them back.
    EXPECT_EQ(preview.pageString("try { window.RTCPeerConnection = function () {}; } catch (e) {}"
                                 "typeof RTCPeerConnection + ' ' + typeof webkitRTCPeerConnection"),
              "undefined undefined");

    expectLockedAgainstInput([&](const std::string& script) { return preview.pageString(script); });
    EXPECT_EQ(preview.pageString("getComputedStyle(document.getElementById('moving')).animationName"), "none");
    EXPECT_EQ(preview.pageString("getComputedStyle(document.getElementById('moving')).transitionProperty"), "none");
    EXPECT_EQ(preview.pageString("getComputedStyle(document.documentElement).scrollBehavior"), "auto");
}

TEST(PaintReadinessScript, RemovesConsentOverlaysAndTheirBackdropButNothingElse) {
    LoopbackServer server;
    // A fixed dialog like a consent banner, but with a text that says nothing of cookies: it has
    // to survive.
    const std::string welcome =
        "<div id=welcome role=dialog style='position:fixed;top:10px;left:10px;width:200px;height:80px'>"
        "Welcome back</div>";
    const std::string backdrop =
        "<div id=backdrop class='page-Overlay' style='position:fixed;inset:0;background:rgba(0,0,0,.5)'></div>";
    // Overlay by class and fixed, but 100 by 100 px in a window of 1450 by 900 is under one
    // percent of the area, far from the three quarters that mark a backdrop.
    const std::string smallOverlay =
        "<div id=small class=overlay style='position:fixed;bottom:0;right:0;width:100px;height:100px'></div>";
    // Without the extra height there would be nothing to scroll: 3000 px in a 900 px window leave
    // 2100, enough for the 1500 below.
    const std::string tall = "<div style='height:3000px'>page</div>";
    server.page("/consent",
                pageWith(tall + welcome + backdrop + smallOverlay +
                         "<div id=banner class='CookieBanner' style='position:fixed;bottom:0;left:0;right:0'>"
                         "We use cookies. <button>Accept all</button></div>"));
    server.page("/quiet", pageWith(tall + welcome + backdrop));
    WebsitePreview preview;
    auto present = [&](const char* id) {
        return preview.pageString(std::string("String(!!document.getElementById('") + id + "'))") == "true";
    };

    ASSERT_TRUE(preview.load(server.url("/consent")));
    preview.pageString("window.scrollTo(0, 1500); ''");
    auto ready = preview.paintReadiness();
    ASSERT_TRUE(ready);
    EXPECT_TRUE(ready->isTrue());
    EXPECT_FALSE(present("banner"));
    EXPECT_FALSE(present("backdrop")) << "a fixed overlay over three quarters of the window goes with the banner";
    EXPECT_TRUE(present("small"));
    EXPECT_TRUE(present("welcome"));
    EXPECT_EQ(preview.pageString("document.documentElement.style.overflow + ' ' + document.body.style.overflow"),
              "hidden hidden");
    EXPECT_EQ(preview.pageString("String(window.scrollY)"), "0");

    // Without a consent banner nothing is removed, not even a backdrop.
    ASSERT_TRUE(preview.load(server.url("/quiet")));
    ready = preview.paintReadiness();
    ASSERT_TRUE(ready);
    EXPECT_TRUE(ready->isTrue());
    EXPECT_TRUE(present("welcome"));
    EXPECT_TRUE(present("backdrop"));
    EXPECT_EQ(preview.pageString("document.documentElement.style.overflow"), "");
}

TEST(PaintReadinessScript, AnswersFalseWhileAnImageInViewIsStillLoading) {
    LoopbackServer server;
    serveImagePages(server);
    WebsitePreview preview;
    const std::pair<const char*, bool> cases[] = {{"/painted", true}, {"/late-in-view", false}, {"/late-below", true}};
    for (const auto& [path, painted] : cases) {
        ASSERT_TRUE(preview.load(server.url(path))) << path;
        if (std::string_view(path).starts_with("/late"))
            ASSERT_TRUE(testing::runUntil(
                [&] { return preview.pageString("String(" + std::string(kLateImageAdded) + ")") == "true"; }, 30))
                << path << ": the late image was never added";
        std::optional<ScriptValue> value;
        // A page that must be painted is asked again until it says so, but /late-in-view only
        // once, hence the wait for its image first.
        testing::runUntil(
            [&] {
                testing::spin(0.2);
                value = preview.paintReadiness();
                return !painted || (value && value->isTrue());
            },
            30);
        ASSERT_TRUE(value) << path;
        EXPECT_EQ(value->kind, ScriptValue::Kind::boolean) << path;
        EXPECT_EQ(value->isTrue(), painted) << path;
    }
}

}  // namespace
}  // namespace velra
