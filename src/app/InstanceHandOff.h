#pragma once
// One running Velra per session bus. A second launch hands its activation, or its URLs (sign-in
// callbacks), to the running instance and ends. GApplication sends that hand-off without waiting
// for an answer: when the running instance was killed meanwhile the second launch ended with
// status 0 and no window, and nothing ran. Here the hand-off waits for the running instance's
// answer; without one, the launch becomes the running instance itself.

#include <string>
#include <vector>

typedef struct _GApplication GApplication;

namespace velra {

enum class InstanceHandOff {
    primary,      // this process is the running instance: the application runs here
    handedOver,   // the running instance took the activation or the URLs: this process ends (0)
    unanswered,   // an instance holds the name but does not answer: this process ends (1)
};

// Registers `app` on the session bus. When another instance runs, hands it `uris` (none: an
// activation) and waits for its answer. When that instance is gone before it answered, the process
// starts itself again with `argv` (it then finds the name free and becomes the running instance),
// at most a few times in a row; this call then does not return.
InstanceHandOff registerOrHandOff(GApplication* app, const std::vector<std::string>& uris, char** argv);

}  // namespace velra
