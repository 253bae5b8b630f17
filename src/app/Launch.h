#pragma once
// The process entry: either the permission-status answer or the application.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velra {

class UserDefaults;

// Exactly one argument after the executable, equal to "--velra-permission-status".
bool isPermissionStatusInvocation(const std::vector<std::string>& argumentsAfterExecutable);

// Creates "velra.duplicateRecommendation.eligible.<account id>" = false when an account is active
// and the key holds nothing yet.
void seedDuplicateRecommendationEligibility(UserDefaults& defaults);

// Whether an OpenGL renderer string names a software rasteriser (Mesa's llvmpipe, softpipe or
// swrast, and the like) rather than a graphics processor.
bool isSoftwareGLRenderer(std::string_view glRenderer);

// The GTK renderer Velra draws with on this machine when the user chose none: "cairo" where OpenGL
// is missing (none: nothing to probe) or is a software rasteriser (the cairo renderer draws Velra's
// views several times faster there and compiles no shaders), else none: GTK's own choice, GL.
std::optional<std::string> preferredRenderer(const std::optional<std::string>& glRenderer);

// Runs the process; the exit status is 0 whichever branch ran.
int launchApplication(int argc, char** argv);

}  // namespace velra
