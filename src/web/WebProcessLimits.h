#pragma once
// The web context of every web view Velra makes, and the memory its web processes may take.
//
// A page can grow without end (HTML that never stops coming, a script that fills memory); left
// alone, WebKit lets its process take the machine. A presentation tool's page has no use for more
// than 2 GiB (an eighth of the machine's memory where that is less): a web process (or the network
// process) is ended before it holds more. Above half of the limit WebKit drops caches, above three
// quarters whatever it can, and a process still growing is ended, by WebKit or, for one that grows
// too fast for WebKit's own look, by a watchdog of ours. Its web views then report
// "web-process-terminated", which their owners handle ("The page stopped working…").

#include <cstdint>

typedef struct _WebKitWebContext WebKitWebContext;

namespace velra {

struct WebProcessMemoryLimit {
    unsigned megabytes = 0;       // what a web process may hold (MiB): it is ended before it holds more
    double pollInterval = 2.0;    // how often a process measures itself (seconds)
};

// The limit for a machine with `physicalMemoryBytes` of memory: 2 GiB, or an eighth of the memory
// where that is less (2 GiB where the memory is not known).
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
