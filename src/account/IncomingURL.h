#pragma once
// Custom-scheme URLs opened from outside ("com.lomex.velra://login-callback?code=...").

#include <functional>
#include <string>
#include <vector>

namespace velra {

// Exchanges an authorisation code for a backend session; reports success once, on the main loop.
using AuthCodeExchanger = std::function<void(const std::string& code, std::function<void(bool)> done)>;

// Until the account client exists no exchange can succeed: this one reports failure.
AuthCodeExchanger& incomingURLCodeExchanger();

// Looks only at the first URL; writes the outcome as one line on standard output.
void handleIncomingURL(const std::vector<std::string>& urls);

}  // namespace velra
