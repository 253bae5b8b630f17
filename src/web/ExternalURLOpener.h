#pragma once
// Hands an address to the desktop's default application for its scheme (mail, telephone).

#include <functional>
#include <string>

namespace velra {

void openURLExternally(const std::string& url);

// Replaces the desktop hand-over (nullptr restores it). Tests only: records what would have left.
void setExternalURLOpenerForTesting(std::function<void(const std::string&)> opener);

}  // namespace velra
