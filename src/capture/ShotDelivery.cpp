#include "capture/ShotDelivery.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "capture/VelraShotsStorage.h"
#include "capture/VelraShotsStorageJournal.h"
#include "core/AccountFolders.h"
#include "core/Files.h"
#include "core/BackgroundWork.h"
#include "core/Log.h"
#include "core/PngEncoder.h"
#include "core/Scheduler.h"

namespace velra {

namespace captureHandoff {

namespace {

struct Hop {
    std::uint64_t number;
    std::function<void()> step;
};

std::deque<Hop>& waiting() {
    static std::deque<Hop> hops;
    return hops;
}

// Runs the hops up to `number`, oldest first (on the way, only ever the one posted with it).
void runThrough(std::uint64_t number) {
    auto& hops = waiting();
    while (!hops.empty() && hops.front().number <= number) {
        Hop hop = std::move(hops.front());
        hops.pop_front();
        hop.step();
    }
}

}  // namespace

void post(std::function<void()> step) {
    static std::uint64_t next = 0;
    const std::uint64_t number = ++next;
    waiting().push_back({number, std::move(step)});
    Scheduler::main().post(0, [number] { runThrough(number); });
}

bool runPending() {
    bool ran = false;
    while (!waiting().empty()) {
        runThrough(waiting().back().number);
        ran = true;
    }
    return ran;
}

}  // namespace captureHandoff

bool encodeShotPNG(const Image& image, std::vector<std::uint8_t>& out) {
    return codec::encodePNG(image, codec::PngEncoderOptions{.compressionLevel = BackgroundShotWriter::kCompressionLevel},
                            out);
}

namespace {

// Encodes started at the grab, the newest last. Never destroyed: an encode still running at exit
// finishes on its own thread.
class EncodesAhead {
public:
    using Png = std::shared_ptr<const std::vector<std::uint8_t>>;

    static EncodesAhead& shared() {
        static auto* ahead = new EncodesAhead();
        return *ahead;
    }

    void begin(const ImageRef& image) {
        auto promise = std::make_shared<std::promise<Png>>();
        {
            std::lock_guard lock(mutex_);
            // A burst of chords: the later ones are encoded by the writer, in turn, as before.
            if (running_ >= kRunning) return;
            // Dropping a future never waits for its encode; the encode frees its bytes when done.
            // An image nobody holds any more is never written; else the oldest goes first.
            std::erase_if(entries_, [](const Entry& e) { return e.image.expired(); });
            if (entries_.size() >= kKept) entries_.pop_front();
            entries_.push_back({image.get(), image, promise->get_future().share()});
            ++running_;
        }
        try {
            std::thread([this, image, promise] {
                auto png = std::make_shared<std::vector<std::uint8_t>>();
                const bool made = encodeShotPNG(*image, *png);
                {
                    std::lock_guard lock(mutex_);
                    --running_;
                }
                promise->set_value(made ? Png(std::move(png)) : nullptr);
            }).detach();
        } catch (const std::exception&) {
            std::lock_guard lock(mutex_);
            --running_;
            promise->set_value(nullptr);  // no thread to be had: the writer encodes as before
        }
    }

    // The PNG of `image` begun ahead, once done; none when none was begun (or it failed).
    Png take(const ImageRef& image) {
        std::shared_future<Png> png;
        {
            std::lock_guard lock(mutex_);
            for (auto it = entries_.begin(); it != entries_.end(); ++it)
                if (it->address == image.get() && it->image.lock() == image) {
                    png = it->png;
                    entries_.erase(it);
                    break;
                }
        }
        return png.valid() ? png.get() : nullptr;
    }

private:
    struct Entry {
        const Image* address;
        std::weak_ptr<const Image> image;  // the same address may later hold another image
        std::shared_future<Png> png;
    };
    static constexpr std::size_t kKept = 8;
    static constexpr int kRunning = 2;
    std::mutex mutex_;
    std::deque<Entry> entries_;
    int running_ = 0;
};

// Folders made by the writer for sessions that had none, so the session's later shots (written
// before the home hears of the folder) go into the same one.
std::filesystem::path madeFolder(const Uuid& session, const std::optional<std::filesystem::path>& remember = {}) {
    static std::mutex lock;
    static std::map<Uuid, std::filesystem::path> folders;
    std::lock_guard guard(lock);
    if (remember) folders[session] = *remember;
    auto it = folders.find(session);
    return it == folders.end() ? std::filesystem::path() : it->second;
}

// Another account's marker is on the folder: no later attempt changes that.
bool claimedByAnother(const std::filesystem::path& folder, const std::string& account) {
    auto marker = files::readText(folder / std::string(VelraShotsStorage::ownerMarkerName));
    return marker && *marker != account;
}

}  // namespace

void encodeShotAhead(const ImageRef& image) {
    if (image) EncodesAhead::shared().begin(image);
}

std::shared_ptr<const std::vector<std::uint8_t>> takeShotEncodedAhead(const ImageRef& image) {
    return image ? EncodesAhead::shared().take(image) : nullptr;
}

ShotWriteOutcome writeShot(const ShotWriteRequest& request) {
    ShotWriteOutcome out;
    if (!request.image && request.encodedPNG.empty()) return out;
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    Clock::time_point encoded{}, journalDone{}, flushDone{}, named{};
    double namedWall = 0;
    const double startedWall =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::uint64_t bytes = 0;
    // The encode and the rest of the write in the general log (the capture's own entries are its
    // category's), and for a shot written from a chord the time from the chord to the file under
    // its name: what a shot costs in the running application.
    struct Timing {
        const Clock::time_point &started, &encoded, &journalDone, &flushDone, &named;
        const double &startedWall, &namedWall;
        const std::uint64_t& bytes;
        const ShotWriteRequest& request;
        const ShotWriteOutcome& outcome;
        ~Timing() {
            auto ms = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
            const auto now = Clock::now();
            const auto filed = outcome.file ? named : now;
            const auto made = encoded == Clock::time_point{} ? filed : encoded;
            const Image* image = request.image.get();
            // The steps after the encode: the journal's entry on the disk, then the file's data and
            // the folder's entries, then the name (the waits a busy disk makes long).
            auto step = [&](Clock::time_point from, Clock::time_point to) {
                return from == Clock::time_point{} || to == Clock::time_point{} ? 0.0 : ms(from, to);
            };
            char line[384];
            int length = std::snprintf(
                line, sizeof line,
                "Screenshot PNG %dx%d, %llu kB: encoded in %.1f ms, filed in %.1f ms (journal %.1f, flush %.1f, name "
                "%.1f), folder flushed in %.1f ms",
                image ? image->pixelWidth() : 0, image ? image->pixelHeight() : 0,
                static_cast<unsigned long long>(bytes / 1024), ms(started, made), ms(made, filed),
                step(made, journalDone), step(journalDone, flushDone), step(flushDone, named), ms(filed, now));
            if (request.capturedAt > 0 && outcome.file && length > 0 && std::size_t(length) < sizeof line)
                std::snprintf(line + length, sizeof line - std::size_t(length),
                              "; chord to writer %.1f ms; chord to file %.1f ms",
                              (startedWall - request.capturedAt) * 1000, (namedWall - request.capturedAt) * 1000);
            Logger::general().notice(line);
        }
    } timing{started, encoded, journalDone, flushDone, named, startedWall, namedWall, bytes, request, out};
    // Kept for the thread's next shot: a fresh buffer of a screenshot's size faults in every page.
    // One far larger than a screen's PNG (a huge image filed once) is let go after its write.
    constexpr std::size_t kKeptBytes = 32 * 1024 * 1024;
    thread_local std::vector<std::uint8_t> encodedHere;
    struct Trim {
        std::vector<std::uint8_t>& buffer;
        ~Trim() {
            if (buffer.capacity() > kKeptBytes) std::vector<std::uint8_t>().swap(buffer);
        }
    } trim{encodedHere};
    // The PNG, encoded whole before anything of it is written (the encoder's threads never wait on
    // the disk): the one given, the one begun at the grab, or one made now. Taken only once the
    // folder is checked and the file opened, so that this work overlaps an encode begun ahead.
    std::shared_ptr<const std::vector<std::uint8_t>> ahead;
    const std::vector<std::uint8_t>* made = nullptr;
    bool unencodable = false;
    auto takePng = [&]() -> const std::vector<std::uint8_t>* {
        if (made || unencodable) return made;
        if (!request.encodedPNG.empty())
            made = &request.encodedPNG;
        else if ((ahead = takeShotEncodedAhead(request.image)))
            made = ahead.get();
        else if (encodeShotPNG(*request.image, encodedHere))
            made = &encodedHere;
        if (!made || made->size() <= 12) {  // not a PNG: nothing past its image end
            made = nullptr;
            unencodable = true;
            return nullptr;
        }
        encoded = Clock::now();
        bytes = made->size();
        return made;
    };
    auto& storage = VelraShotsStorage::shared();

    std::filesystem::path folder = request.folder;
    if (folder.empty()) {
        // The session began where no folder could be made (a full disk, a read-only or missing
        // Pictures): each shot tries again.
        folder = madeFolder(request.sessionID);
        if (folder.empty()) {
            auto made =
                storage.createSessionFolder(request.sessionTitle, VelraShotsStorage::Clock::now(), request.ownerAccountID);
            if (!made) {
                out.mayWorkLater = true;
                return out;
            }
            folder = madeFolder(request.sessionID, *made);
        }
        out.folder = folder;
    }

    // No prune takes the folder away while it holds only its marker and our hidden files.
    const auto use = storage.useFolder(folder);
    // A folder pruned while it was empty comes back, with its marker, before anything is written.
    if (!storage.ensureFolderInRoot(folder)) {
        out.mayWorkLater = true;
        return out;
    }
    if (!storage.claimFolderOwnership(folder, request.ownerAccountID)) {
        out.mayWorkLater = !claimedByAnother(folder, request.ownerAccountID);
        return out;
    }
    // A full-screen capture is in the journal, under the name it takes, before the file is whole:
    // a kill in between leaves a file the next launch either removes (incomplete) or names and
    // lists.
    std::string journaled;
    auto journalAs = [&](const std::string& name, bool flushFolder) {
        if (!request.listing || name == journaled) return true;
        const SessionJournal::Entry entry{request.listing->screenshotID, name, request.listing->capturedAt, bytes};
        if (!SessionJournal::record(folder, request.listing->sessionRecord, entry, flushFolder)) return false;
        journaled = name;
        return true;
    };
    // Named only now, on the worker right before the write, so shots given earlier are counted.
    out.file = storage.writeNextScreenshotWith(
        folder, request.sessionTitle, "png",
        [&](const std::filesystem::path& onDisk, const files::FreeNameSource& nameAt) -> std::optional<std::filesystem::path> {
            const auto first = nameAt(0);
            files::StagedFile file;
            if (!first || !file.open(onDisk, *first)) return std::nullopt;
            const std::vector<std::uint8_t>* const encodedPng = takePng();
            if (!encodedPng) return std::nullopt;
            const std::vector<std::uint8_t>& png = *encodedPng;
            // The file's last bytes (the image end) wait until the journal lists it, so that until
            // then a file a kill leaves is not whole and the next launch removes it rather than
            // naming a file nobody lists. The rest is written (and its write-back started) while
            // the journal is written and flushed.
            constexpr std::size_t kHeld = 12;
            const auto body = std::span<const std::uint8_t>(png).first(png.size() - kHeld);
            const auto end = std::span<const std::uint8_t>(png).last(kHeld);
            auto journal = std::async(std::launch::async, [&] { return journalAs(*first, false); });
            const bool bodyWritten = file.write(body);
            if (!journal.get() || !bodyWritten || !file.write(end)) return std::nullopt;
            journalDone = Clock::now();
            // What must be on the disk before the name is: the whole file (fdatasync: the data and
            // the size, which reading it needs; not the times), the journal's new contents, and the
            // folder's entries for the journal and the file's temporary name. The journal's contents
            // are flushed as it is written (one commit of the file system's journal); its name,
            // the file's data and the folder go in a second, the file and the folder flushed side
            // by side so that a file system that commits them together does so once. The folder is
            // flushed again only after the rename (below).
            auto folderFlushed = std::async(std::launch::async, [&file] { file.flushFolder(); });
            const bool flushed = file.flush();
            folderFlushed.wait();
            if (!flushed) return std::nullopt;
            flushDone = Clock::now();
            auto written = file.takeFreeName(nameAt, nullptr, [&](const std::string& name) { return journalAs(name, true); });
            if (!written) return std::nullopt;
            named = Clock::now();
            namedWall = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
            // The name itself is made durable after the shot counts as filed: a crash before this
            // loses at most the rename, and the whole, flushed file under its temporary name (whose
            // entry the flush above made durable) takes its name at the next launch
            // (recoverInterruptedWrites), listed by the journal that was durable before it.
            file.flushFolder();
            return written;
        });
    if (!out.file) {
        if (unencodable) return out;
        if (!journaled.empty()) {
            const Uuid id = request.listing->screenshotID;
            SessionJournal::forget(folder, [&](const SessionJournal::Entry& e) { return e.id == id; });
        }
        out.mayWorkLater = true;
        return out;
    }
    out.filedAt = named;
    return out;
}

namespace {

std::shared_ptr<SerialWorkQueue> sharedShotQueue() {
    // Never destroyed: a write still running at exit finishes on its own thread.
    static auto* queue = new std::shared_ptr<SerialWorkQueue>(std::make_shared<SerialWorkQueue>());
    return *queue;
}

}  // namespace

// ---- Screenshots waiting for a launch that can write them ----

namespace unsavedShots {

namespace {

using Json = nlohmann::ordered_json;

std::optional<ShotWriteRequest> requestFrom(const std::string& text) {
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    try {
        ShotWriteRequest request;
        request.folder = json.at("folder").get<std::string>();
        request.ownerAccountID = json.at("owner").get<std::string>();
        request.sessionTitle = json.at("title").get<std::string>();
        auto session = Uuid::parse(json.at("session").get<std::string>());
        if (!session) return std::nullopt;
        request.sessionID = *session;
        if (auto listing = json.find("listing"); listing != json.end() && listing->is_object()) {
            auto screenshot = Uuid::parse(listing->at("screenshot").get<std::string>());
            if (!screenshot || !listing->at("record").is_object()) return std::nullopt;
            request.listing = ShotWriteRequest::Listing{listing->at("record").dump(), *screenshot,
                                                        listing->at("capturedAt").get<double>()};
        }
        return request;
    } catch (...) {
        return std::nullopt;
    }
}

// Rising over processes as well as within one: the wall clock, never the same number twice here.
std::int64_t nextKeptOrder() {
    static std::mutex lock;
    static std::int64_t last = 0;
    std::lock_guard guard(lock);
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    last = std::max(now, last + 1);
    return last;
}

// The order a kept shot was taken in; a description without one goes last.
std::int64_t keptOrder(const std::string& text) {
    Json json = Json::parse(text, nullptr, false);
    if (json.is_object())
        if (auto order = json.find("order"); order != json.end() && order->is_number_integer())
            return order->get<std::int64_t>();
    return INT64_MAX;
}

}  // namespace

std::filesystem::path folder(const std::string& accountID) { return accountFolder(accountID) / "UnsavedShots"; }

std::optional<std::filesystem::path> fallbackFolder(const std::string& accountID) {
    auto temporary = files::userTemporaryFolder();
    if (!temporary) return std::nullopt;
    return *temporary / "UnsavedShots" / accountID;
}

std::optional<std::filesystem::path> keep(const ShotWriteRequest& request) {
    // The account's folder is named by its id: only ever a UUID's.
    if (!Uuid::parse(request.ownerAccountID)) return std::nullopt;
    std::vector<std::uint8_t> png = request.encodedPNG;
    if (png.empty() && (!request.image || !encodeShotPNG(*request.image, png))) return std::nullopt;
    const std::string name = (request.listing ? request.listing->screenshotID : Uuid::generate()).toString();
    Json json = Json::object();
    json["folder"] = request.folder.string();
    json["owner"] = request.ownerAccountID;
    json["title"] = request.sessionTitle;
    json["session"] = request.sessionID.toString();
    // Written later in the order they were taken, which the folder's listing does not keep.
    json["order"] = nextKeptOrder();
    if (request.listing) {
        Json listing = Json::object();
        listing["record"] = Json::parse(request.listing->sessionRecord, nullptr, false);
        listing["screenshot"] = request.listing->screenshotID.toString();
        listing["capturedAt"] = request.listing->capturedAt;
        json["listing"] = std::move(listing);
    }
    const std::string description = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::vector<std::filesystem::path> places{folder(request.ownerAccountID)};
    if (auto outside = fallbackFolder(request.ownerAccountID)) places.push_back(*outside);
    for (const auto& waiting : places) {
        std::error_code ec;
        std::filesystem::create_directories(waiting, ec);
        std::string error;
        // The picture first: what describes it is only there once the picture whole is.
        if (files::writeAtomically(waiting / (name + ".png"), std::span<const std::uint8_t>(png), 0600, &error) &&
            files::writeAtomically(waiting / (name + ".json"), description, 0600, &error))
            return waiting;
        std::filesystem::remove(waiting / (name + ".png"), ec);
        Logger::capture().error("A screenshot could not be kept in " + waiting.string() + ": " + error);
    }
    return std::nullopt;
}

int writeWaiting(const std::string& accountID) {
    if (!Uuid::parse(accountID)) return 0;
    std::vector<std::filesystem::path> places{folder(accountID)};
    if (auto outside = fallbackFolder(accountID)) places.push_back(*outside);
    struct Waiting {
        std::int64_t order;
        std::filesystem::path description;
        std::string text;
    };
    // Those of both folders in the order they were taken.
    std::vector<Waiting> shots;
    for (const auto& waiting : places) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(waiting, ec)) {
            const auto& description = entry.path();
            if (description.extension() != ".json" || description.filename().string()[0] == '.') continue;
            if (auto text = files::readText(description))
                shots.push_back({keptOrder(*text), description, std::move(*text)});
        }
    }
    std::sort(shots.begin(), shots.end(), [](const Waiting& a, const Waiting& b) {
        return a.order != b.order ? a.order < b.order : a.description < b.description;
    });
    int written = 0;
    for (const auto& shot : shots) {
        const auto& description = shot.description;
        const auto png = description.parent_path() / (description.stem().string() + ".png");
        auto request = requestFrom(shot.text);
        auto bytes = files::readAll(png);
        if (!request || !bytes || request->ownerAccountID != accountID) continue;
        request->encodedPNG = std::move(*bytes);
        auto outcome = writeShot(*request);
        if (!outcome.file) continue;
        ++written;
        Logger::capture().notice("A screenshot kept in " + description.parent_path().string() + " is written to " +
                                 outcome.file->string());
        std::error_code ec;
        std::filesystem::remove(description, ec);
        std::filesystem::remove(png, ec);
    }
    return written;
}

namespace {
// Main thread only.
int writesUnderWay = 0;
std::vector<std::function<void()>>& waitingForWrites() {
    static std::vector<std::function<void()>> steps;
    return steps;
}

// `work` on the shots' writer thread, counted as under way until `done` has run.
void runCounted(std::function<int()> work, std::function<void(int)> done) {
    ++writesUnderWay;
    sharedShotQueue()->run(std::move(work), [done = std::move(done)](int written) {
        if (done) done(written);
        if (--writesUnderWay > 0) return;
        auto steps = std::move(waitingForWrites());
        waitingForWrites().clear();
        for (auto& step : steps) step();
    });
}
}  // namespace

void writeWaitingInBackground(const std::string& accountID, std::function<void(int)> done) {
    runCounted([accountID] { return writeWaiting(accountID); }, std::move(done));
}

void prepareAtLaunchInBackground(const std::optional<std::string>& accountID) {
    runCounted(
        [accountID] {
            VelraShotsStorage::shared().prepareRootFolderAtLaunch();
            return accountID ? writeWaiting(*accountID) : 0;
        },
        {});
}

void whenWaitingWritten(std::function<void()> then) {
    if (writesUnderWay == 0) {
        then();
        return;
    }
    waitingForWrites().push_back(std::move(then));
}

void finishWritingWaiting() {
    if (writesUnderWay > 0) sharedShotQueue()->waitUntilIdle();
}

}  // namespace unsavedShots

struct BackgroundShotWriter::Write {
    Completion completion;
    // Set on the worker; read on the main thread once the queue is idle or the answer arrived.
    ShotWriteOutcome result;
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
