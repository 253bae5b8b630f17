#pragma once
// Refuses HTTP redirects that lead to adult hosts, for every request Velra sends itself with
// libsoup. A refused redirect is not followed: the request completes with the redirect response.
// (Navigations inside web views are guarded by the navigation policy, which sees redirects too.)

#include <optional>
#include <string>
#include <string_view>

typedef struct _SoupMessage SoupMessage;

namespace velra {

class AdultSiteHostSet;

class AdultSiteRedirectGuard {
public:
    // Watches `message` from now on: every redirect it receives is checked before it is followed.
    static void attach(SoupMessage* message);

    // The decision: a redirect without a target address goes ahead; one to an adult address does not.
    static bool allowsRedirect(const std::optional<std::string>& target);

    // The address a redirect response points to: its Location resolved against `requestURL`.
    static std::optional<std::string> redirectTarget(std::string_view requestURL, std::string_view location);
};

}  // namespace velra
