#pragma once
// A recent session as the home stores it, made before a launch: screenshots of a checkerboard
// filed in a session folder by the capture storage, and the account's recents store listing them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "capture/VelraShotsStorage.h"
#include "core/Files.h"
#include "core/Image.h"
#include "home/FreeHomeView.h"
#include "recents/RecentSessionsStore.h"

namespace velra::testing {

// Squares of 48 pixels, dark grey and `light`.
inline ImageRef viewerRoadBoard(std::uint32_t light, int w = 1440, int h = 900) {
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[std::size_t(y) * w + x] = ((x / 48 + y / 48) % 2) ? light : 0xFF202020;
    return Image::fromPixels(w, h, std::move(px));
}

struct StoredSession {
    Uuid id;
    std::filesystem::path folder;
};

// `screenshots` PNGs of `width` × `height` (at most three tints) of one session of `account`. Call
// inside a test: failures are the test's.
inline StoredSession storeRecentSession(const std::string& account, const std::string& title, int screenshots,
                                        RecentSessionKind kind = RecentSessionKind::url,
                                        int width = 1440, int height = 900) {
    StoredSession stored;
    auto& storage = VelraShotsStorage::shared();
    EXPECT_TRUE(storage.prepareRootFolder());
    const auto folder = storage.createSessionFolder(title, VelraShotsStorage::Clock::now());
    EXPECT_TRUE(folder);
    if (!folder) return stored;
    RecentPresentationSession session;
    session.id = Uuid::generate();
    session.ownerAccountID = account;
    session.date = double(g_get_real_time()) / 1e6;
    session.kind = kind;
    session.title = title;
    session.shotsFolderURL = *folder;
    session.previewImage = ImageSource::bitmap(viewerRoadBoard(0xFFE0E0E0));
    const std::uint32_t lights[] = {0xFFE0E0E0, 0xFFD0E0F0, 0xFFF0E0D0};
    for (int k = 0; k < screenshots; ++k) {
        const auto file = storage.nextScreenshotURL(*folder, session.title, "png");
        EXPECT_TRUE(file);
        if (!file) return stored;
        EXPECT_TRUE(codec::writePNG(*viewerRoadBoard(lights[k % 3], width, height), *file));
        session.fullScreenScreenshots.push_back(
            {Uuid::generate(), ImageSource::file(*file, width, height), *file, session.date + k});
    }
    RecentSessionsStore store(files::appDataDir() / "Accounts" / account / "RecentSessions", storage.rootFolderURL());
    RecentSessionsStore::SaveRequest request;
    request.records.push_back(RecentSessionsStore::savedRecord(session, account));
    request.previews.push_back({session.id, session.previewImage});
    EXPECT_TRUE(store.save(request));
    stored.id = session.id;
    stored.folder = *folder;
    return stored;
}

}  // namespace velra::testing
