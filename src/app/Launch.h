#pragma once
// The process entry: either the permission-status answer or the application.

#include <string>
#include <vector>

namespace velra {

class UserDefaults;

// Exactly one argument after the executable, equal to "--velra-permission-status".
bool isPermissionStatusInvocation(const std::vector<std::string>& argumentsAfterExecutable);

// Creates "velra.duplicateRecommendation.eligible.<account id>" = false when an account is active
// and the key holds nothing yet.
void seedDuplicateRecommendationEligibility(UserDefaults& defaults);

// Runs the process; the exit status is 0 whichever branch ran.
int launchApplication(int argc, char** argv);

}  // namespace velra
