#pragma once
// Custom-scheme URLs opened from outside ("com.lomex.velra://login-callback?state=…&code=…").

#include <optional>
#include <string>
#include <vector>

namespace velra {

// Looks only at the first URL. A login callback whose "state" belongs to the sign-in in progress
// completes it; any other is refused with one line on standard output and changes nothing.
void handleIncomingURL(const std::vector<std::string>& urls);

// Whether a command-line argument may go on to the application as a URL to open. One that is not
// UTF-8 cannot travel to a running instance: a callback of ours is refused as any bad callback is
// (one line on standard output), anything else is dropped.
bool acceptIncomingArgument(const char* argument);

// The value of the first "code" item of a login callback, when it is one we accept: present, not
// empty, printable ASCII, in a callback of at most kMaxLoginCallbackLength characters.
std::optional<std::string> loginCallbackCode(const std::string& url);

}  // namespace velra
