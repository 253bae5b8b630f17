#pragma once
// Writing exported images: encoding, the one-image road through a save dialog (replacing, as the
// dialog confirmed) and the folder road (never replacing: a name taken, even between our look and
// our write, moves on to the next numbered name). Blocking: run them off the main thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Image.h"
#include "export/VelraEditorExport.h"

namespace velra {

// PNG (zlib level 6), or JPEG at 92 (alpha over white).
std::optional<std::vector<std::uint8_t>> encodeExportImage(const Image& image, VelraEditorExportImageFormat format);

// "name.ext" for attempt 0, then "name 2.ext", "name 3.ext", ... (the extension is the part after
// the last full stop).
std::string numberedExportName(const std::string& fileName, int attempt);

enum class VelraExportWriteResult { written, prepareFailed, saveFailed, cancelled };

// Renders, encodes and writes one image to `path`, replacing what is there. Set `cancelled` to stop
// before the file is given its name: nothing is then left. `error` is told why a write failed.
VelraExportWriteResult writeExportImage(const std::filesystem::path& path, const std::function<ImageRef()>& render,
                                        VelraEditorExportImageFormat format,
                                        const std::atomic<bool>* cancelled = nullptr, std::string* error = nullptr);

struct VelraExportImagesPage {
    std::function<ImageRef()> render;
    std::string fileName;  // with its extension
};
// Renders, encodes and writes each page in order into `folder`, each under the first free
// numbered name; stops at the first failure or at `cancelled` (the pages before stay). Returns how
// many were written: all of them is success.
int writeExportImages(const std::filesystem::path& folder, const std::vector<VelraExportImagesPage>& pages,
                      VelraEditorExportImageFormat format, const std::atomic<bool>* cancelled = nullptr,
                      std::string* error = nullptr);

// A failed export's notice with its cause: `notice` as it stands, then the system's reason from a
// write error ("Cannot write <path>: No space left on device" gives "No space left on device.").
// The whole error goes to the log.
std::string exportFailureNotice(const std::string& notice, const std::string& error);

// The exports under way, so that quitting can let them end or stop them cleanly. Every write above
// keeps its data in a file without a name until it is complete, so an export stopped, or killed,
// leaves nothing half-written beside its destination.
class VelraExportJobs {
public:
    struct Job {
        std::string destination;
        std::atomic<bool> cancelled{false};
    };
    static VelraExportJobs& shared();

    // Any thread.
    std::shared_ptr<Job> begin(std::string destination);
    void end(const std::shared_ptr<Job>& job);
    // Waits up to `seconds` for the exports under way to end, then stops those still running and
    // waits (a page at most) until they have left nothing behind. The destinations of those stopped.
    std::vector<std::string> finishOrCancel(double seconds);

private:
    struct State;
    std::shared_ptr<State> state_;
    VelraExportJobs();
};

// At quit: lets the exports under way end within a few seconds, else stops them, and says which in
// the log (an export is never left half-done without a word).
void finishExportsBeforeQuitting(double seconds = 5);

}  // namespace velra
