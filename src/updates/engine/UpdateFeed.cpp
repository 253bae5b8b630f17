/*
 * Turns the feed's text into an UpdateItem or the first reason it cannot be used, and decides
 * which addresses may be fetched. Parsing goes from the version to the optional texts and then,
 * unless the entry is information-only, to the address, length and signature. The signature is
 * only decoded and measured here, not checked against a key. The redirect rule builds on the
 * address rule and adds a comparison of both schemes.
 */
#include "updates/engine/UpdateFeed.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include "account/SupabaseManager.h"
#include "core/JsonNesting.h"
#include "updates/engine/UpdateVersion.h"

namespace velra::updates {

namespace {

ParsedFeed bad(std::string detail) { return {std::nullopt, {UpdateErrorKind::badFeed, std::move(detail)}}; }

// Empty when the address cannot be parsed, which then equals neither "https" nor "http".
std::string schemeOf(std::string_view url) {
    GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return {};
    std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
    for (auto& c : scheme) c = g_ascii_tolower(c);
    g_uri_unref(uri);
    return scheme;
}

}  // namespace

bool isAllowedUpdateAddress(std::string_view url) {
    GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    const std::string scheme = schemeOf(url);
    const char* host = g_uri_get_host(uri);
    const bool hasHost = host && *host;
    const bool allowed = hasHost && (scheme == "https" || (scheme == "http" && isLoopbackHost(host)));
    g_uri_unref(uri);
    return allowed;
}

bool isAllowedUpdateRedirect(std::string_view from, std::string_view to) {
    if (!isAllowedUpdateAddress(to)) return false;
    // `to` is already an allowed address here, so this only refuses leaving https, even for a
    // loopback http address that would be fine on its own.
    return !(schemeOf(from) == "https" && schemeOf(to) != "https");
}

ParsedFeed parseUpdateFeed(std::string_view text) {
    nlohmann::json json = parseJsonWithin(text);
    if (json.is_discarded() || !json.is_object()) return bad("not a JSON object");
    // A value of the wrong type counts as absent: an unquoted 1.27 as version ends in "no
    // version".
    auto string = [&](const char* key) -> std::optional<std::string> {
        auto it = json.find(key);
        if (it == json.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    UpdateItem item;
    auto version = string("version");
    if (!version) return bad("no version");
    // A version we cannot compare is unreadable information, not news that we are up to date.
    if (!UpdateVersion::parse(*version)) return bad("unreadable version: " + version->substr(0, 64));
    item.version = *version;
    item.displayVersion = string("displayVersion").value_or(item.version);
    if (item.displayVersion.empty() || item.displayVersion.size() > 64) item.displayVersion = item.version;
    item.description = string("notes").value_or("");
    if (auto it = json.find("informationOnly"); it != json.end() && it->is_boolean()) item.informationOnly = it->get<bool>();
    // Returns before the download fields are looked at, so missing or malformed ones do not matter
    // for such an entry.
    if (item.informationOnly) return {std::move(item), {}};

    auto url = string("url");
    if (!url) return bad("no url");
    if (!isAllowedUpdateAddress(*url)) return {std::nullopt, {UpdateErrorKind::insecureAddress, *url}};
    item.url = *url;
    auto length = json.find("length");
    // Negative numbers, fractions and quoted numbers are refused along with zero: 123456 passes,
    // 123456.0 does not.
    if (length == json.end() || !length->is_number_unsigned() || length->get<std::uint64_t>() == 0)
        return bad("no length");
    item.length = length->get<std::uint64_t>();
    auto signature = string("signature");
    if (!signature) return bad("no signature");
    gsize size = 0;
    guchar* bytes = g_base64_decode(signature->c_str(), &size);
    item.signature.assign(bytes, bytes + size);
    g_free(bytes);
    // The decoder skips characters outside the base64 alphabet instead of failing, so this size
    // check is what catches a garbled text; 64 bytes take 88 characters with padding.
    if (item.signature.size() != 64) return bad("signature is not 64 bytes");
    return {std::move(item), {}};
}

}  // namespace velra::updates
