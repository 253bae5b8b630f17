// Social image discovery: the page text, the meta-tag and embedded-data scans (on hostile pages
// too), and the page and image requests against loopback servers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "FakeHttpClient.h"
#include "WebTestSupport.h"
#include "support/MainLoop.h"
#include "web/SocialImageDiscovery.h"
#include "web/WebRequestDefaults.h"

namespace velra {
namespace {

using testing::LoopbackServer;

// Dereferences the parse result unchecked, so it is meant for addresses known to be valid.
Url url(const std::string& text) { return *Url::parse(text); }

// Turns the address into text, so that a result compares directly with an expected string, and
// "nothing found" with `std::nullopt`.
std::optional<std::string> found(const std::optional<Url>& u) {
    if (!u) return std::nullopt;
    return u->string();
}

// The span views the string's own bytes, so the string must outlive it. A temporary made from a
// literal lasts until the end of the full expression, long enough for a call that takes the span
// in that same expression.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Has a directory and a query so that relative addresses show how they resolve: `img/cover.jpg`
// replaces `post?id=7` and gives `/blog/img/cover.jpg`.
const Url kBase = url("https://www.example.com/blog/post?id=7");

// A page, and the address a scan finds in it.
struct ScanCase {
    const char* name;
    std::string html;
    // `std::nullopt` when the scan must find nothing.
    std::optional<std::string> expected;
};

TEST(SocialImageDiscovery, MetaTagsFirstPassingTagInDocumentOrderWins) {
    // A tag that fails at one point is passed over and the scan goes on to the next. A `property`
    // attribute that is present decides alone, even when empty, and names match whole, so
    // `og:image:width` is not taken for `og:image`. Content is skipped when it is empty but not
    // when it is blank: two spaces are kept, percent-encoded and resolved to `/blog/%20%20`.
    const ScanCase cases[] = {
        {"document order, not the order of the names",
         R"(<meta name="twitter:image" content="https://cdn.example.com/t.png">
            <meta property="og:image" content="https://cdn.example.com/o.png">)",
         "https://cdn.example.com/t.png"},
        {"property decides over name",
         R"(<meta name="og:image" property="description" content="/wrong.png">
            <meta property="og:image:secure_url" name="description" content="/right.png">)",
         "https://www.example.com/right.png"},
        {"an empty property does not fall back to name",
         R"(<meta property="" name="og:image" content="/wrong.png"><meta name="twitter:image:src" content="/right.png">)",
         "https://www.example.com/right.png"},
        {"unquoted values are skipped",
         R"(<meta property=og:image content=/unquoted.png><meta property='og:image' content='/quoted.png'>)",
         "https://www.example.com/quoted.png"},
        {"&amp; between query items", R"(<meta property="og:image" content="/i.png?w=1200&amp;h=630">)",
         "https://www.example.com/i.png?w=1200&h=630"},
        {"relative to the page's directory", R"(<meta property="og:image" content="img/cover.jpg">)",
         "https://www.example.com/blog/img/cover.jpg"},
        {"scheme-relative", R"(<meta property="og:image" content="//static.example.net/c.jpg">)",
         "https://static.example.net/c.jpg"},
        {"any letter case", R"(<META PROPERTY="OG:IMAGE" Content="/upper.png">)", "https://www.example.com/upper.png"},
        {"white space around =", "<meta property = \"og:image\"\n content\t=\t\"/spaced.png\">",
         "https://www.example.com/spaced.png"},
        {"empty content skipped, blanks count as present",
         R"(<meta property="og:image" content=""><meta property="og:image" content="  ">)",
         "https://www.example.com/blog/%20%20"},
        {"missing content skipped", R"(<meta property="og:image"><meta name="twitter:image" content="/t.png">)",
         "https://www.example.com/t.png"},
        {"a later attribute replaces an earlier one",
         R"(<meta property="og:image" content="/first.png" content="/second.png">)",
         "https://www.example.com/second.png"},
        {"other names skipped",
         R"(<meta property="og:image:width" content="1200"><meta property="og:video" content="/v.mp4">
            <meta name="twitter:card" content="summary"><meta property="og:image" content="/i.png">)",
         "https://www.example.com/i.png"},
        {"a value that does not resolve is skipped",
         R"(<meta property="og:image" content="/bad%zz.png"><meta property="og:image" content="/good.png">)",
         "https://www.example.com/good.png"},
        {"&quot; and &#39; unescaped", R"(<meta property="og:image" content="/a&#39;b.png">)",
         "https://www.example.com/a'b.png"},
        {"not a meta tag", R"(<metadata property="og:image" content="/no.png"><link rel="image_src" href="/no.png">)",
         std::nullopt},
        {"a tag never closed", R"(<p>x</p><meta property="og:image" content="/open.png")", std::nullopt},
        {"no tags", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(found(socialImageURLFromMetaTags(c.html, kBase)), c.expected) << c.name;
}

TEST(SocialImageDiscovery, EmbeddedDataTakesThePatternsInOrder) {
    // Each pattern gets one try, with its first match in the text. In
    // `{"thumbnail_url":"%zz","thumbnail_url":"/second.png"}` the first value does not resolve,
    // and the scan moves on to the next pattern without looking at `/second.png`. This differs
    // from the tag scans, which go on to later tags. An empty value is no match at all, so it does
    // not use up the try.
    const ScanCase cases[] = {
        {"escaped slashes", R"({"thumbnail_url":"https:\/\/s3.example.com\/thumb\/a.png"})",
         "https://s3.example.com/thumb/a.png"},
        {"unicode escapes", R"({"thumbnailUrl" : "https:\u002F\u002Fs3.example.com\u002Fb.png?x=1\u0026y=2"})",
         "https://s3.example.com/b.png?x=1&y=2"},
        {"pattern order, not document order",
         R"({"ogImage":"https://a.example.com/og.png","thumbnail_url":"https://a.example.com/thumb.png"})",
         "https://a.example.com/thumb.png"},
        {"any letter case", R"({"OG_IMAGE":"https://a.example.com/o.png"})", "https://a.example.com/o.png"},
        {"&amp; unescaped", R"("og_image": "/og.png?a=1&amp;b=2")", "https://www.example.com/og.png?a=1&b=2"},
        {"a value that does not resolve gives way to the next pattern",
         R"({"thumbnail_url":"%zz","thumbnailUrl":"/fine.png"})", "https://www.example.com/fine.png"},
        {"only the first match of a pattern counts", R"({"thumbnail_url":"%zz","thumbnail_url":"/second.png"})",
         std::nullopt},
        {"empty values never match", R"({"thumbnail_url":"","ogImage":"/og.png"})", "https://www.example.com/og.png"},
        {"not a member name", R"({"my_thumbnail_url_x":"/no.png", "thumbnail_url": 42})", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(found(thumbnailURLFromEmbeddedJSON(c.html, kBase)), c.expected) << c.name;
}

TEST(SocialImageDiscovery, ImageSourceLinkIsTheFirstLinkWhoseRelNamesIt) {
    // `rel` is a list of words separated by white space, and one whole word has to match: `preload
    // Image_Src` passes, `apple-touch-icon image_src_x` does not. The href is trimmed before it is
    // judged, so a blank one is skipped here, while the meta-tag scan keeps blank content.
    const ScanCase cases[] = {
        {"relative href", R"(<link rel="image_src" href="/src.png">)", "https://www.example.com/src.png"},
        {"one link type among others, any letter case, attributes in any order",
         "<LINK HREF='cover.jpg' Rel=\"preload  Image_Src\">", "https://www.example.com/blog/cover.jpg"},
        {"document order",
         R"(<link rel="image_src" href="/first.png"><link rel="image_src" href="/second.png">)",
         "https://www.example.com/first.png"},
        {"other link types are passed over (an icon is no image)",
         R"(<link rel="icon" href="/favicon.ico"><link rel="apple-touch-icon image_src_x" href="/touch.png">
            <link rel="image_src" href="/named.png">)",
         "https://www.example.com/named.png"},
        {"the href trimmed; a blank or missing one skipped",
         R"(<link rel="image_src" href="  "><link rel="image_src"><link rel="image_src" href=" /t.png
            ">)",
         "https://www.example.com/t.png"},
        {"&amp; unescaped", R"(<link rel="image_src" href="/i.png?w=1&amp;h=2">)", "https://www.example.com/i.png?w=1&h=2"},
        {"unquoted values skipped", R"(<link rel=image_src href=/bare.png>)", std::nullopt},
        {"a value that does not resolve is skipped",
         R"(<link rel="image_src" href="/bad%zz.png"><link rel="image_src" href="/good.png">)",
         "https://www.example.com/good.png"},
        {"a meta tag is not a link", R"(<meta rel="image_src" href="/no.png"><linked rel="image_src" href="/no.png">)",
         std::nullopt},
        {"a tag never closed", R"(<link rel="image_src" href="/open.png")", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(found(imageSourceURLFromLinkTags(c.html, kBase)), c.expected) << c.name;
}

TEST(SocialImageDiscovery, PageTextIsUtf8ElseLatin1) {
    EXPECT_EQ(decodePageText(bytesOf("caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC")), "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC");
    // 0xE9 alone is no UTF-8: the page is Latin-1 and é becomes its UTF-8 form.
    EXPECT_EQ(decodePageText(bytesOf("caf\xE9 \xFF")), "caf\xC3\xA9 \xC3\xBF");
    // A surrogate encoded in UTF-8 is invalid UTF-8, so the whole text is Latin-1.
    EXPECT_EQ(decodePageText(bytesOf("\xED\xA0\x80")), "\xC3\xAD\xC2\xA0\xC2\x80");
    // The length is given because a string built from the literal alone would end at the NUL. The
    // NUL has to come through decoding as an ordinary character.
    const std::string withNul("a\0b", 3);
    EXPECT_EQ(decodePageText(bytesOf(withNul)), withNul);
    // No bytes give no text at all, which differs from an empty string.
    EXPECT_EQ(decodePageText({}), std::nullopt);

    // A Latin-1 page is still scanned.
    const std::string latin1 = "<title>Caf\xE9</title><meta property=\"og:image\" content=\"/caf\xE9.jpg\">";
    // The lone byte E9 becomes C3 A9 in the decoded text, and resolving the address then
    // percent-encodes those two bytes as `%C3%A9`.
    const auto text = decodePageText(bytesOf(latin1));
    ASSERT_TRUE(text);
    EXPECT_EQ(found(socialImageURLFromMetaTags(*text, kBase)), "https://www.example.com/caf%C3%A9.jpg");
    // Text that is not UTF-8 at all is not scanned (the scans expect decodePageText's result).
    EXPECT_FALSE(socialImageURLFromMetaTags(latin1, kBase));
}

// Pages built to make a backtracking scan take quadratic time or worse. Each must finish (the test's
// time-out catches a scan that does not) and find what is there.
TEST(SocialImageDiscovery, HostilePagesAreScannedInOnePass) {
    const std::size_t mb = 1'000'000;
    // The wanted values come first and over 1 MB of filler follows in the same tag. The filler
    // repeats `content` and `name` without values and `property` with an unquoted one. A later
    // quoted value would replace the first; these must not.
    std::string oneTag = R"(<meta property="og:image" content="/in-a-huge-tag.png" )";
    while (oneTag.size() < mb) oneTag += "data-x=\"y\" content name property = ";
    oneTag += ">";
    EXPECT_EQ(found(socialImageURLFromMetaTags(oneTag, kBase)), "https://www.example.com/in-a-huge-tag.png");

    // About 166,667 openings of 6 bytes each and no `>`. A scan that looked for the end of the
    // page anew from each opening would read some 500 KB on average each time, over 80 billion
    // bytes in all.
    std::string unclosed;
    while (unclosed.size() < mb) unclosed += "<meta ";
    EXPECT_FALSE(socialImageURLFromMetaTags(unclosed, kBase));
    // A `>` ahead of all the openings closes none of them, so it must not make the page look as if
    // it held a complete tag.
    EXPECT_FALSE(socialImageURLFromMetaTags(">" + unclosed, kBase));

    // Each repeat ends in a `<meta property ` with no `>` of its own, which runs on into the tag
    // after it. The last one runs into the tag with the image, and the address must still come
    // out.
    std::string manyTags;
    while (manyTags.size() < 5 * mb) manyTags += R"(<meta name="description" content="x"><meta property )";
    manyTags += R"(<meta property="og:image" content="/last.png">)";
    EXPECT_EQ(found(socialImageURLFromMetaTags(manyTags, kBase)), "https://www.example.com/last.png");

    // The same shape for links, with several words in each `rel` so that splitting the list is
    // part of the load.
    std::string links;
    while (links.size() < 5 * mb) links += R"(<link rel="stylesheet icon preload" href="/x.css"><link rel )";
    links += R"(<link rel="image_src" href="/last-link.png">)";
    EXPECT_EQ(found(imageSourceURLFromLinkTags(links, kBase)), "https://www.example.com/last-link.png");

    // The member names are there but their values are a number and `null`, so each is a start that
    // leads nowhere. The last value opens a quote that is never closed, and must not be taken up
    // to the end of the page.
    std::string openValues;
    while (openValues.size() < 5 * mb) openValues += R"("thumbnail_url" :   1, "ogImage": null, )";
    openValues += R"("og_image": "/never-closed.png)";
    EXPECT_FALSE(thumbnailURLFromEmbeddedJSON(openValues, kBase));
}

// ---- Requests ----

struct PageLookup {
    // Empty until the callback runs, so tests that depend on an answer can check `calls` before
    // they read it.
    std::optional<PageImageLookup> result;
    int calls = 0;
};

// Pumps the loop until the callback has run, which makes the asynchronous lookup read like a plain
// call. The handle that `fetchPageImageURL` returns is dropped, so the tests rely on a request
// going on without its handle.
PageLookup lookUp(HttpClient& client, const Url& page, PageImageScan scan = PageImageScan::metaTags) {
    PageLookup lookup;
    fetchPageImageURL(client, page, scan, [&](PageImageLookup result) {
        ++lookup.calls;
        lookup.result = std::move(result);
    });
    testing::pumpUntil([&] { return lookup.calls > 0; }, nullptr, 15);
    return lookup;
}

TEST(SocialImageDiscovery, PageRequestResolvesAgainstTheFinalAddressWhateverTheStatus) {
    LoopbackServer server;
    // A relative address shows which base was used: against `/articles/final` it becomes
    // `/articles/cover.png`, against `/short` it would be `/cover.png`.
    server.page("/articles/final", R"(<meta property="og:image" content="cover.png?a=1&amp;b=2">)");
    server.redirect("/short", server.url("/articles/final"));
    LoopbackServer::Response missing;
    missing.status = 404;
    missing.body = R"(<meta name="twitter:image" content="/not-found.png">)";
    server.set("/missing", missing);
    // Has no meta tag, so whether an image is found depends on the scan that is asked for.
    server.page("/figma", R"(<script>{"thumbnail_url":"https:\/\/cdn.example.com\/t.png"}</script>)");
    server.page("/empty", "");
    SoupHttpClient client;

    auto lookup = lookUp(client, url(server.url("/short")));
    ASSERT_EQ(lookup.calls, 1);
    EXPECT_EQ(lookup.result->baseURL.string(), server.url("/articles/final"));
    EXPECT_EQ(found(lookup.result->imageURL), server.url("/articles/cover.png?a=1&b=2"));
    EXPECT_EQ(server.lastRequestHeader("User-Agent"), kVelraUserAgent);
    EXPECT_EQ(server.lastRequestHeader("Accept"), "text/html,application/xhtml+xml");

    lookup = lookUp(client, url(server.url("/missing")));
    EXPECT_EQ(found(lookup.result->imageURL), server.url("/not-found.png"));

    // Embedded data is scanned only for the Figma loader.
    EXPECT_FALSE(lookUp(client, url(server.url("/figma"))).result->imageURL);
    EXPECT_EQ(
        found(lookUp(client, url(server.url("/figma")), PageImageScan::metaTagsThenEmbeddedJSON).result->imageURL),
        "https://cdn.example.com/t.png");

    EXPECT_FALSE(lookUp(client, url(server.url("/empty"))).result->imageURL);
    // The link preview scan: meta tags first, then link rel="image_src".
    server.page("/linked", R"(<link rel="image_src" href="/linked.png"><meta name="twitter:image" content="/t.png">)");
    // The link stands before the meta tag in the page and still loses: the two scans run one after
    // the other, and the link scan counts when the meta tags give nothing.
    EXPECT_EQ(found(lookUp(client, url(server.url("/linked")), PageImageScan::metaTagsThenImageSourceLink)
                        .result->imageURL),
              server.url("/t.png"));
    // Replaces the page at the same path. With the meta tag gone the link is used, and the default
    // scan, meta tags alone, finds nothing in the same page.
    server.page("/linked", R"(<link rel="image_src" href="/linked.png">)");
    EXPECT_EQ(found(lookUp(client, url(server.url("/linked")), PageImageScan::metaTagsThenImageSourceLink)
                        .result->imageURL),
              server.url("/linked.png"));
    EXPECT_FALSE(lookUp(client, url(server.url("/linked"))).result->imageURL);
    // No answer at all: the requested address is the base.
    lookup = lookUp(client, url("http://127.0.0.1:9/closed"));
    // A failed request still answers once, with the base filled in and no image, so a caller is
    // not left waiting.
    ASSERT_EQ(lookup.calls, 1);
    EXPECT_EQ(lookup.result->baseURL.string(), "http://127.0.0.1:9/closed");
    EXPECT_FALSE(lookup.result->imageURL);
}

TEST(SocialImageDiscovery, ALargePageIsScannedOverItsFirstBytesAsUtf8) {
    LoopbackServer server;
    // é (two bytes in UTF-8) straddles the cut, so the body as read ends inside a character.
    std::string page = "<title>caf\xC3\xA9</title><meta property=\"og:image\" content=\"/caf\xC3\xA9.png\">";
    // Pads to one byte short of the limit. The first byte of the next é is then the last one read,
    // and its second byte and the tag after it lie beyond the cut.
    page += std::string(kMaxPageHTMLBytes - 1 - page.size(), ' ');
    page += "\xC3\xA9<meta property=\"og:image\" content=\"/beyond.png\">";
    server.page("/big", page);
    // The tag starts at the first byte past the limit, so none of it is read.
    std::string late(kMaxPageHTMLBytes, ' ');
    late += R"(<meta property="og:image" content="/late.png">)";
    server.page("/late", late);
    SoupHttpClient client;
    // The half character at the end must not make the whole text fall back to Latin-1. If it did,
    // the é in the address would be read as two characters and come out as `/caf%C3%83%C2%A9.png`.
    EXPECT_EQ(found(lookUp(client, url(server.url("/big"))).result->imageURL), server.url("/caf%C3%A9.png"));
    EXPECT_FALSE(lookUp(client, url(server.url("/late"))).result->imageURL);
}

TEST(SocialImageDiscovery, ImageRequestSendsTheRefererAndDecodesWhateverTheStatus) {
    LoopbackServer server;
    const auto png = *codec::encodePNG(*Image::filled(40, 30, 0xFF00FF00));
    LoopbackServer::Response image;
    image.contentType = "image/png";
    image.body.assign(png.begin(), png.end());
    server.set("/og.png", image);
    // The same image bytes under a 404: what counts is whether the body decodes.
    image.status = 404;
    server.set("/404.png", image);
    server.page("/not-an-image.png", "<html>nope</html>");
    SoupHttpClient client;
    const Url page = url("https://www.example.com/post");

    auto get = [&](const std::string& imageURL) {
        ImageRef result;
        // Counted apart from the result because null is a possible answer, so the result alone
        // cannot show that the callback ran.
        int calls = 0;
        fetchSocialImage(client, url(imageURL), page, [&](ImageRef i) {
            ++calls;
            result = std::move(i);
        });
        EXPECT_TRUE(testing::pumpUntil([&] { return calls > 0; }, nullptr, 15));
        return result;
    };
    auto decoded = get(server.url("/og.png"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixelWidth(), 40);
    // The Referer is the full page address, path included, although the image comes from another
    // host.
    EXPECT_EQ(server.lastRequestHeader("Referer"), "https://www.example.com/post");
    EXPECT_EQ(server.lastRequestHeader("Accept"), "image/avif,image/webp,image/apng,image/*,*/*;q=0.8");
    EXPECT_EQ(server.lastRequestHeader("User-Agent"), kVelraUserAgent);
    EXPECT_TRUE(get(server.url("/404.png")));
    EXPECT_FALSE(get(server.url("/not-an-image.png")));
    EXPECT_FALSE(get("http://127.0.0.1:9/closed.png"));
}

TEST(SocialImageDiscovery, ALookupCancelledWhileItsAnswerIsScannedNeverAnswers) {
    // The fake client holds each request until its completion is called, so the test decides when
    // an answer arrives. Completions are indexed in the order of the requests: 0 is the page, 1
    // the picture.
    testing::FakeHttpClient client;
    const std::string text = R"(<meta property="og:image" content="/i.png">)";
    const std::vector<std::uint8_t> html(text.begin(), text.end());
    int calls = 0;
    auto page = fetchPageImageURL(client, kBase, PageImageScan::metaTags, [&](PageImageLookup) { ++calls; });
    auto picture = fetchSocialImage(client, url("https://www.example.com/i.png"), kBase, [&](ImageRef) { ++calls; });
    ASSERT_EQ(client.completions.size(), 2u);
    // The answers arrive; the scan and the decode are under way on a worker when the handles cancel.
    client.completions[0](testing::FakeHttpClient::answer(200, html));
    client.completions[1](testing::FakeHttpClient::answer(200, *codec::encodePNG(*Image::filled(4, 4, 0xFF00FF00))));
    // The loop has not been pumped since the answers were handed over, so no callback that depends
    // on it has had its turn.
    page.cancel();
    picture.cancel();
    // Nothing signals that a callback will not come, so the loop runs for a fixed time in which a
    // wrong one would show.
    testing::pumpFor(0.3);
    EXPECT_EQ(calls, 0);

    // Not cancelled, the same answers arrive.
    fetchPageImageURL(client, kBase, PageImageScan::metaTags, [&](PageImageLookup) { ++calls; });
    // The control for the check above: the same page answer does arrive without the cancel, so the
    // count of 0 is not due to an answer that could not arrive anyway.
    client.completions[2](testing::FakeHttpClient::answer(200, html));
    EXPECT_TRUE(testing::pumpUntil([&] { return calls == 1; }));
}

TEST(SocialImageDiscovery, LinkPreviewImageIsThePageRequestThenTheImageRequestUnderOneHandle) {
    testing::FakeHttpClient client;
    auto html = [](const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    const auto png = *codec::encodePNG(*Image::filled(8, 6, 0xFF00FF00));
    std::vector<ImageRef> answers;
    auto record = [&](ImageRef image) { answers.push_back(std::move(image)); };

    // Both steps: the image is asked for with the page's final address as Referer.
    fetchLinkPreviewImage(client, kBase, record);
    ASSERT_EQ(client.requests.size(), 1u);
    EXPECT_EQ(client.requests[0].url, kBase.string());
    HttpResponse page = testing::FakeHttpClient::answer(200, html(R"(<link rel="image_src" href="/cover.png">)"));
    // Differs from the requested address, so the Referer checked below shows which of the two is
    // passed on.
    page.url = "https://www.example.com/final/";
    client.completions[0](page);
    // The second request appears after the page has been scanned, which needs the loop to run; it
    // is not there as soon as the completion returns.
    ASSERT_TRUE(testing::pumpUntil([&] { return client.requests.size() == 2; }));
    EXPECT_EQ(client.requests[1].url, "https://www.example.com/cover.png");
    // Compares the first header of the list, so the place of the Referer is checked along with its
    // value.
    EXPECT_EQ(client.requests[1].headers[0], (std::pair<std::string, std::string>{"Referer", "https://www.example.com/final/"}));
    client.completions[1](testing::FakeHttpClient::answer(200, png));
    ASSERT_TRUE(testing::pumpUntil([&] { return answers.size() == 1; }));
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(answers[0]->pixelWidth(), 8);

    // A page that names nothing answers null without an image request.
    fetchLinkPreviewImage(client, kBase, record);
    client.completions[2](testing::FakeHttpClient::answer(200, html(R"(<link rel="icon" href="/favicon.png">)")));
    ASSERT_TRUE(testing::pumpUntil([&] { return answers.size() == 2; }));
    EXPECT_FALSE(answers[1]);
    // Two requests from the first lookup and one page request from this one; an image request
    // would make it 4.
    EXPECT_EQ(client.requests.size(), 3u);

    // Cancelled during the image request: that request is cancelled and nothing answers.
    auto handle = fetchLinkPreviewImage(client, kBase, record);
    client.completions[3](testing::FakeHttpClient::answer(200, html(R"(<link rel="image_src" href="/c.png">)")));
    ASSERT_TRUE(testing::pumpUntil([&] { return client.requests.size() == 5; }));
    handle.cancel();
    EXPECT_TRUE(client.handles[4].isCancelled());
    // Completes the cancelled request all the same: a late answer must be dropped, leaving the two
    // earlier answers as they were.
    client.completions[4](testing::FakeHttpClient::answer(200, png));
    testing::pumpFor(0.3);
    EXPECT_EQ(answers.size(), 2u);
}

}  // namespace
}  // namespace velra
