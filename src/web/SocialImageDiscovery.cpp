#include "web/SocialImageDiscovery.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <glib.h>
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "core/BackgroundWork.h"
#include "core/Text.h"
#include "web/FetchedImage.h"
#include "web/WebRequestDefaults.h"

namespace velra {

namespace {

// One compiled pattern: case-insensitive, Unicode classes (\s, \b) as the platform's regular
// expressions have them. Subjects are checked as UTF-8 once by the caller, so no match re-checks
// them: PCRE2 would otherwise check the whole remaining subject on every call, quadratic over a
// page with many tags.
class Pattern {
public:
    explicit Pattern(const char* source) {
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source), PCRE2_ZERO_TERMINATED,
                              PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS, &errorCode, &errorOffset, nullptr);
        if (!code_) return;
        pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);  // without JIT the interpreter runs: slower, still linear
        match_ = pcre2_match_data_create_from_pattern(code_, nullptr);
    }
    ~Pattern() {
        pcre2_match_data_free(match_);
        pcre2_code_free(code_);
    }
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // The next match in `subject` at or after `from`; its groups stay readable until the next call.
    bool find(std::string_view subject, std::size_t from) {
        if (!code_ || !match_ || from > subject.size()) return false;
        subject_ = subject;
        const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from,
                                   PCRE2_NO_UTF_CHECK, match_, nullptr);
        return rc > 0;
    }
    std::string_view group(int index) const {
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match_);
        if (ovector[2 * index] == PCRE2_UNSET) return {};
        return subject_.substr(ovector[2 * index], ovector[2 * index + 1] - ovector[2 * index]);
    }
    std::size_t end() const { return pcre2_get_ovector_pointer(match_)[1]; }

private:
    pcre2_code* code_ = nullptr;
    pcre2_match_data* match_ = nullptr;
    std::string_view subject_;
};

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    std::size_t at = s.find(from);
    if (at == std::string::npos) return;
    std::string out;
    out.reserve(s.size());
    std::size_t done = 0;
    for (; at != std::string::npos; at = s.find(from, done)) {
        out.append(s, done, at - done).append(to);
        done = at + from.size();
    }
    out.append(s, done, std::string::npos);
    s = std::move(out);
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Compared without case: the names are ASCII, and no other character lower-cases to ASCII letters
// they contain.
bool isSocialImageName(std::string_view kind) {
    return std::any_of(std::begin(kSocialImageNames), std::end(kSocialImageNames),
                       [kind](const char* name) { return equalsIgnoringAsciiCase(kind, name); });
}

// A body cut at the byte cap may end inside a character; without that partial character the rest
// is still UTF-8 and is not misread as Latin-1.
void dropPartialUtf8Tail(std::vector<std::uint8_t>& body) {
    const std::size_t size = body.size();
    for (std::size_t back = 1; back <= std::min<std::size_t>(4, size); ++back) {
        const std::uint8_t byte = body[size - back];
        if ((byte & 0xC0) == 0x80) continue;  // continuation byte
        const std::size_t length = byte < 0x80 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : 4;
        if (length > back) body.resize(size - back);
        return;
    }
}

// HTML's white space in attribute values.
constexpr std::string_view kHtmlSpace = " \t\n\f\r";

std::string_view trimmedAscii(std::string_view s) {
    const std::size_t first = s.find_first_not_of(kHtmlSpace);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kHtmlSpace) - first + 1);
}

// A rel attribute is a list of link types separated by white space, each compared without case.
bool hasLinkType(std::string_view rel, std::string_view type) {
    std::size_t at = rel.find_first_not_of(kHtmlSpace);
    while (at != std::string_view::npos) {
        const std::size_t end = std::min(rel.find_first_of(kHtmlSpace, at), rel.size());
        if (equalsIgnoringAsciiCase(rel.substr(at, end - at), type)) return true;
        at = rel.find_first_not_of(kHtmlSpace, end);
    }
    return false;
}

// The first tag matched by `tagSource` in document order whose attributes `pick` accepts, the
// value it picks unescaped (&amp; &quot; &#39;) and resolved against `baseURL`. Attributes are the
// quoted values `attributeSource` captures (key, value) for the `keys`; a later attribute with the
// same key replaces an earlier one. `html` must be UTF-8.
template <std::size_t N, class Pick>
std::optional<Url> firstTagAddress(std::string_view html, const Url& baseURL, const char* tagSource,
                                   const char* attributeSource, const std::array<std::string_view, N>& keys,
                                   Pick pick) {
    if (!text::isValidUtf8(html)) return std::nullopt;
    // A tag needs a ">" to end it. Past the last one no attempt can match; scanning only up to it
    // keeps every attempt that starts a match, so the scan stays linear whether or not PCRE2's own
    // look-ahead for the required ">" gives up early on a long subject.
    const std::size_t lastClose = html.rfind('>');
    if (lastClose == std::string_view::npos) return std::nullopt;
    const std::string_view subject = html.substr(0, lastClose + 1);

    Pattern tagPattern(tagSource);
    Pattern attributePattern(attributeSource);
    for (std::size_t from = 0; tagPattern.find(subject, from);) {
        const std::string_view tag = tagPattern.group(0);
        from = tagPattern.end();
        // Views into the tag: no map or copies per tag.
        std::array<std::optional<std::string_view>, N> attributes;
        for (std::size_t at = 0; attributePattern.find(tag, at); at = attributePattern.end()) {
            const std::string_view key = attributePattern.group(1);
            for (std::size_t i = 0; i < N; ++i)
                if (equalsIgnoringAsciiCase(key, keys[i])) attributes[i] = attributePattern.group(2);
        }
        const std::optional<std::string_view> picked = pick(attributes);
        if (!picked) continue;

        std::string value(*picked);
        replaceAll(value, "&amp;", "&");
        replaceAll(value, "&quot;", "\"");
        replaceAll(value, "&#39;", "'");
        if (auto url = baseURL.resolving(value)) return url;
    }
    return std::nullopt;
}

std::optional<Url> scanPage(std::span<const std::uint8_t> body, const Url& baseURL, PageImageScan scan) {
    const auto text = decodePageText(body);
    if (!text) return std::nullopt;
    auto found = socialImageURLFromMetaTags(*text, baseURL);
    if (found) return found;
    switch (scan) {
    case PageImageScan::metaTags:
        return std::nullopt;
    case PageImageScan::metaTagsThenEmbeddedJSON:
        return thumbnailURLFromEmbeddedJSON(*text, baseURL);
    case PageImageScan::metaTagsThenImageSourceLink:
        return imageSourceURLFromLinkTags(*text, baseURL);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> decodePageText(std::span<const std::uint8_t> body) {
    if (body.empty()) return std::nullopt;
    const std::string_view bytes(reinterpret_cast<const char*>(body.data()), body.size());
    if (text::isValidUtf8(bytes)) return std::string(bytes);
    gsize written = 0;
    gchar* converted =
        g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", "ISO-8859-1", nullptr, &written, nullptr);
    if (!converted) return std::nullopt;
    std::string out(converted, written);
    g_free(converted);
    return out;
}

std::optional<Url> socialImageURLFromMetaTags(std::string_view html, const Url& baseURL) {
    return firstTagAddress<3>(html, baseURL, R"re(<meta\b[^>]*>)re",
                              R"re((property|name|content)\s*=\s*["']([^"']*)["'])re", {"property", "name", "content"},
                              [](const auto& attributes) -> std::optional<std::string_view> {
                                  const auto& [property, name, content] = attributes;
                                  const auto kind = property ? property : name;
                                  if (!kind || !isSocialImageName(*kind) || !content || content->empty())
                                      return std::nullopt;
                                  return content;
                              });
}

std::optional<Url> imageSourceURLFromLinkTags(std::string_view html, const Url& baseURL) {
    return firstTagAddress<2>(html, baseURL, R"re(<link\b[^>]*>)re", R"re((rel|href)\s*=\s*["']([^"']*)["'])re",
                              {"rel", "href"}, [](const auto& attributes) -> std::optional<std::string_view> {
                                  const auto& [rel, href] = attributes;
                                  if (!rel || !hasLinkType(*rel, "image_src") || !href) return std::nullopt;
                                  // A URL attribute's surrounding white space is no part of it.
                                  const std::string_view value = trimmedAscii(*href);
                                  if (value.empty()) return std::nullopt;
                                  return value;
                              });
}

std::optional<Url> thumbnailURLFromEmbeddedJSON(std::string_view html, const Url& baseURL) {
    if (!text::isValidUtf8(html)) return std::nullopt;
    static constexpr const char* kPatterns[] = {
        R"re("thumbnail_url"\s*:\s*"([^"]+)")re",
        R"re("thumbnailUrl"\s*:\s*"([^"]+)")re",
        R"re("og_image"\s*:\s*"([^"]+)")re",
        R"re("ogImage"\s*:\s*"([^"]+)")re",
    };
    for (const char* source : kPatterns) {
        Pattern pattern(source);
        if (!pattern.find(html, 0)) continue;
        std::string value(pattern.group(1));
        replaceAll(value, "\\/", "/");
        replaceAll(value, "\\u002F", "/");
        replaceAll(value, "\\u0026", "&");
        replaceAll(value, "&amp;", "&");
        if (auto url = baseURL.resolving(value)) return url;
    }
    return std::nullopt;
}

// The page scripts' selectors of the social image names, in order.
#define VELRA_SOCIAL_IMAGE_SELECTORS                                                 \
    "\n    'meta[property=\"og:image:secure_url\"]',\n    'meta[property=\"og:image\"]'," \
    "\n    'meta[name=\"twitter:image\"]',\n    'meta[name=\"twitter:image:src\"]',"

const char* const socialImageLookupScript = R"JS((() => {
  const selectors = [)JS" VELRA_SOCIAL_IMAGE_SELECTORS R"JS(
  ];
  for (const selector of selectors) {
    const element = document.querySelector(selector);
    const value = element ? (element.getAttribute('content') || '').trim() : '';
    if (value) return new URL(value, document.baseURI).href;
  }
  return null;
})())JS";

const char* const thumbnailLookupScript = R"JS((() => {
  const resolve = (value) => {
    if (!value) return null;
    try {
      return new URL(value, document.baseURI).href;
    } catch (error) {
      return null;
    }
  };
  const selectors = [)JS" VELRA_SOCIAL_IMAGE_SELECTORS R"JS(
    'link[rel="image_src"]',
  ];
  for (const selector of selectors) {
    const element = document.querySelector(selector);
    if (!element) continue;
    const value = (element.getAttribute('content') || element.getAttribute('href') || '').trim();
    const resolved = resolve(value);
    if (resolved) return resolved;
  }
  const candidates = [];
  for (const image of Array.from(document.images)) {
    if (!image.complete || image.naturalWidth < 320 || image.naturalHeight < 180) continue;
    const source = resolve(image.currentSrc || image.getAttribute('src') || '');
    if (!source) continue;
    candidates.push({ source, area: image.naturalWidth * image.naturalHeight });
  }
  candidates.sort((a, b) => b.area - a.area);
  const match = candidates.find((candidate) => /thumbnail|api-cdn|figma|preview/i.test(candidate.source));
  return match ? match.source : null;
})())JS";

#undef VELRA_SOCIAL_IMAGE_SELECTORS

HttpRequest pageHTMLRequest(const Url& pageURL) {
    HttpRequest request;
    request.url = pageURL.string();
    request.headers = {{"User-Agent", kVelraUserAgent}, {"Accept", "text/html,application/xhtml+xml"}};
    request.timeout = kSocialImageRequestTimeout;
    request.maxBodyBytes = kMaxPageHTMLBytes;
    request.overflow = HttpRequest::Overflow::truncate;
    return request;
}

HttpRequest socialImageRequest(const Url& imageURL, const Url& pageURL) {
    HttpRequest request;
    request.url = imageURL.string();
    request.headers = {{"Referer", pageURL.string()},
                       {"Accept", "image/avif,image/webp,image/apng,image/*,*/*;q=0.8"},
                       {"User-Agent", kVelraUserAgent}};
    request.timeout = kSocialImageRequestTimeout;
    request.maxBodyBytes = kMaxFetchedImageBytes;
    request.overflow = HttpRequest::Overflow::refuse;
    return request;
}

HttpRequestHandle fetchPageImageURL(HttpClient& client, const Url& pageURL, PageImageScan scan,
                                    std::function<void(PageImageLookup)> done) {
    // The handle is only known once send() returns; the answer never comes before that.
    auto handle = std::make_shared<HttpRequestHandle>();
    *handle =
        client.send(pageHTMLRequest(pageURL), [pageURL, scan, handle, done = std::move(done)](HttpResponse response) {
            Url baseURL = pageURL;
            if (!response.url.empty())
                if (auto answered = Url::parse(response.url)) baseURL = *answered;
            if (!response.completed() || response.body.empty()) {
                done(PageImageLookup{baseURL, std::nullopt});
                return;
            }
            if (response.truncated) dropPartialUtf8Tail(response.body);
            runInBackground([body = std::move(response.body), baseURL, scan] { return scanPage(body, baseURL, scan); },
                            [handle, baseURL, done](std::optional<Url> imageURL) {
                                if (handle->isCancelled()) return;
                                done(PageImageLookup{baseURL, std::move(imageURL)});
                            });
        });
    return *handle;
}

HttpRequestHandle fetchSocialImage(HttpClient& client, const Url& imageURL, const Url& pageURL,
                                   std::function<void(ImageRef)> done) {
    auto handle = std::make_shared<HttpRequestHandle>();
    *handle =
        client.send(socialImageRequest(imageURL, pageURL), [handle, done = std::move(done)](HttpResponse response) {
            if (!response.completed() || response.body.empty()) {
                done(nullptr);
                return;
            }
            runInBackground([body = std::move(response.body)] { return decodeFetchedImage(body.data(), body.size()); },
                            [handle, done](ImageRef image) {
                                if (handle->isCancelled()) return;
                                done(std::move(image));
                            });
        });
    return *handle;
}

HttpRequestHandle fetchLinkPreviewImage(HttpClient& client, const Url& pageURL, std::function<void(ImageRef)> done) {
    auto state = std::make_shared<HttpRequestHandle::State>();
    auto step = std::make_shared<HttpRequestHandle>();  // the request that runs now
    state->onCancel = [step] { step->cancel(); };
    *step = fetchPageImageURL(
        client, pageURL, PageImageScan::metaTagsThenImageSourceLink,
        [&client, state, step, done = std::move(done)](PageImageLookup lookup) {
            if (state->cancelled) return;
            if (!lookup.imageURL) {
                done(nullptr);
                return;
            }
            *step = fetchSocialImage(client, *lookup.imageURL, lookup.baseURL, [state, done](ImageRef image) {
                if (!state->cancelled) done(std::move(image));
            });
        });
    return HttpRequestHandle(state);
}

}  // namespace velra
