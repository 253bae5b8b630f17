#include "capture/ShotDelivery.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "capture/VelraShotsStorage.h"
#include "core/BackgroundWork.h"
#include "core/Log.h"
#include "core/PngEncoder.h"

namespace velra {

bool encodeShotPNG(const Image& image, std::vector<std::uint8_t>& out) {
    return codec::encodePNG(image, codec::PngEncoderOptions{.compressionLevel = BackgroundShotWriter::kCompressionLevel},
                            out);
}

std::optional<std::filesystem::path> writeShot(const ShotWriteRequest& request) {
    if (!request.image) return std::nullopt;
    // Kept for the thread's next shot: a fresh buffer of a screenshot's size faults in every page.
    // One far larger than a screen's PNG (a huge image filed once) is let go after its write.
    constexpr std::size_t kKeptBytes = 32 * 1024 * 1024;
    thread_local std::vector<std::uint8_t> png;
    struct Trim {
        std::vector<std::uint8_t>& buffer;
        ~Trim() {
            if (buffer.capacity() > kKeptBytes) std::vector<std::uint8_t>().swap(buffer);
        }
    } trim{png};
    const auto started = std::chrono::steady_clock::now();
    if (!encodeShotPNG(*request.image, png)) return std::nullopt;
    const auto encoded = std::chrono::steady_clock::now();
    // The encode and the write in the general log (the capture's own entries are its category's):
    // with the capture's time, what a shot costs in the running application.
    struct Timing {
        std::chrono::steady_clock::time_point started, encoded;
        const Image& image;
        const std::vector<std::uint8_t>& png;
        ~Timing() {
            auto ms = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
            char line[160];
            std::snprintf(line, sizeof line, "Screenshot PNG %dx%d, %zu kB: encoded in %.1f ms, filed in %.1f ms",
                          image.pixelWidth(), image.pixelHeight(), png.size() / 1024, ms(started, encoded),
                          ms(encoded, std::chrono::steady_clock::now()));
            Logger::general().notice(line);
        }
    } timing{started, encoded, *request.image, png};
    auto& storage = VelraShotsStorage::shared();
    // A prune on the main thread may take the folder away while it holds only its marker and our
    // hidden temporary file: it is made and claimed again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A folder pruned while it was empty comes back, with its marker, before anything is written.
        if (!storage.ensureFolderInRoot(request.folder)) return std::nullopt;
        if (!storage.claimFolderOwnership(request.folder, request.ownerAccountID)) return std::nullopt;
        // Named only now, on the worker right before the write, so shots given earlier are counted.
        auto written = storage.writeNextScreenshot(request.folder, request.sessionTitle, "png",
                                                   std::span<const std::uint8_t>(png));
        std::error_code ec;
        if (written || std::filesystem::exists(request.folder, ec)) return written;
    }
    return std::nullopt;
}

namespace {

std::shared_ptr<SerialWorkQueue> sharedShotQueue() {
    // Never destroyed: a write still running at exit finishes on its own thread.
    static auto* queue = new std::shared_ptr<SerialWorkQueue>(std::make_shared<SerialWorkQueue>());
    return *queue;
}

}  // namespace

struct BackgroundShotWriter::Write {
    Completion completion;
    // Set on the worker; read on the main thread once the queue is idle or the answer arrived.
    std::optional<std::filesystem::path> result;
    bool answered = false;  // main thread only
};

struct BackgroundShotWriter::State {
    std::deque<std::shared_ptr<Write>> writes;  // given and not yet answered, oldest first

    void answer(const std::shared_ptr<Write>& write) {
        if (write->answered) return;
        write->answered = true;
        writes.erase(std::remove(writes.begin(), writes.end(), write), writes.end());
        if (write->completion) write->completion(std::move(write->result));
    }
};

BackgroundShotWriter::BackgroundShotWriter(std::shared_ptr<SerialWorkQueue> queue)
    : queue_(queue ? std::move(queue) : sharedShotQueue()), state_(std::make_shared<State>()) {}

// Writes already given go on to the end on the worker; only their answers are dropped.
BackgroundShotWriter::~BackgroundShotWriter() = default;

void BackgroundShotWriter::write(ShotWriteRequest request, Completion completion) {
    auto write = std::make_shared<Write>();
    write->completion = std::move(completion);
    state_->writes.push_back(write);
    std::weak_ptr<State> weakState = state_;
    queue_->run(
        [request = std::move(request), write] {
            write->result = writeShot(request);
            return true;
        },
        [weakState, write](bool) {
            if (auto state = weakState.lock()) state->answer(write);
        });
}

void BackgroundShotWriter::finishPendingWrites() {
    // A completion may give the next write at once: it is finished here as well.
    while (!state_->writes.empty()) {
        queue_->waitUntilIdle();
        auto oldest = state_->writes.front();
        state_->answer(oldest);
    }
}

}  // namespace velra
