#pragma once
// Hands an address to the desktop's default application for its scheme (mail, telephone, a
// sign-in page for the browser), and tells whether the desktop has one.

#include <functional>
#include <string>

namespace velra {

// Mail addresses go out with their recipients, subject and body only (see safeMailtoURL).
// True when an application took it.
bool openURLExternally(const std::string& url);
// Whether the desktop has a default application for addresses of `scheme` ("https",
// "com.lomex.velra").
bool hasDefaultApplicationForScheme(const std::string& scheme);

// A page's mailto: address with every header but to, cc, bcc, subject and body removed: a mail
// client must not be told by a web page to attach local files ("attach=", "attachment=") or to
// set other headers. Other addresses come back unchanged.
std::string safeMailtoURL(const std::string& url);

// Replaces the desktop (nullptr restores it). Tests only: `opener` records what would have left;
// `handlesScheme` answers hasDefaultApplicationForScheme (without it every scheme has one).
void setExternalURLOpenerForTesting(std::function<void(const std::string&)> opener,
                                    std::function<bool(const std::string& scheme)> handlesScheme = {});

}  // namespace velra
