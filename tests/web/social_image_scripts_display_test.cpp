// The page scripts that ask a rendered page for its social image or thumbnail, run in a real web
// view (in the page's own world, as the loaders run them) on pages served from loopback.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "WebViewProbe.h"
#include "core/Image.h"
#include "web/SocialImageDiscovery.h"

namespace velra {
namespace {

using testing::LoopbackServer;
using testing::ProbeView;

// What the script answered: a string, "null", or "<failed>" when it threw.
std::string answer(ProbeView& probe, const char* script) {
    auto value = probe.evaluate(script, 10, VelraNoSafeAreaWebView::ScriptWorld::page);
    if (!value) return "<failed>";
    if (value->kind == ScriptValue::Kind::undefinedOrNull) return "null";
    // A value of another kind gets a text of its own, so it fails the comparison instead of
    // passing for "null" or a thrown error.
    return value->kind == ScriptValue::Kind::string ? value->string : "<not a string>";
}

// The size matters to the thumbnail script, which chooses among loaded images by their dimensions;
// the colour does not.
void servePng(LoopbackServer& server, const std::string& path, int w, int h) {
    const auto png = *codec::encodePNG(*Image::filled(w, h, 0xFF4080C0));
    LoopbackServer::Response r;
    r.contentType = "image/png";
    r.body.assign(png.begin(), png.end());
    server.set(path, r);
}

struct Case {
    const char* name;
    std::string head;
    std::string body;
    std::string expected;  // with "{base}" for the server's address
};

// One view loads the pages in turn, each under a new path, so no case is answered with the page of
// another. A page that fails to load ends the run, and the remaining cases are not tried.
void runCases(const char* script, const std::vector<Case>& cases, LoopbackServer& server) {
    ProbeView probe;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/page" + std::to_string(n++);
        server.page(path, "<!doctype html><html><head>" + c.head + "</head><body>" + c.body + "</body></html>");
        ASSERT_TRUE(probe.load(server.url(path)));
        std::string expected = c.expected;
        // The server's address is known only at run time, so the table holds a 6-character marker
        // in its place. Only the first one is replaced.
        if (auto at = expected.find("{base}"); at != std::string::npos) expected.replace(at, 6, server.url(""));
        EXPECT_EQ(answer(probe, script), expected);
    }
}

TEST(SocialImageLookupScript, TakesTheSelectorsInOrderTrimmedAndResolved) {
    LoopbackServer server;
    // Two differences from the C++ scan of the page text: the order of the selectors decides, not
    // the order in the document, and blank content is passed over. An address that cannot be
    // parsed ends the script with an error, even when a good tag follows.
    runCases(
        socialImageLookupScript,
        {
            {"selector order, not document order",
             R"(<meta name="twitter:image" content="/t.png"><meta property="og:image" content="/o.png">)", "",
             "{base}/o.png"},
            {"an empty value gives way to the next selector",
             R"(<meta property="og:image:secure_url" content="  "><meta name="twitter:image:src" content="/src.png">)",
             "", "{base}/src.png"},
            {"trimmed and resolved against the base URI",
             R"(<base href="https://cdn.example.com/assets/"><meta property="og:image" content="  cover.png
                  ">)",
             "", "https://cdn.example.com/assets/cover.png"},
            {"nothing named", R"(<meta name="description" content="x">)", "", "null"},
            {"a value the URL constructor refuses fails the script",
             R"(<meta property="og:image" content="http://[broken"><meta name="twitter:image" content="/t.png">)", "",
             "<failed>"},
        },
        server);
}

TEST(ThumbnailLookupScript, NamedImagesFirstThenTheLargestLoadedImageWithAKnownWord) {
    LoopbackServer server;
    // The sizes and names separate the rules. `big-photo` is the largest but has none of the
    // words, and `thumbnail-square` has a word but is 300 wide, under the limit of 320, so a page
    // with just these two gives null. Between `figma-small` at 640 and `API-CDN-large` at 1280,
    // both with a word, the larger wins.
    servePng(server, "/big-photo.png", 2000, 1000);
    servePng(server, "/preview-400.png", 400, 300);
    servePng(server, "/thumbnail-square.png", 300, 300);
    servePng(server, "/figma-small.png", 640, 360);
    servePng(server, "/img/API-CDN-large.png", 1280, 720);
    // `/missing-preview.png` is left unserved on purpose: its name has a word, so failing to load
    // is what rules it out.
    runCases(thumbnailLookupScript,
             {
                 {"a meta before any image", R"(<meta name="twitter:image" content="/named.png">)",
                  R"(<img src="/preview-400.png">)", "{base}/named.png"},
                 {"link image_src, and a meta that does not resolve is passed over",
                  R"(<meta property="og:image" content="http://[broken"><link rel="image_src" href="/linked.png">)", "",
                  "{base}/linked.png"},
                 {"a large image without the words is passed over for a smaller preview", "",
                  R"(<img src="/big-photo.png"><img src="/preview-400.png">)", "{base}/preview-400.png"},
                 {"under 320 wide is never a candidate", "",
                  R"(<img src="/thumbnail-square.png"><img src="/big-photo.png">)", "null"},
                 {"the largest of those with a word, in any letter case", "",
                  R"(<img src="/figma-small.png"><img src="/img/API-CDN-large.png">)", "{base}/img/API-CDN-large.png"},
                 {"an image that did not load is no candidate", "", R"(<img src="/missing-preview.png">)", "null"},
             },
             server);
}

}  // namespace
}  // namespace velra
