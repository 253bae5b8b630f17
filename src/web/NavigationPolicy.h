#pragma once
// What a web view of ours does with a navigation its page asks for. Pages load only web content
// inside the view; a mail or telephone link the user clicked goes to the desktop; nothing else
// (files, other applications' schemes, Velra's own scheme) ever leaves the view.

#include <string>

namespace velra {

class AdultHostSet;

enum class NavigationDecision {
    allow,           // load it in the view
    cancel,          // refuse it silently
    openExternally,  // refuse it in the view and hand the address to the desktop
};

struct NavigationRequest {
    std::string url;             // as the web view gives it; empty when the request has none
    bool isUserGesture = false;  // the user clicked or typed, not a script or timer of the page
    bool isRedirect = false;     // a server redirect of an earlier navigation
};

struct NavigationPolicyOptions {
    // Whether mail and telephone links may go to the desktop at all (not from prototype previews).
    bool mayOpenExternally = true;
};

NavigationDecision decideNavigationPolicy(const NavigationRequest& request, const NavigationPolicyOptions& options,
                                          const AdultHostSet& adultHosts);
// The same against the bundled adult host list.
NavigationDecision decideNavigationPolicy(const NavigationRequest& request, const NavigationPolicyOptions& options);

}  // namespace velra
