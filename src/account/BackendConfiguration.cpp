// Where the hosted backend is: the build's values, replaced by the environment's. Compiled with the
// CMake cache values VELRA_BACKEND_URL and VELRA_BACKEND_KEY (see CMakeLists.txt).

#include <gio/gio.h>

#include <cstdlib>

#include "account/SupabaseManager.h"
#include "core/Text.h"
#include "core/Url.h"

#ifndef VELRA_BUILT_BACKEND_URL
#define VELRA_BUILT_BACKEND_URL ""
#endif
#ifndef VELRA_BUILT_BACKEND_KEY
#define VELRA_BUILT_BACKEND_KEY ""
#endif

namespace velra {

bool isLoopbackHost(std::string_view host) {
    std::string name = text::lowercased(std::string(host));
    // A bracketed IPv6 host is unwrapped for the address parser, so "[::1]" becomes "::1".
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    if (name == "localhost") return true;
    GInetAddress* address = g_inet_address_new_from_string(name.c_str());
    if (!address) return false;
    const bool loopback = g_inet_address_get_is_loopback(address);
    g_object_unref(address);
    return loopback;
}

std::optional<BackendConfiguration> BackendConfiguration::make(std::string_view given, std::string key) {
    std::string url(text::trimmed(std::string(given)));
    while (!url.empty() && url.back() == '/') url.pop_back();
    if (url.empty()) return std::nullopt;
    auto parsed = Url::parse(url);
    // A query or fragment is refused because this is a base address.
    if (!parsed || parsed->host().empty() || parsed->query() || parsed->fragment()) return std::nullopt;
    const std::string scheme = parsed->scheme();
    // Tokens travel in these requests: plain http only where it never leaves the machine.
    const bool usable = scheme == "https" || (scheme == "http" && isLoopbackHost(parsed->host()));
    if (!usable) return std::nullopt;
    // Keeps the trimmed text, not the parser's spelling; the key is taken unchecked.
    return BackendConfiguration{url, std::move(key)};
}

// Address and key are replaced independently. A variable that is set but empty still replaces the
// built value, and an empty address gives no configuration.
std::optional<BackendConfiguration> BackendConfiguration::current() {
    const char* url = std::getenv("VELRA_BACKEND_URL");
    const char* key = std::getenv("VELRA_BACKEND_KEY");
    return make(url ? url : VELRA_BUILT_BACKEND_URL, key ? key : VELRA_BUILT_BACKEND_KEY);
}

std::string BackendConfiguration::host() const {
    auto parsed = Url::parse(url);
    return parsed ? parsed->host() : std::string();
}

bool BackendConfiguration::isLoopback() const { return isLoopbackHost(host()); }

// Only the host's first label enters the key: "abc.example.com" gives "sb-abc-auth-token", and a
// host without a dot is used whole. Changing this form would leave stored sessions unfound.
std::string BackendConfiguration::sessionStorageKey() const {
    const std::string name = host();
    return "sb-" + name.substr(0, name.find('.')) + "-auth-token";
}

// Built on the session key, so both entries change together with the backend's host.
std::string BackendConfiguration::codeVerifierStorageKey() const { return sessionStorageKey() + "-code-verifier"; }

}  // namespace velra
