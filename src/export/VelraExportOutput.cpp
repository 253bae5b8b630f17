/*
 * Turns rendered images into PNG or JPEG files and keeps the list of exports that quitting waits
 * for. The single-file and folder roads share one path: render, encode in memory, write through an
 * atomic writer, look at the cancel flag once more, then commit. They differ in the commit: one
 * takes the given path, the other the first free numbered name. The writers know nothing of the
 * job list; they only poll a flag pointer, which can be a job's `cancelled`. Each begin() needs
 * its end(), or quitting waits out both its limits.
 */
#include "export/VelraExportOutput.h"

#include <chrono>
#include <condition_variable>

#include "capture/VelraShotsStorage.h"
#include "core/Files.h"
#include "core/Log.h"

namespace velra {

std::optional<std::vector<std::uint8_t>> encodeExportImage(const Image& image, VelraEditorExportImageFormat format) {
    // Level 6: exports are kept, so they are worth the smaller file (the encoder deflates in parallel).
    return format == VelraEditorExportImageFormat::jpeg ? codec::encodeJPEG(image, 92) : codec::encodePNG(image, 6);
}

std::string numberedExportName(const std::string& fileName, int attempt) {
    if (attempt <= 0) return fileName;
    // Only the last full stop counts: "a.b.png" with attempt 2 splits into "a.b" and ".png" and
    // gives "a.b 3.png". Without a full stop the number goes at the end.
    const auto dot = fileName.rfind('.');
    const std::string base = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : fileName.substr(dot);
    return base + " " + std::to_string(attempt + 1) + extension;
}

namespace {

// The bytes into a file without a name in `folder` (named by `commit`); false when they cannot be.
template <class Commit>
bool writeUnnamedThenCommit(const std::filesystem::path& firstPath, const std::vector<std::uint8_t>& bytes,
                            files::AtomicFileWriter& file, const std::atomic<bool>* cancelled, std::string* error,
                            Commit commit) {
    if (!file.open(firstPath, 0644, error) || !file.write(bytes, error)) return false;
    // The last look at the flag: a cancel set after this no longer stops the commit.
    if (cancelled && cancelled->load()) {
        file.cancel();
        return false;
    }
    return commit();
}

}  // namespace

VelraExportWriteResult writeExportImage(const std::filesystem::path& path, const std::function<ImageRef()>& render,
                                        VelraEditorExportImageFormat format, const std::atomic<bool>* cancelled,
                                        std::string* error) {
    auto isCancelled = [&] { return cancelled && cancelled->load(); };
    const ImageRef image = render && !isCancelled() ? render() : nullptr;
    // Asked before the image is looked at, so a null image after a cancel counts as cancelled, not
    // as prepareFailed.
    if (isCancelled()) return VelraExportWriteResult::cancelled;
    const auto bytes = image ? encodeExportImage(*image, format) : std::nullopt;
    if (!bytes) return VelraExportWriteResult::prepareFailed;
    files::AtomicFileWriter file;
    const bool ok = writeUnnamedThenCommit(path, *bytes, file, cancelled, error, [&] { return file.commit(error); });
    // A false `ok` means either a failed write or a cancel, and the flag tells them apart. A
    // cancel that comes after a successful commit still reports written, because the file is
    // there.
    if (isCancelled() && !ok) return VelraExportWriteResult::cancelled;
    return ok ? VelraExportWriteResult::written : VelraExportWriteResult::saveFailed;
}

int writeExportImages(const std::filesystem::path& folder, const std::vector<VelraExportImagesPage>& pages,
                      VelraEditorExportImageFormat format, const std::atomic<bool>* cancelled,
                      std::string* error) {
    int written = 0;
    for (const auto& page : pages) {
        if (cancelled && cancelled->load()) break;
        const ImageRef image = page.render ? page.render() : nullptr;
        const auto bytes = image ? encodeExportImage(*image, format) : std::nullopt;
        if (!bytes) break;
        // A folder whose file system refuses the name's dash (FAT) takes a plainer name.
        bool ok = false;
        // The encoded bytes are reused for each level, so a refused name costs another write but
        // no new rendering.
        for (int level = 0; level <= 2 && !ok && !(cancelled && cancelled->load()); ++level) {
            const std::string fileName = plainFileName(page.fileName, level);
            // A level that leaves the name unchanged would only repeat the try that just failed.
            if (level > 0 && fileName == plainFileName(page.fileName, level - 1)) continue;
            files::AtomicFileWriter file;
            ok = writeUnnamedThenCommit(folder / fileName, *bytes, file, cancelled, error, [&] {
                return file
                    .commitUnderFreeName(
                        [&](int attempt) { return std::optional<std::string>(numberedExportName(fileName, attempt)); },
                        error)
                    .has_value();
            });
        }
        if (!ok) break;
        ++written;
    }
    return written;
}

std::string exportFailureNotice(const std::string& notice, const std::string& error) {
    if (error.empty()) return notice;
    Logger::general().error(notice + " " + error);
    // The system's words after the path; the path itself is the one the user just chose.
    const auto colon = error.rfind(": ");
    std::string reason = colon == std::string::npos ? error : error.substr(colon + 2);
    if (reason.empty()) return notice;
    if (reason.back() != '.') reason += '.';
    return notice + " " + reason;
}

struct VelraExportJobs::State {
    // Guards `jobs`. The `cancelled` flags are atomic, so workers poll them without this lock.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<Job>> jobs;
};

VelraExportJobs::VelraExportJobs() : state_(std::make_shared<State>()) {}

VelraExportJobs& VelraExportJobs::shared() {
    static auto* jobs = new VelraExportJobs();  // never destroyed: workers may end jobs at exit
    return *jobs;
}

std::shared_ptr<VelraExportJobs::Job> VelraExportJobs::begin(std::string destination) {
    auto job = std::make_shared<Job>();
    job->destination = std::move(destination);
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(job);
    return job;
}

void VelraExportJobs::end(const std::shared_ptr<Job>& job) {
    std::lock_guard lock(state_->mutex);
    // Removes by pointer, so two exports to the same destination stay separate and a second end()
    // for a job changes nothing.
    std::erase(state_->jobs, job);
    state_->changed.notify_all();
}

std::vector<std::string> VelraExportJobs::finishOrCancel(double seconds) {
    std::unique_lock lock(state_->mutex);
    const auto wait = std::chrono::duration<double>(std::max(seconds, 0.0));
    // The wait releases the mutex, so end() can get in. The list is checked before any waiting:
    // with 0 seconds an empty list still returns at once.
    if (state_->changed.wait_for(lock, wait, [&] { return state_->jobs.empty(); })) return {};
    std::vector<std::string> stopped;
    for (const auto& job : state_->jobs) {
        job->cancelled = true;
        // Copied now, because jobs that end during the second wait leave the list.
        stopped.push_back(job->destination);
    }
    // A stopped export ends after the page it is making; the bound is only against a hung disk.
    state_->changed.wait_for(lock, std::chrono::seconds(30), [&] { return state_->jobs.empty(); });
    return stopped;
}

// The two waits add up: with the default 5 seconds, quitting can be held for about 35.
void finishExportsBeforeQuitting(double seconds) {
    for (const auto& destination : VelraExportJobs::shared().finishOrCancel(seconds))
        Logger::general().error("Velra stopped exporting to " + destination + " because it quit; no unfinished file was left.");
}

}  // namespace velra
