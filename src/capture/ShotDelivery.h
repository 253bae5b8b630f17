#pragma once
// Filing captured screenshots on disk. Claiming the session folder, encoding the PNG (a hundred
// milliseconds and more for a full screen) and the flushed write all happen off the main thread
// while the presentation keeps running; shots are written one at a time in capture order.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Image.h"
#include "core/Uuid.h"

namespace velra {

class SerialWorkQueue;

// The main-loop hops a capture takes on its way to its file: the tracker's delivery and the home's
// second hop. Each runs on a later turn of the main loop, in the order posted, as a plain post
// would; quitting runs those still waiting at once, since a loop that has stopped runs none.
namespace captureHandoff {
void post(std::function<void()> step);
// Runs every hop waiting now and those they post in turn; whether any ran. Main thread only.
bool runPending();
}  // namespace captureHandoff

// Starts the PNG of a full-screen grab on a thread of its own the moment it is taken, so that the
// encode runs while the capture travels through the main loop to the writer; writeShot of the
// same image takes the result (waiting, on the writer's thread, for the rest of it). Returns at
// once. The few most recent are kept; one nobody takes goes when newer ones come.
void encodeShotAhead(const ImageRef& image);
// The PNG begun for `image` at its grab, taken (waiting for the rest of its encode); none when none
// was begun or it failed.
std::shared_ptr<const std::vector<std::uint8_t>> takeShotEncodedAhead(const ImageRef& image);

// What filing one screenshot needs, taken on the main thread when its delivery starts.
struct ShotWriteRequest {
    ImageRef image;
    // The session folder, a direct child of the shots root; empty when none could be made yet:
    // one is made now (once per session).
    std::filesystem::path folder;
    std::string ownerAccountID;  // the folder is claimed for it, or must already be its
    std::string sessionTitle;    // names the file (and a folder made now)
    Uuid sessionID;
    // A full-screen capture: what the folder's journal keeps before the file takes its name, so a
    // launch after a kill lists it (SessionJournal).
    struct Listing {
        std::string sessionRecord;  // the session as the recents list stores it
        Uuid screenshotID;
        double capturedAt = 0;  // as the list stores it (seconds since 2001)
    };
    std::optional<Listing> listing;
    // The PNG already made (a screenshot that waited in the account's data folder); the image is
    // encoded when this is empty.
    std::vector<std::uint8_t> encodedPNG;
    // When the chord was handled (seconds since 1970, the detection's time): the log line of the
    // write gives the time from the chord to the file. 0: not known.
    double capturedAt = 0;
};

// What became of one write.
struct ShotWriteOutcome {
    std::optional<std::filesystem::path> file;    // the file written
    std::optional<std::filesystem::path> folder;  // the session folder, when this write made it
    // Not written for a reason that may pass: no space, a folder that cannot be made or written
    // now, a shots folder that is not there. (Never for another account's folder or a bad image.)
    bool mayWorkLater = false;
    // When the file took its name (the time a chord's shot counts as filed).
    std::optional<std::chrono::steady_clock::time_point> filedAt;

    ShotWriteOutcome() = default;
    ShotWriteOutcome(std::optional<std::filesystem::path> written) : file(std::move(written)) {}
};

// The screenshot's PNG at the shots' level, into `out` (its storage reused). False on failure.
bool encodeShotPNG(const Image& image, std::vector<std::uint8_t>& out);

// Makes the session's folder when the request has none, recreates a pruned one, claims it for the
// owner, encodes the image as PNG and writes it as the folder's next screenshot without replacing
// any file (journaled first for a full-screen capture). Runs on any thread.
ShotWriteOutcome writeShot(const ShotWriteRequest& request);

// Screenshots that could not be written by the time the application ends wait in the signed-in
// account's data folder ("UnsavedShots": each PNG with what writing it needs beside it) for a launch
// that can write them into their session folders; where nothing under HOME can be written (a
// read-only or full home), in the user's own temporary folder that survives a restart
// (files::userTemporaryFolder, "UnsavedShots/<account id>" in it).
namespace unsavedShots {
std::filesystem::path folder(const std::string& accountID);
// The folder outside HOME; none when the user has no temporary folder of their own.
std::optional<std::filesystem::path> fallbackFolder(const std::string& accountID);
// Keeps the shot (encoding its image) in the first of those folders that takes it; the folder, or
// none when it is on no disk.
std::optional<std::filesystem::path> keep(const ShotWriteRequest& request);
// Writes those waiting for `accountID` in either folder as the shot writer does (a full-screen one
// journaled, so the recents list it) and drops each written; how many were written. Any thread.
int writeWaiting(const std::string& accountID);
// writeWaiting on the shots' writer thread, ahead of any shot given to a writer later; `done` gets
// how many on the main thread. The launch's way: the main thread never waits on these writes.
void writeWaitingInBackground(const std::string& accountID, std::function<void(int)> done = {});
// The launch's: on the shots' writer thread, the shots root is prepared (writes a process ended
// part-way left behind seen to, empty session folders pruned), then those waiting for `accountID`
// (when signed in) are written, as writeWaitingInBackground does. The main thread never waits on it.
void prepareAtLaunchInBackground(const std::optional<std::string>& accountID);
// Runs `then` on the main thread once no writeWaitingInBackground is under way: at once if none is.
// What lists the session folders waits so, to see the shots written.
void whenWaitingWritten(std::function<void()> then);
// Blocks until writeWaitingInBackground has finished (quitting); `then` steps still come later.
void finishWritingWaiting();
}  // namespace unsavedShots

class ShotWriter {
public:
    using Completion = std::function<void(ShotWriteOutcome)>;
    virtual ~ShotWriter() = default;
    // Files the shot; `completion` runs later on the main thread with what became of it.
    virtual void write(ShotWriteRequest request, Completion completion) = 0;
    // Blocks until every write given so far has finished, then runs their completions now, in
    // order, instead of on a later turn (quitting).
    virtual void finishPendingWrites() = 0;
};

// Writes on one worker thread shared by every writer (core/BackgroundWork.h), so shots land in the
// order they were given even across home views, and answers through the main loop.
class BackgroundShotWriter final : public ShotWriter {
public:
    // zlib level 4: the first level whose files are no larger than other screenshot tools' at
    // their defaults on screens of text, photos and gradients; the strips on several threads pay
    // for its time (bench/capture_bench.cpp).
    static constexpr int kCompressionLevel = 4;

    // `queue`: the worker to write on; none: the shared one.
    explicit BackgroundShotWriter(std::shared_ptr<SerialWorkQueue> queue = nullptr);
    ~BackgroundShotWriter() override;

    void write(ShotWriteRequest request, Completion completion) override;
    void finishPendingWrites() override;

private:
    struct Write;
    struct State;
    std::shared_ptr<SerialWorkQueue> queue_;
    std::shared_ptr<State> state_;
};

}  // namespace velra
