// The journal of deletions inside their undo window: what it writes reads back the same (paths that
// are not UTF-8 included), no entries leave no file, and a journal that does not read is set aside.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/Files.h"
#include "recents/PendingDeletionJournal.h"
#include "support/TestEnvironment.h"

namespace velra::testing {
namespace {

namespace fs = std::filesystem;

// Takes any name with the prefix, whatever follows it. With 0 as its start, rfind looks only at
// the beginning of a name, so the prefix further in does not count. The iterator throws if the
// folder is missing, and its order is unspecified, so index the result only once its size is known
// to be one.
std::vector<fs::path> asideCopies(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("deletions.pending.corrupt-", 0) == 0) found.push_back(entry.path());
    return found;
}

TEST(PendingDeletionJournalTest, WhatIsWrittenReadsBackAndNoEntriesLeaveNoFile) {
    const fs::path folder = testHome() / "RecentSessions";
    const fs::path shot = testHome() / "Pictures" / "Séance — 1" / "Screenshot 1.png";
    fs::create_directories(shot.parent_path());
    files::writeAtomically(shot, std::string_view("png"), 0600);
    // The flag says whether the item is a folder. Both items are taken while the screenshot is on
    // disk, and the checks below must pass before either optional is dereferenced.
    const auto file = PendingDeletionEntry::itemAt(shot, false);
    const auto session = PendingDeletionEntry::itemAt(shot.parent_path(), true);
    ASSERT_TRUE(file && session);
    EXPECT_GT(file->modified, 0);
    EXPECT_EQ(session->modified, 0) << "a folder's time changes with what it holds";
    // One entry has its fourth id and the other has none, so both forms go through the file.
    const std::vector<PendingDeletionEntry> entries{
        {Uuid::generate(), "5F1C2B7A-9D3E-4C1B-8A6F-2E4D7B9C0A13", Uuid::generate(), Uuid::generate(), {*file}},
        {Uuid::generate(), "5F1C2B7A-9D3E-4C1B-8A6F-2E4D7B9C0A13", Uuid::generate(), std::nullopt, {*session}},
    };
    PendingDeletionJournal journal(folder);
    ASSERT_TRUE(journal.write(entries));
    EXPECT_EQ(journal.read(), entries);
    // The file exists from the write above, so this shows that an empty list removes it, not
    // merely that none is made.
    ASSERT_TRUE(journal.write({}));
    EXPECT_FALSE(fs::exists(folder / std::string(PendingDeletionJournal::fileName)));
    EXPECT_TRUE(journal.read().empty());

    // The same file, another now: a rewrite at the path is another item.
    files::writeAtomically(shot, std::string_view("png, again"), 0600);
    // The item in hand predates the rewrite: its size was 3 bytes and the path now holds 10.
    EXPECT_FALSE(PendingDeletionEntry::isSameItem(*file, *PendingDeletionEntry::itemAt(shot, false)));
    // The folder stays the same item although a file inside it was just replaced, which is why its
    // time is kept as 0.
    EXPECT_TRUE(PendingDeletionEntry::isSameItem(*session, *PendingDeletionEntry::itemAt(shot.parent_path(), true)));
}

TEST(PendingDeletionJournalTest, AJournalThatDoesNotReadIsSetAsideAndReadsEmpty) {
    const fs::path folder = testHome() / "RecentSessions";
    const fs::path file = folder / std::string(PendingDeletionJournal::fileName);
    // In turn: an id that does not parse, an object in place of the array, an item whose URL is
    // not a file's, brackets never closed, and one byte more than the size limit.
    const std::string cases[] = {
        "[{\"id\": \"nope\"}]",
        "{}",
        "[{\"id\":\"A0000000-0000-4000-8000-00000000000A\",\"account\":\"x\",\"session\":"
        "\"B0000000-0000-4000-8000-00000000000B\",\"items\":[{\"url\":\"https://example.com/a\",\"folder\":false,"
        "\"device\":1,\"inode\":2,\"size\":3,\"modified\":4}]}]",
        std::string(64, '['),
        std::string(PendingDeletionJournal::maximumFileSize + 1, ' '),
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        // Each case starts with an empty folder, or the count of one below would include copies
        // set aside by earlier cases.
        fs::remove_all(folder);
        fs::create_directories(folder);
        ASSERT_TRUE(files::writeAtomically(file, std::string_view(text), 0600));
        EXPECT_TRUE(PendingDeletionJournal(folder).read().empty());
        EXPECT_FALSE(fs::exists(file));
        ASSERT_EQ(asideCopies(folder).size(), 1u);
        EXPECT_EQ(files::readText(asideCopies(folder)[0]), text);
    }
}

}  // namespace
}  // namespace velra::testing
