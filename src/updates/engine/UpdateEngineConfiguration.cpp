/*
 * Gathers what the engine needs from the environment, the build's macros, the process's own path
 * and the cache folder into one configuration. An unusable key or an unsuitable install location
 * leaves its optional empty.
 */
#include <glib.h>
#include <unistd.h>

#include <system_error>

#include "capture/PermissionRelaunch.h"
#include "core/Files.h"
#include "core/Log.h"
#include "updates/engine/UpdateEngine.h"
#include "updates/engine/UpdateInstallRoot.h"
#include "updates/engine/UpdateVersion.h"

// The build's values (CMake cache); only this file sees them.
#ifndef VELRA_BUILT_UPDATE_FEED_URL
#define VELRA_BUILT_UPDATE_FEED_URL ""
#endif
#ifndef VELRA_BUILT_UPDATE_PUBLIC_KEY
#define VELRA_BUILT_UPDATE_PUBLIC_KEY ""
#endif

namespace velra::updates {

namespace fs = std::filesystem;

std::optional<UpdatePublicKey> builtInUpdatePublicKey() { return parseUpdatePublicKey(VELRA_BUILT_UPDATE_PUBLIC_KEY); }

UpdateEngineConfiguration UpdateEngineConfiguration::current() {
    UpdateEngineConfiguration config;
    const char* feed = g_getenv("VELRA_UPDATE_FEED_URL");
    // Only an unset variable falls back to the built value; one set to nothing leaves the feed
    // empty, which means no checks.
    config.feedURL = feed ? feed : VELRA_BUILT_UPDATE_FEED_URL;
    config.currentVersion = runningVersion();
    config.publicKey = builtInUpdatePublicKey();
    std::error_code ec;
    // The link names the real binary, so a start through the `current` symlink still yields the
    // path inside versions/.
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) config.installRoot = UpdateInstallRoot::forExecutable(executable);
    config.downloadFolder = files::cacheHome() / "velra" / "updates";
    config.relaunch = [](const fs::path& executable) {
        std::string error;
        // The quit is requested only once the script has started, so a failed start leaves this
        // process running.
        if (!startPermissionRestartScript(static_cast<long>(::getpid()), executable.string(), &error)) {
            Logger("updates").error("relaunch: " + error);
            return false;
        }
        terminateApplication();
        return true;
    };
    return config;
}

}  // namespace velra::updates
