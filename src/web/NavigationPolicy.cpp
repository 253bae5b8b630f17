#include "web/NavigationPolicy.h"

#include <glib.h>

#include "web/AdultSiteGuard.h"

namespace velra {

namespace {

std::string lowercasedScheme(const std::string& url) {
    const char* scheme = g_uri_peek_scheme(url.c_str());  // lower-cased, or null when there is none
    return scheme ? scheme : "";
}

}  // namespace

NavigationDecision decideNavigationPolicy(const NavigationRequest& request, const NavigationPolicyOptions& options,
                                          const AdultHostSet& adultHosts) {
    // A request without an address loads nothing.
    if (request.url.empty()) return NavigationDecision::allow;
    if (isAdultURL(request.url, adultHosts)) return NavigationDecision::cancel;

    const std::string scheme = lowercasedScheme(request.url);
    if (scheme == "http" || scheme == "https" || scheme == "about" || scheme == "data" || scheme == "blob")
        return NavigationDecision::allow;

    // Only a link the user followed may start another application, and only a mail or phone one:
    // a page must never make us open files, other applications or our own sign-in callback.
    if ((scheme == "mailto" || scheme == "tel") && options.mayOpenExternally && request.isUserGesture &&
        !request.isRedirect)
        return NavigationDecision::openExternally;
    return NavigationDecision::cancel;
}

NavigationDecision decideNavigationPolicy(const NavigationRequest& request, const NavigationPolicyOptions& options) {
    return decideNavigationPolicy(request, options, adultHostSet());
}

}  // namespace velra
