// Revealing files goes to the file manager's D-Bus interface: a fake file manager on a private
// session bus records what it was asked to show.

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "capture/VelraShotsStorage.h"
#include "support/FakeFileManager.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace velra {

namespace fs = std::filesystem;

using velra::testing::FakeFileManager;

namespace {

std::string uri(const fs::path& p) { return FakeFileManager::uri(p.string()); }

}  // namespace

TEST(RevealInFinder, ShowsTheRootAsAFolderAndEverythingElseSelected) {
    FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.ready());
    const fs::path root = *VelraShotsStorage::shared().prepareRootFolder();
    const fs::path session = root / "Demo \u2014 3 Mar 2025, 2.05 PM";
    fs::create_directories(session);
    const fs::path shot = session / "Demo \u2013 Screenshot 1.png";
    std::ofstream(shot) << "png";
    const fs::path outside = velra::testing::testHome() / "elsewhere.png";
    std::ofstream(outside) << "png";

    revealInFinder(root);
    revealInFinder(fs::path(root.string() + "/"));
    revealInFinder(shot);
    revealInFinder(outside);
    revealInFinder(root / "Gone.png");       // nothing there: nothing happens
    revealInFinder("relative/path.png");     // not a file location
    ASSERT_TRUE(velra::testing::pumpUntil([&] { return fileManager.calls.size() >= 4; }));
    velra::testing::pumpFor(0.2);

    // Each reveal is its own asynchronous call; they may arrive in any order.
    std::multimap<std::string, std::string> shown;
    for (const auto& call : fileManager.calls) {
        ASSERT_EQ(call.uris.size(), 1u);
        shown.emplace(call.uris[0], call.method);
    }
    const std::multimap<std::string, std::string> expected = {
        {uri(root), "ShowFolders"},
        {uri(root), "ShowFolders"},
        {uri(shot), "ShowItems"},
        {uri(outside), "ShowItems"},
    };
    EXPECT_EQ(shown, expected);
}

}  // namespace velra
