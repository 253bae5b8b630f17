#pragma once
// Streams one update archive to a file, on the calling (worker) thread, with its own libsoup
// session: https only (http to loopback), redirects followed by hand and never from https to
// http, and exactly the announced length (a byte more or fewer fails).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "updates/engine/UpdateError.h"

typedef struct _GCancellable GCancellable;

namespace velra::updates {

struct DownloadRequest {
    std::string url;
    std::filesystem::path file;  // created or truncated
    std::uint64_t length = 0;
    GCancellable* cancellable = nullptr;
    // Bytes written so far; the main thread reads it to publish progress.
    std::atomic<std::uint64_t>* received = nullptr;
    // Tests: an errno to fail the next write with (0: none).
    std::function<int()> injectWriteError;
};

// None on success. A cancelled download reports `cancelled`.
struct DownloadOutcome {
    std::optional<UpdateError> error;
    bool cancelled = false;
};
DownloadOutcome downloadUpdateArchive(const DownloadRequest& request);

}  // namespace velra::updates
