#include "web/ExternalURLOpener.h"

#include <gio/gio.h>

#include "core/Log.h"

namespace velra {

namespace {
std::function<void(const std::string&)>& testingOpener() {
    static std::function<void(const std::string&)> opener;
    return opener;
}
}  // namespace

void openURLExternally(const std::string& url) {
    if (testingOpener()) {
        testingOpener()(url);
        return;
    }
    GError* error = nullptr;
    // Work the user did not ask us to report on fails silently; a line in the log helps support.
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        Logger::general().notice(std::string("No application opened a link: ") + (error ? error->message : ""));
        g_clear_error(&error);
    }
}

void setExternalURLOpenerForTesting(std::function<void(const std::string&)> opener) {
    testingOpener() = std::move(opener);
}

}  // namespace velra
