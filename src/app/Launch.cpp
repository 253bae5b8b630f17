#include "app/Launch.h"

#include <cstdlib>

#include "app/AppDelegate.h"
#include "capture/VelraPermissionSnapshot.h"
#include "core/UserDefaults.h"
#include "platform/WaylandSession.h"

namespace velra {

bool isPermissionStatusInvocation(const std::vector<std::string>& arguments) {
    return arguments.size() == 1 && arguments.front() == kPermissionStatusOption;
}

void seedDuplicateRecommendationEligibility(UserDefaults& defaults) {
    auto account = defaults.stringValue("velra.activeAccountID");
    if (!account) return;
    const std::string key = "velra.duplicateRecommendation.eligible." + *account;
    if (!defaults.hasObject(key)) defaults.setBool(key, false);
}

int launchApplication(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (isPermissionStatusInvocation(arguments)) {
        writePermissionStatus();
        return 0;
    }
    seedDuplicateRecommendationEligibility(UserDefaults::standard());
    // A native Wayland client where the compositor answers (captures then go through the desktop
    // portals); X11 elsewhere, where windows are placed, shaped and captured through Xlib. A back
    // end the user chose stays.
    setenv("GDK_BACKEND", wayland::preferredDisplayBackend(), 0);
    AppDelegate::run(argc, argv);
    return 0;
}

}  // namespace velra
