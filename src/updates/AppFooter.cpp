#include "updates/AppFooter.h"

namespace velra {

AppFooter::AppFooter(VelraUpdater& updater) : updater_(updater) {
    set_size_request(-1, kHeight);
    set_hexpand(true);
    set_vexpand(false);
}

void AppFooter::activateProfileButton() {
    if (canOpenProfile_ && openProfileUpdates_) openProfileUpdates_();
}

std::string AppFooter::versionText() {
#ifdef VELRA_VERSION
    const std::string version = VELRA_VERSION;
#else
    const std::string version;
#endif
    return "V" + (version.empty() ? std::string("1.26") : version);
}

}  // namespace velra
