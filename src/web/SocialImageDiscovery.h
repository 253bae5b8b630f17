#pragma once
// Finding the image a page names for link previews (its social image), for the website preview
// loader and the Figma thumbnail loader: in the page's HTML, fetched and scanned natively, and in
// the rendered page, asked by a page script; then fetching that image.
//
// The scans are linear in the page's size (PCRE2 on UTF-8 that is checked once per scan), so a
// hostile page costs little; still they and the image decoding run on a worker, never the main
// thread. When and how often the loaders use these is theirs to decide.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/Image.h"
#include "core/Url.h"
#include "web/HttpClient.h"

namespace velra {

// Both requests wait at most this long, body included.
inline constexpr double kSocialImageRequestTimeout = 20;
// Of a larger page only the first bytes are read and scanned.
inline constexpr std::size_t kMaxPageHTMLBytes = 6'000'000;

// The meta names of a social image, in this order (the order does not rank tags).
inline constexpr const char* kSocialImageNames[] = {"og:image:secure_url", "og:image", "twitter:image",
                                                    "twitter:image:src"};

// The body as UTF-8 when it is valid UTF-8, else as ISO Latin-1 (every byte a character); none
// when there is no body (an empty one included).
std::optional<std::string> decodePageText(std::span<const std::uint8_t> body);

// The first <meta> tag in document order whose "property" (else "name") is one of the social
// image names and whose quoted "content" is not empty, its content unescaped (&amp; &quot; &#39;)
// and resolved against `baseURL`. `html` must be UTF-8 (decodePageText's result); other text
// finds nothing.
std::optional<Url> socialImageURLFromMetaTags(std::string_view html, const Url& baseURL);

// The first <link> tag in document order whose "rel" holds the link type "image_src" and whose
// quoted "href" is not blank, its href trimmed, unescaped as above and resolved against `baseURL`.
// `html` must be UTF-8.
std::optional<Url> imageSourceURLFromLinkTags(std::string_view html, const Url& baseURL);

// The first "thumbnail_url", else "thumbnailUrl", "og_image", "ogImage" member of data embedded
// in the page whose string value resolves against `baseURL` (JSON escapes of "/" and "&" undone).
std::optional<Url> thumbnailURLFromEmbeddedJSON(std::string_view html, const Url& baseURL);

// Page scripts, run in the page's main frame and content world. Each answers an absolute URL
// string or null.
// The website preview loader's: the first non-empty social image meta content, resolved against
// the document's base URI (a value the URL constructor refuses makes the script fail).
extern const char* const socialImageLookupScript;
// The Figma thumbnail loader's: the social image metas and link[rel="image_src"], then the largest
// loaded image of at least 320 × 180 whose address holds thumbnail, api-cdn, figma or preview.
extern const char* const thumbnailLookupScript;

// The page HTML request: GET, the fixed user agent, "Accept: text/html,application/xhtml+xml",
// 20 s, at most kMaxPageHTMLBytes read (a larger page is cut there).
HttpRequest pageHTMLRequest(const Url& pageURL);
// The social image request: GET with "Referer" = `pageURL`, an image "Accept", the fixed user
// agent, 20 s, at most kMaxFetchedImageBytes (a larger body fails).
HttpRequest socialImageRequest(const Url& imageURL, const Url& pageURL);

// Which scans run on a fetched page.
enum class PageImageScan {
    metaTags,                  // socialImageURLFromMetaTags (website preview loader)
    metaTagsThenEmbeddedJSON,  // then thumbnailURLFromEmbeddedJSON when the tags name nothing (Figma)
    metaTagsThenImageSourceLink,  // then imageSourceURLFromLinkTags (the Figma loader's link preview lookup)
};

struct PageImageLookup {
    // The address that answered (a redirected page resolves against its final address), else the
    // requested one.
    Url baseURL;
    std::optional<Url> imageURL;
};

// Sends the page HTML request for `pageURL` through `client`; the body is decoded and scanned on a
// worker, whatever the status (an error page's HTML is scanned like any other), and `done` gets
// the result on the main thread. A failed request or a missing body gives no image URL. After the
// handle cancels, `done` never runs.
HttpRequestHandle fetchPageImageURL(HttpClient& client, const Url& pageURL, PageImageScan scan,
                                    std::function<void(PageImageLookup)> done);

// Sends the social image request; the body is decoded on a worker (decodeFetchedImage; the
// status is not looked at) and `done` gets the image, or null when the request failed or the data
// is no image we accept, on the main thread. After the handle cancels, `done` never runs.
HttpRequestHandle fetchSocialImage(HttpClient& client, const Url& imageURL, const Url& pageURL,
                                   std::function<void(ImageRef)> done);

// The image a link preview shows for `pageURL`: the page HTML request scanned with
// metaTagsThenImageSourceLink, then the social image request for what it names (Referer = the
// page's final address). Only the page's named image counts, never its icon. `done` gets the
// image, or null when there is none or it does not load, on the main thread. The handle cancels
// whichever request runs; after that `done` never runs.
HttpRequestHandle fetchLinkPreviewImage(HttpClient& client, const Url& pageURL, std::function<void(ImageRef)> done);

}  // namespace velra
