#pragma once
// The web context of every web view Velra makes, and the memory its web processes may take.
//
// A page can grow without end (HTML that never stops coming, a script that fills memory); left
// alone, WebKit lets its process take the machine. Each web process (and the network process) is
// given a memory limit derived from the machine's memory: above half of it WebKit drops caches,
// above three quarters it drops whatever it can, and a process still at the limit after that is
// ended. Its web views then report "web-process-terminated", which their owners handle.

#include <cstdint>

typedef struct _WebKitWebContext WebKitWebContext;

namespace velra {

struct WebProcessMemoryLimit {
    unsigned megabytes = 0;       // the limit WebKit works against (MiB)
    double pollInterval = 2.0;    // how often a process measures itself (seconds)
};

// The limit for a machine with `physicalMemoryBytes` of memory: a third of it, between 1 GiB and
// 4 GiB.
WebProcessMemoryLimit webProcessMemoryLimitFor(std::uint64_t physicalMemoryBytes);

// The limit in force: the machine's, or the one a test set.
WebProcessMemoryLimit webProcessMemoryLimit();

// The one web context of our web views, with the memory limit; made on first use. The network
// processes get the same limit, so it is applied before the first network session is made:
// call this first (the network sessions of WebNetworkSessions do).
WebKitWebContext* velraWebContext();

// Tests only, before the first web view or network session of the process: a low limit, so a page
// that runs away is ended within seconds.
void setWebProcessMemoryLimitForTesting(WebProcessMemoryLimit limit);

}  // namespace velra
