// sessions.json (and its backup) as a crash, another version or another program may have left
// them. Input: a first byte choosing which of the two files the rest becomes, "$ROOT" in it
// standing for the shots root, which holds a.png and b.png. A load never throws and writes
// nothing; what it shows and carries saves to a store that loads to the same sessions.

#include <cmath>
#include <fstream>

#include "FuzzSupport.h"
#include "core/Image.h"
#include "recents/RecentSessionsStore.h"

using namespace velra;
namespace fs = std::filesystem;

namespace {

constexpr const char* kAccount = "0B7C1C5E-7A5B-4B7E-9F59-3D2C6F1E8A10";

fs::path shotsRoot() { return fuzz::scratchFolder() / "shots"; }
fs::path storeFolder() { return fuzz::scratchFolder() / "store"; }

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool sameTime(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(a)); }

void checkSameSessions(const std::vector<RecentSessionsStore::Session>& a, const std::vector<RecentSessionsStore::Session>& b) {
    FUZZ_CHECK(a.size() == b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        FUZZ_CHECK(a[i].id == b[i].id && a[i].kind == b[i].kind && a[i].title == b[i].title);
        FUZZ_CHECK(sameTime(a[i].date, b[i].date));
        FUZZ_CHECK(a[i].sourceFileURL.has_value() == b[i].sourceFileURL.has_value());
        FUZZ_CHECK(a[i].shotsFolderURL.has_value() == b[i].shotsFolderURL.has_value());
        FUZZ_CHECK(a[i].fullScreenScreenshots.size() == b[i].fullScreenScreenshots.size());
        for (std::size_t k = 0; k < a[i].fullScreenScreenshots.size(); ++k) {
            const auto& x = a[i].fullScreenScreenshots[k];
            const auto& y = b[i].fullScreenScreenshots[k];
            // A stored "/shots/../shots/./a.png" is saved again in its plain spelling.
            FUZZ_CHECK(x.id == y.id && x.fileURL && y.fileURL && sameTime(x.capturedAt, y.capturedAt));
            FUZZ_CHECK(x.fileURL->lexically_normal() == y.fileURL->lexically_normal());
        }
    }
}

RecentSessionsStore::SaveRequest saveRequestFor(const RecentSessionsStore::Loaded& loaded) {
    RecentSessionsStore::SaveRequest request;
    for (const auto& session : loaded.sessions) request.records.push_back(RecentSessionsStore::savedRecord(session, kAccount));
    request.carried = loaded.carried;
    return request;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceLogs();
    fuzz::emptyFolder(shotsRoot());
    const ImageRef pixel = Image::filled(3, 2, 0xFF336699);
    for (const char* name : {"a.png", "b.png"}) codec::writePNG(*pixel, shotsRoot() / name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int which = data[0] % 3;  // sessions.json, the backup, or both
    std::string text(fuzz::asText(data + 1, size - 1));
    const std::string root = shotsRoot().string();
    for (std::size_t at = text.find("$ROOT"); at != std::string::npos; at = text.find("$ROOT", at + root.size()))
        text.replace(at, 5, root);

    fuzz::emptyFolder(storeFolder());
    const fs::path sessions = storeFolder() / std::string(RecentSessionsStore::sessionsFileName);
    const fs::path previous = storeFolder() / std::string(RecentSessionsStore::previousFileName);
    if (which != 1) writeFile(sessions, text);
    if (which != 0) writeFile(previous, text);

    // Decoding alone: what decodes encodes to text that decodes to the same records.
    if (auto records = RecentSessionsStore::decodeRecords(text)) {
        const std::string encoded = RecentSessionsStore::encodeRecords(*records);
        auto again = RecentSessionsStore::decodeRecords(encoded);
        FUZZ_CHECK(again && RecentSessionsStore::encodeRecords(*again) == encoded);
    }

    const RecentSessionsStore store(storeFolder(), shotsRoot());
    const auto loaded = store.load(kAccount);
    if (which != 1) FUZZ_CHECK(readFile(sessions) == text);
    if (which != 0) FUZZ_CHECK(readFile(previous) == text);
    for (const auto& session : loaded.sessions) {
        FUZZ_CHECK(!session.fullScreenScreenshots.empty());
        for (const auto& shot : session.fullScreenScreenshots) FUZZ_CHECK(shot.fileURL && shot.image);
    }

    // Records of no or another account go to the quarantine, which reads back as records.
    store.writeUnverified(loaded.unverified);
    if (!loaded.unverified.empty()) {
        auto quarantined = RecentSessionsStore::decodeRecords(readFile(storeFolder() / std::string(RecentSessionsStore::unverifiedFileName)));
        FUZZ_CHECK(quarantined && !quarantined->empty() && quarantined->size() <= loaded.unverified.size());
    }

    std::string error;
    FUZZ_CHECK(store.save(saveRequestFor(loaded), &error));
    const auto reloaded = store.load(kAccount);
    checkSameSessions(loaded.sessions, reloaded.sessions);
    FUZZ_CHECK(reloaded.carried->records.size() == loaded.carried->records.size());
    FUZZ_CHECK(reloaded.carried->screenshots.size() == loaded.carried->screenshots.size());
    return 0;
}
