/*
 * Checks two steps a link passes through: the decision to load it, cancel it or hand it to the
 * desktop, and the trimming of what is handed over. The first test runs a table of addresses and
 * circumstances through decideNavigationPolicy() with a small adult host list. The second replaces
 * the process's external opener with one that records addresses, then compares both
 * safeMailtoURL() and the address that openURLExternally() passes on with the expected text. The
 * recorder has to be installed before anything is opened and removed before its vector goes away.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/AdultSiteGuard.h"
#include "web/ExternalURLOpener.h"
#include "web/NavigationPolicy.h"

namespace velra {
namespace {

using D = NavigationDecision;

// One row: an address, how the navigation came about, whether the view may open other
// applications, and the decision expected.
struct PolicyCase {
    const char* url;
    bool gesture;
    bool redirect;
    bool mayOpenExternally;
    D expected;
};

TEST(NavigationPolicy, LoadsWebContentAndHandsOnlyUserClickedMailAndPhoneLinksToTheDesktop) {
    const auto adult = AdultHostSet::parse("0.0.0.0 listed.example\n");
    const PolicyCase cases[] = {
        {"", false, false, true, D::allow},  // no address: nothing to load
        {"https://example.com/", false, false, true, D::allow},
        {"HTTP://example.com/", false, true, true, D::allow},
        {"about:blank", false, false, true, D::allow},
        {"data:text/html,hi", false, false, true, D::allow},
        {"blob:https://example.com/5f1e", false, false, true, D::allow},
        // Adult hosts are refused however the navigation came about.
        {"https://www.listed.example/", true, false, true, D::cancel},
        {"http://listed.example/", false, true, true, D::cancel},
        // Mail and telephone: only a user's own click, never a redirect, and not from a preview.
        {"mailto:team@example.com", true, false, true, D::openExternally},
        {"MAILTO:team@example.com", true, false, true, D::openExternally},
        {"tel:+15551234567", true, false, true, D::openExternally},
        {"mailto:team@example.com", false, false, true, D::cancel},
        {"mailto:team@example.com", true, true, true, D::cancel},
        {"tel:+15551234567", true, false, false, D::cancel},
        // Never: local files, our own scheme, other applications' schemes, scripts, no scheme.
        {"file:///etc/passwd", true, false, true, D::cancel},
        {"com.lomex.velra://login-callback?code=stolen", true, false, true, D::cancel},
        {"com.lomex.velra://login-callback?code=stolen", false, false, true, D::cancel},
        {"slack://open", true, false, true, D::cancel},
        {"ftp://example.com/file", true, false, true, D::cancel},
        {"javascript:alert(1)", true, false, true, D::cancel},
        {"sms:+15551234567", true, false, true, D::cancel},
        {"x-apple.systempreferences:com.apple.preference", true, false, true, D::cancel},
        {"//example.com/relative", true, false, true, D::cancel},
    };
    for (const auto& c : cases) {
        NavigationRequest request{.url = c.url, .isUserGesture = c.gesture, .isRedirect = c.redirect};
        // For mail and telephone all three flags count. mailto with a click, no redirect and
        // permission gives openExternally; changing any one of them, as three rows do, gives
        // cancel.
        EXPECT_EQ(decideNavigationPolicy(request, {.mayOpenExternally = c.mayOpenExternally}, adult), c.expected)
            << c.url << " gesture=" << c.gesture << " redirect=" << c.redirect;
    }
}

// A mail client is told only who to write to and what: never to attach a file of the user's.
TEST(NavigationPolicy, MailLinksReachTheDesktopWithRecipientsSubjectAndBodyOnly) {
    // Parameters are kept or dropped one by one, and kept ones retain their spelling:
    // "%73ubject=Hi" is recognised as subject but passed on still encoded. Empty parts vanish, so
    // "?&&body=x&" becomes "?body=x", and when nothing is left the question mark goes as well. A
    // fragment is cut off, and a tel address passes unchanged.
    struct {
        const char* given;
        const char* handedOver;
    } cases[] = {
        {"mailto:team@example.com", "mailto:team@example.com"},
        {"mailto:team@example.com?subject=Hi%20there&body=Line", "mailto:team@example.com?subject=Hi%20there&body=Line"},
        {"mailto:a@example.com?attach=/home/me/.ssh/id_rsa&subject=Hi", "mailto:a@example.com?subject=Hi"},
        {"mailto:a@example.com?subject=Hi&ATTACHMENT=%2Fetc%2Fpasswd&cc=b@example.com",
         "mailto:a@example.com?subject=Hi&cc=b@example.com"},
        {"mailto:?To=a@example.com&Bcc=c@example.com&X-Mailer=evil&In-Reply-To=x", "mailto:?To=a@example.com&Bcc=c@example.com"},
        // Encoded names are judged decoded.
        {"mailto:a@example.com?%61ttach=/etc/passwd&%73ubject=Hi", "mailto:a@example.com?%73ubject=Hi"},
        {"mailto:a@example.com?attach", "mailto:a@example.com"},
        {"mailto:a@example.com?&&body=x&", "mailto:a@example.com?body=x"},
        {"mailto:a@example.com?body=x#attach=/etc/passwd", "mailto:a@example.com?body=x"},
        {"MAILTO:a@example.com?attach=/etc/passwd", "MAILTO:a@example.com"},
        {"tel:+15551234567", "tel:+15551234567"},
    };
    std::vector<std::string> opened;
    // The recorder takes the place of the real opener, so no mail client starts during the test.
    setExternalURLOpenerForTesting([&](const std::string& url) { opened.push_back(url); });
    for (const auto& c : cases) {
        EXPECT_EQ(safeMailtoURL(c.given), c.handedOver) << c.given;
        openURLExternally(c.given);
        // Calling back() on an empty vector is undefined, so the test stops here if nothing was
        // opened.
        ASSERT_FALSE(opened.empty());
        // The vector is not cleared between cases; its last entry belongs to the current one.
        EXPECT_EQ(opened.back(), c.handedOver) << "what leaves for " << c.given;
    }
    // The recorder refers to the local vector and must not stay installed after this function
    // returns.
    setExternalURLOpenerForTesting(nullptr);
}

}  // namespace
}  // namespace velra
