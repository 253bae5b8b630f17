// The recents store on disk: the stored form byte for byte, the backup and quarantine files, the
// rebuild from headers only, and entries that cannot be shown now being written back unchanged.
#include <gtest/gtest.h>

#include "recents/store_fixtures.h"

namespace velra::testing {
namespace {

namespace fs = std::filesystem;
using Session = RecentPresentationSession;
using Shot = SessionScreenshot;

// The 8 by 6 size is stated, not read from the file, so it can differ from the picture on disk.
// The id is dereferenced unchecked and must be a valid UUID.
Shot shotWithFile(const std::string& id, const fs::path& file, double capturedAt) {
    return {*Uuid::parse(id), ImageSource::file(file, 8, 6), file, capturedAt};
}

TEST_F(StoreTest, SavesKeysInFieldOrderAndRebuildsFromHeadersWithoutDecoding) {
    shot("x.png");
    shot("z.png", smallPNG(4, 3));
    Session session;
    session.id = *Uuid::parse(kSessionA);
    session.ownerAccountID = kStoreAccount;
    // Dates in memory are the stored number plus this offset, so the file should hold 700000000.5
    // again.
    session.date = RecentSessionsStore::referenceDateOffset + 700000000.5;
    session.kind = RecentSessionKind::figma;
    session.title = "Landing \"v2\"";
    session.previewImage = ImageSource::bitmap(Image::filled(12, 10, 0xFF102030));
    session.shotsFolderURL = root / "Session";
    const double t = RecentSessionsStore::referenceDateOffset + 700000001;
    // The middle screenshot is a bitmap with no file. The stored form has nothing to point to for
    // it, so three screenshots here become a count of 2 in the file.
    session.fullScreenScreenshots = {
        shotWithFile("00000000-0000-4000-8000-000000000001", root / "Session/x.png", t),
        {*Uuid::parse("00000000-0000-4000-8000-000000000002"), ImageSource::bitmap(Image::filled(2, 2, 0xFF000000)),
         std::nullopt, t + 1},
        shotWithFile("00000000-0000-4000-8000-000000000003", root / "Session/z.png", t + 2),
    };

    RecentSessionsStore::SaveRequest request;
    request.records = {RecentSessionsStore::savedRecord(session, kStoreAccount)};
    request.previews = {{session.id, session.previewImage}};
    ASSERT_TRUE(store().save(request));

    // Folders end in "/"; the root's spaces are escaped in the URLs.
    const std::string r = fileURL(root);
    // Makes sure the root really has spaces in its path; without them the comparison below would
    // not exercise the escaping.
    ASSERT_NE(r.find("My%20Velra%20Shots"), std::string::npos);
    // The whole text is compared, so key order, the escaped quotes of the title and the ".0" on
    // whole seconds are all part of the format.
    EXPECT_EQ(file("sessions.json"),
              R"([{"id":")" + kSessionA + R"(","ownerAccountID":")" + kStoreAccount +
                  R"(","date":700000000.5,"kind":"Figma","title":"Landing \"v2\"","shotsFolderURL":")" + r +
                  R"(/Session/","screenshotCount":2,"screenshots":[{"id":"00000000-0000-4000-8000-000000000001","fileURL":")" +
                  r + R"(/Session/x.png","capturedAt":700000001.0},{"id":"00000000-0000-4000-8000-000000000003","fileURL":")" +
                  r + R"(/Session/z.png","capturedAt":700000003.0}]}])");
    ImageRef preview = codec::decodeFile(folder / (kSessionA + ".png"));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->pixelWidth(), 12);

    auto loaded = store().load(kStoreAccount);
    ASSERT_EQ(loaded.sessions.size(), 1u);
    const Session& back = loaded.sessions[0];
    EXPECT_EQ(back.title, session.title);
    EXPECT_EQ(back.kind, session.kind);
    EXPECT_DOUBLE_EQ(back.date, session.date);
    EXPECT_EQ(back.shotsFolderURL, root / "Session");
    ASSERT_EQ(back.fullScreenScreenshots.size(), 2u);
    // Index 1 is the third screenshot saved, as the one without a file was left out.
    const auto& z = back.fullScreenScreenshots[1];
    EXPECT_FALSE(z.image.image()) << "no bitmap is decoded at load";
    EXPECT_EQ(z.image.file(), root / "Session/z.png");
    // The session was saved with 8 by 6 for this file, while the PNG is 4 by 3. Getting 4 here
    // shows that the size comes from the file's header and not from what the session held.
    EXPECT_EQ(z.image.pixelWidth(), 4);
    EXPECT_EQ(z.image.pixelHeight(), 3);
    EXPECT_DOUBLE_EQ(z.capturedAt, t + 2);
    EXPECT_EQ(back.previewImage.file(), folder / (kSessionA + ".png"));
    EXPECT_FALSE(back.isPreviewPlaceholder);
}

TEST_F(StoreTest, BackupAndCorruptFilesAcrossSaves) {
    const std::string good = "[" + record(kSessionA, {shot("a.png")}) + "]";
    struct Row {
        const char* name;
        std::string current;  // "sessions.json" before the save; empty: none
        std::string previous;
        std::string expectedPrevious;
        bool movedAside;
    };
    // Each save below is of an empty list, so "sessions.json" ends as "[]" in every row. What
    // differs is which text is left as the backup and whether the old file is kept under another
    // name.
    const std::vector<Row> rows = {
        {"a decodable file becomes the backup", good, "[]", good, false},
        {"a corrupt file never replaces a good backup", "[{\"id\":", good, good, true},
        {"a NUL-filled file is moved aside too", std::string(64, '\0'), good, good, true},
        {"no file keeps the backup", "", good, good, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(folder);
        if (!row.current.empty()) put("sessions.json", row.current);
        put("sessions.previous.json", row.previous);
        // Outside the first row the current file is damaged or absent, so the one session found
        // can only come from the backup. The first row is skipped because its current file would
        // give the same count.
        if (row.current != good) { EXPECT_EQ(store().load(kStoreAccount).sessions.size(), 1u) << "the backup is read"; }

        ASSERT_TRUE(store().save({}));
        EXPECT_EQ(file("sessions.json"), "[]");
        EXPECT_EQ(file("sessions.previous.json"), row.expectedPrevious);
        const std::string aside = "sessions.corrupt-20261130T005320Z.json";
        EXPECT_EQ(fs::exists(folder / aside), row.movedAside);
        if (row.movedAside) { EXPECT_EQ(file(aside), row.current) << "the bytes are kept"; }
    }
}

TEST_F(StoreTest, ADamagedBackupIsSetAsideBeforeTheNextOneReplacesIt) {
    const std::string good = "[" + record(kSessionA, {shot("a.png")}) + "]";
    put("sessions.json", good);
    // The length is needed because a string made from the literal alone would end at its first
    // NUL. The 11 bytes are 7 characters of text and four NULs, the literal's own terminator among
    // them.
    put("sessions.previous.json", std::string("[{\"id\":\0\0\0", 11));
    ASSERT_TRUE(store().save({}));
    // The good list takes the backup's place, as on an ordinary save, but only after the damaged
    // backup has moved to a name of its own.
    EXPECT_EQ(file("sessions.previous.json"), good);
    EXPECT_EQ(file("sessions.previous.corrupt-20261130T005320Z.json"), std::string("[{\"id\":\0\0\0", 11));
}

TEST_F(StoreTest, KeepsTheLastThreeCorruptFiles) {
    for (int i = 0; i < 5; ++i) {
        // Every save leaves a readable "[]", so the damaged text has to be put back for each
        // round.
        put("sessions.json", "corrupt " + std::to_string(i));
        // The minute gives each file set aside a different time in its name; with the same time
        // the five would compete for one name.
        now += 60;
        ASSERT_TRUE(store().save({}));
    }
    std::vector<std::string> aside;
    for (const auto& name : folderNames())
        if (name.find(".corrupt-") != std::string::npos) aside.push_back(file(name));
    // Rounds 0 and 1 are the ones dropped. The comparison is ordered, so it also needs
    // folderNames() to give the older names first.
    EXPECT_EQ(aside, (std::vector<std::string>{"corrupt 2", "corrupt 3", "corrupt 4"}));
}

TEST_F(StoreTest, RecordsOfNoOrAnotherAccountAreQuarantinedOnce) {
    const std::string mine = record(kSessionA, {shot("a.png")});
    const std::string ownerless = record(kSessionB, {shot("b.png")}, "Image", "");
    const std::string others = record(kSessionC, {shot("c.png")}, "URL", kOtherAccount);
    put("sessions.json", "[" + mine + "," + ownerless + "," + others + "]");
    // Nothing saves the list between the rounds, so the second load hands over the same two
    // records again. Writing them a second time must not add them twice.
    for (int i = 0; i < 2; ++i) {
        auto loaded = store().load(kStoreAccount);
        ASSERT_EQ(loaded.sessions.size(), 1u);
        store().writeUnverified(loaded.unverified);
    }
    EXPECT_EQ(file("sessions.unverified.json"), compactJSON("[" + ownerless + "," + others + "]"));

    // Another account's load sees its own record and quarantines the rest.
    EXPECT_EQ(store().load(kOtherAccount).sessions.size(), 1u);
}

TEST_F(StoreTest, ACorruptQuarantineFileIsMovedAsideBeforeItIsReplaced) {
    put("sessions.unverified.json", std::string(32, '\0'));
    const std::string ownerless = record(kSessionB, {shot("b.png")}, "Image", "");
    put("sessions.json", "[" + ownerless + "]");
    // The load supplies the ownerless record and the write meets the unreadable quarantine file,
    // which has to be moved before the new one takes its name.
    store().writeUnverified(store().load(kStoreAccount).unverified);
    EXPECT_EQ(file("sessions.unverified.json"), compactJSON("[" + ownerless + "]"));
    EXPECT_EQ(file("sessions.unverified.corrupt-20261130T005320Z.json"), std::string(32, '\0'));
}

TEST_F(StoreTest, WhatCannotBeShownNowIsWrittenBackAsItWas) {
    const std::string shown = shot("a.png");
    const std::string gone = fileURL(root / "Session/gone.png");
    const std::string outside = fileURL(testHome() / "elsewhere.png");
    // This file exists, so its screenshot is held back for where it lies and not for being
    // missing.
    writeBytes(testHome() / "elsewhere.png", smallPNG());
    const std::string newerKind = record(kSessionB, {shot("b.png")}, "Storyboard", kStoreAccount, "Later", 700000100);
    const std::string allGone = record(kSessionC, {gone}, "Image", kStoreAccount, "Purged", 600000000);
    // The three screenshots are one that can be shown, one whose file is gone and one outside the
    // root. The expected text below keeps the ids ending in 1 and 3, and the gone one, ending in
    // 2, is dropped.
    const std::string partly = record(kSessionA, {shown, gone, outside});
    put("sessions.json", "[" + newerKind + "," + partly + "," + allGone + "]");

    auto loaded = store().load(kStoreAccount);
    ASSERT_EQ(loaded.sessions.size(), 1u);
    ASSERT_EQ(loaded.sessions[0].fullScreenScreenshots.size(), 1u);
    EXPECT_TRUE(logged("Storyboard", "not known"));
    EXPECT_TRUE(logged("elsewhere.png", "outside the shots folder"));

    RecentSessionsStore::SaveRequest request;
    // This record is made from the loaded session and so knows only the one screenshot that could
    // be shown. The rest has to come from what the load carried.
    request.records = {RecentSessionsStore::savedRecord(loaded.sessions[0], kStoreAccount)};
    // Without the carried part, the save would lose the record of unknown kind and the outside
    // screenshot, as neither is in the records above.
    request.carried = loaded.carried;
    ASSERT_TRUE(store().save(request));
    // The newer record keeps its place and bytes; the outside screenshot stays with its session;
    // the files gone from a readable root drop out.
    const std::string expectedPartly =
        R"({"id":")" + kSessionA + R"(","ownerAccountID":")" + kStoreAccount +
        R"(","date":700000000.0,"kind":"Image","title":"Deck","screenshotCount":2,"screenshots":[{"id":"A0000000-0000-4000-8000-000000000001","fileURL":")" +
        shown + R"(","capturedAt":700000001.0},{"id":"A0000000-0000-4000-8000-000000000003","fileURL":")" + outside +
        R"(","capturedAt":700000003.0}]})";
    // The record whose only file is gone is absent, while the unknown kind still comes first, as
    // it did in the stored list.
    EXPECT_EQ(file("sessions.json"), "[" + compactJSON(newerKind) + "," + expectedPartly + "]");
}

TEST_F(StoreTest, AMissingShotsRootKeepsEverySession) {
    const std::string stored = "[" + record(kSessionA, {shot("a.png")}) + "]";
    put("sessions.json", stored);
    // With the root itself away, a missing file says nothing about whether it was deleted. The
    // previous test drops such entries because there the root can be read.
    fs::rename(root, testHome() / "Pictures/unmounted");
    auto loaded = store().load(kStoreAccount);
    EXPECT_TRUE(loaded.sessions.empty());
    // The request has no records of its own; the stored session survives only through the carried
    // part.
    ASSERT_TRUE(store().save({{}, loaded.carried, {}}));
    EXPECT_EQ(file("sessions.json"), compactJSON(stored));
}

TEST_F(StoreTest, PreviewFallsBackToTheFirstLoadableScreenshotAndIsWrittenOnce) {
    // The first screenshot's file was never made, so the second is the first that loads and
    // becomes index 0 of the loaded session.
    put("sessions.json", "[" + record(kSessionA, {fileURL(root / "Session/gone.png"), shot("b.png", smallPNG(5, 4))}) + "]");
    auto loaded = store().load(kStoreAccount);
    ASSERT_EQ(loaded.sessions.size(), 1u);
    Session session = loaded.sessions[0];
    EXPECT_EQ(session.previewImage, session.fullScreenScreenshots[0].image) << "one picture, one decode";

    RecentSessionsStore::SaveRequest request{{RecentSessionsStore::savedRecord(session, kStoreAccount)},
                                             loaded.carried,
                                             {{session.id, session.previewImage}}};
    ASSERT_TRUE(store().save(request));
    // The preview holds the very bytes of the screenshot's file, not a new encoding of the
    // picture.
    EXPECT_EQ(file(kSessionA + ".png"), readText(root / "Session/b.png"));

    // An existing preview is never replaced.
    request.previews = {{session.id, ImageSource::bitmap(Image::filled(3, 3, 0xFFFFFFFF))}};
    ASSERT_TRUE(store().save(request));
    EXPECT_EQ(file(kSessionA + ".png"), readText(root / "Session/b.png"));
}

TEST_F(StoreTest, DecodingIsAllOrNothingAsTheFormatWas) {
    struct Row {
        const char* name;
        std::string text;
        bool decodes;
    };
    // The time is written as an integer, which must be accepted even though saves write a decimal.
    const std::string shotJSON = R"({"id":"00000000-0000-4000-8000-000000000001","fileURL":"file:///a.png","capturedAt":1})";
    // A count of 1.0 is accepted and 1.5 is not: the number may be written as a decimal but must
    // be whole. A missing owner reads the same as a null one, while a missing count fails the
    // text.
    const std::vector<Row> rows = {
        {"empty array", "[]", true},
        {"optional keys absent or null",
         R"([{"id":")" + kSessionA + R"(","ownerAccountID":null,"date":1,"kind":"Image","title":"","screenshotCount":1.0,"screenshots":[)" +
             shotJSON + "]}]",
         true},
        {"unknown keys ignored",
         R"([{"id":")" + kSessionA + R"(","extra":[1,2],"date":1,"kind":"Image","title":"","screenshotCount":0,"screenshots":[]}])",
         true},
        {"no screenshotCount",
         R"([{"id":")" + kSessionA + R"(","date":1,"kind":"Image","title":"","screenshots":[]}])", false},
        {"an id that is not a UUID",
         R"([{"id":"A","date":1,"kind":"Image","title":"","screenshotCount":0,"screenshots":[]}])", false},
        {"a fractional count",
         R"([{"id":")" + kSessionA + R"(","date":1,"kind":"Image","title":"","screenshotCount":1.5,"screenshots":[]}])",
         false},
        {"an object", "{}", false},
        {"nested deeper than the format", std::string(20, '[') + std::string(20, ']'), false},
    };
    for (const auto& row : rows) {
        std::string error;
        // An empty array still yields a value, a list with no records, which is different from the
        // missing value of a text that fails to decode.
        EXPECT_EQ(RecentSessionsStore::decodeRecords(row.text, &error).has_value(), row.decodes) << row.name << ": " << error;
    }
}

}  // namespace
}  // namespace velra::testing
