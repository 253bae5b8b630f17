#include "core/Url.h"

#include <glib.h>

#include <filesystem>

#include "core/Text.h"

namespace velra {

namespace {

struct Parts {
    std::string scheme, host, path;
    int port = -1;
};

// GUri splits the text; with G_URI_FLAGS_ENCODED it leaves escapes in place (and rejects
// malformed ones), so each component can be decoded exactly once, by us.
constexpr auto kFlags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED);

std::optional<Parts> split(const std::string& text) {
    gchar *scheme = nullptr, *host = nullptr, *path = nullptr;
    gint port = -1;
    GError* error = nullptr;
    if (!g_uri_split(text.c_str(), kFlags, &scheme, nullptr, &host, &port, &path, nullptr, nullptr, &error)) {
        g_clear_error(&error);
        return std::nullopt;
    }
    Parts parts;
    parts.scheme = scheme ? scheme : "";
    parts.host = host ? host : "";
    parts.path = path ? path : "";
    parts.port = port;
    g_free(scheme);
    g_free(host);
    g_free(path);
    return parts;
}


// Percent-decodes `s`; nullopt on a malformed escape or when the result is not UTF-8.
std::optional<std::string> percentDecoded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return std::nullopt;
        int hi = text::hexDigitValue(s[i + 1]), lo = text::hexDigitValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi << 4 | lo);
        i += 2;
    }
    if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) return std::nullopt;
    return out;
}

// Encodes a query name or value: everything but unreserved characters and the delimiters that
// are harmless inside one item. '&', '=', '+' and '#' are always escaped, so a value can hold
// them and a server reading '+' as a space still gets a plus.
std::string encodeQueryComponent(const std::string& s) {
    gchar* escaped = g_uri_escape_string(s.c_str(), "!$'()*,;:@/?", FALSE);
    std::string out = escaped ? escaped : "";
    g_free(escaped);
    return out;
}

// Where the query and fragment sit in the text: the first '#' starts the fragment and the first
// '?' before it starts the query (neither can appear earlier in a valid URI).
struct Tail {
    std::size_t queryStart = std::string::npos;     // index of '?'
    std::size_t fragmentStart = std::string::npos;  // index of '#'
};

Tail findTail(const std::string& text) {
    Tail t;
    t.fragmentStart = text.find('#');
    std::size_t q = text.find('?');
    if (q != std::string::npos && (t.fragmentStart == std::string::npos || q < t.fragmentStart)) t.queryStart = q;
    return t;
}

bool hasForbiddenCharacters(std::string_view text) {
    // Spaces and control characters are never part of a URI; GLib would quietly keep or escape them.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F) return true;
    return false;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    if (text.empty() || hasForbiddenCharacters(text)) return std::nullopt;
    std::string s(text);
    if (!g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return std::nullopt;
    GError* error = nullptr;
    GUri* uri = g_uri_parse(s.c_str(), kFlags, &error);
    if (!uri) {
        g_clear_error(&error);
        return std::nullopt;
    }
    g_uri_unref(uri);
    return Url(std::move(s));
}

Url Url::fromFilePath(const std::string& absolutePath) {
    std::filesystem::path p = std::filesystem::path(absolutePath).lexically_normal();
    if (!p.is_absolute()) p = std::filesystem::absolute(p);
    gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    std::string text = uri ? uri : "file:///";
    g_free(uri);
    return Url(std::move(text));
}

std::string Url::scheme() const {
    auto p = split(text_);
    return p ? p->scheme : std::string();
}

std::string Url::host() const {
    auto p = split(text_);
    return p ? p->host : std::string();
}

std::optional<int> Url::port() const {
    auto p = split(text_);
    if (!p || p->port < 0) return std::nullopt;
    return p->port;
}

std::string Url::path() const {
    auto p = split(text_);
    if (!p) return {};
    gchar* decoded = g_uri_unescape_string(p->path.c_str(), nullptr);
    if (!decoded) return p->path;  // an escape that does not decode (%00): keep it visible
    std::string out = decoded;
    g_free(decoded);
    return out;
}

std::optional<std::string> Url::query() const {
    Tail t = findTail(text_);
    if (t.queryStart == std::string::npos) return std::nullopt;
    std::size_t end = t.fragmentStart == std::string::npos ? text_.size() : t.fragmentStart;
    return text_.substr(t.queryStart + 1, end - t.queryStart - 1);
}

std::optional<std::string> Url::fragment() const {
    Tail t = findTail(text_);
    if (t.fragmentStart == std::string::npos) return std::nullopt;
    return text_.substr(t.fragmentStart + 1);
}

bool Url::isFile() const { return scheme() == "file"; }

std::string Url::filePath() const {
    if (!isFile()) return {};
    gchar* path = g_filename_from_uri(text_.c_str(), nullptr, nullptr);
    if (!path) return {};
    std::string out = path;
    g_free(path);
    return out;
}

std::optional<std::vector<QueryItem>> Url::queryItems() const {
    auto q = query();
    std::vector<QueryItem> items;
    if (!q || q->empty()) return items;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = q->find('&', start);
        std::string_view piece = std::string_view(*q).substr(start, end == std::string::npos ? std::string::npos
                                                                                            : end - start);
        QueryItem item;
        std::size_t eq = piece.find('=');
        auto name = percentDecoded(piece.substr(0, eq));
        if (!name) return std::nullopt;
        item.name = std::move(*name);
        if (eq != std::string_view::npos) {
            auto value = percentDecoded(piece.substr(eq + 1));
            if (!value) return std::nullopt;
            item.value = std::move(*value);
        }
        items.push_back(std::move(item));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return items;
}

Url Url::withQueryItems(const std::vector<QueryItem>& items) const {
    Tail t = findTail(text_);
    std::size_t baseEnd = t.queryStart != std::string::npos      ? t.queryStart
                          : t.fragmentStart != std::string::npos ? t.fragmentStart
                                                                 : text_.size();
    std::string out = text_.substr(0, baseEnd);
    if (!items.empty()) {
        out += '?';
        bool first = true;
        for (const auto& item : items) {
            if (!first) out += '&';
            first = false;
            out += encodeQueryComponent(item.name);
            if (item.value) {
                out += '=';
                out += encodeQueryComponent(*item.value);
            }
        }
    }
    if (t.fragmentStart != std::string::npos) out += text_.substr(t.fragmentStart);
    return Url(std::move(out));
}

std::optional<Url> Url::resolving(std::string_view reference) const {
    auto resolved = resolveURLReference(text_, reference);
    if (!resolved) return std::nullopt;
    return parse(*resolved);
}

std::optional<std::string> resolveURLReference(std::string_view base, std::string_view reference) {
    const std::string baseText(base), referenceText(reference);
    GError* error = nullptr;
    gchar* resolved = g_uri_resolve_relative(baseText.empty() ? nullptr : baseText.c_str(), referenceText.c_str(),
                                             kFlags, &error);
    if (!resolved) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::string out = resolved;
    g_free(resolved);
    return out;
}

}  // namespace velra
