#pragma once
// Makes this copy of Velra the desktop's handler of com.lomex.velra: links (the sign-in
// callbacks) when nothing handles them: a copy started straight from its folder has no desktop
// entry, so the browser could never hand a sign-in back. Writes a user desktop entry naming the
// running executable into $XDG_DATA_HOME/applications (an entry already there is kept) and makes it
// the default for the scheme, on a worker thread; `done` runs on the main thread with the outcome,
// once this process sees the copy as the scheme's handler (or, a few seconds on, does not).

#include <filesystem>
#include <functional>
#include <string>

namespace velra {

void registerLoginCallbackHandler(std::function<void(bool registered)> done);

// The entry's text for `executable`, from the shipped entry with its Exec line replaced (quoted as
// desktop entries quote arguments) and without D-Bus activation, which would start another copy.
std::string loginCallbackDesktopEntry(const std::string& shipped, const std::filesystem::path& executable);

}  // namespace velra
