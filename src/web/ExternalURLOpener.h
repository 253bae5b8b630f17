#pragma once
// Hands an address to the desktop's default application for its scheme (mail, telephone).

#include <functional>
#include <string>

namespace velra {

// Mail addresses go out with their recipients, subject and body only (see safeMailtoURL).
void openURLExternally(const std::string& url);

// A page's mailto: address with every header but to, cc, bcc, subject and body removed: a mail
// client must not be told by a web page to attach local files ("attach=", "attachment=") or to
// set other headers. Other addresses come back unchanged.
std::string safeMailtoURL(const std::string& url);

// Replaces the desktop hand-over (nullptr restores it). Tests only: records what would have left.
void setExternalURLOpenerForTesting(std::function<void(const std::string&)> opener);

}  // namespace velra
