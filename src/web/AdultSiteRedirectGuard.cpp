#include "web/AdultSiteRedirectGuard.h"

#include <libsoup/soup.h>

#include "core/Url.h"
#include "web/AdultSiteGuard.h"

namespace velra {

namespace {

// Runs when the response headers of each hop are in, before libsoup decides to follow a redirect;
// marking the message NO_REDIRECT then hands the redirect response itself to the caller.
void onGotHeaders(SoupMessage* message, gpointer) {
    if (!SOUP_STATUS_IS_REDIRECTION(soup_message_get_status(message))) return;
    const char* location = soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
    if (!location) return;
    gchar* requestURL = g_uri_to_string(soup_message_get_uri(message));
    const auto target = AdultSiteRedirectGuard::redirectTarget(requestURL ? requestURL : "", location);
    g_free(requestURL);
    if (!AdultSiteRedirectGuard::allowsRedirect(target)) soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
}

}  // namespace

void AdultSiteRedirectGuard::attach(SoupMessage* message) {
    if (!message) return;
    g_signal_connect(message, "got-headers", G_CALLBACK(onGotHeaders), nullptr);
}

bool AdultSiteRedirectGuard::allowsRedirect(const std::optional<std::string>& target) {
    return !target || !isAdultURL(*target);
}

std::optional<std::string> AdultSiteRedirectGuard::redirectTarget(std::string_view requestURL,
                                                                  std::string_view location) {
    return resolveURLReference(requestURL, location);
}

}  // namespace velra
