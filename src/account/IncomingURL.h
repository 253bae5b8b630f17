#pragma once
// Custom-scheme URLs opened from outside ("com.lomex.velra://login-callback?state=…&code=…").

#include <optional>
#include <string>
#include <vector>

namespace velra {

// Looks only at the first URL. A login callback whose "state" belongs to the sign-in in progress
// completes it; any other is refused with one line on standard output and changes nothing.
void handleIncomingURL(const std::vector<std::string>& urls);

// The value of the first "code" item of a login callback, when it is one we accept: present, not
// empty, printable ASCII, in a callback of at most kMaxLoginCallbackLength characters.
std::optional<std::string> loginCallbackCode(const std::string& url);

}  // namespace velra
