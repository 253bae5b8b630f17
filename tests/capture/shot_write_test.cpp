// The shot writer's file as it lands: byte for byte the encoder's PNG (its image end written apart,
// after the journal; made by the writer or begun at the grab), listed by the journal under its name
// at its size, nothing temporary left.
// And what the launch does with a screenshot's temporary file that a process left: only one whose
// every chunk holds is named.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "capture/ShotDelivery.h"
#include "capture/VelraShotsStorage.h"
#include "capture/VelraShotsStorageJournal.h"
#include "core/Files.h"
#include "core/PngEncoder.h"
#include "support/TestEnvironment.h"

namespace velra {
namespace {

namespace fs = std::filesystem;

const std::string kAccount = "5F1C2B7A-9D3E-4C1B-8A6F-2E4D7B9C0A13";

// Grainy like a photo: several strips, and a file of some size.
ImageRef grainy(int width, int height) {
    std::mt19937 random(7);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t grain = random() % 24;
            pixels[static_cast<std::size_t>(y) * width + x] =
                0xFF000000u | ((x * 255 / width + grain) & 0xFF) << 16 | ((y * 255 / height) & 0xFF) << 8 | grain * 4;
        }
    return Image::fromPixels(width, height, std::move(pixels));
}

std::vector<std::string> hiddenWrites(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos) out.push_back(entry.path().filename());
    return out;
}

TEST(ShotWrite, TheFileIsThePngMadeWholeAndTheJournalListsItAtItsSize) {
    auto folder = VelraShotsStorage::shared().createSessionFolder("Deck", VelraShotsStorage::Clock::now(), kAccount);
    ASSERT_TRUE(folder);
    // Begun ahead: the PNG started at the grab, for this image or for another one.
    enum class Ahead { none, same, other };
    const struct {
        const char* what;
        ImageRef image;
        Ahead ahead;
    } cases[] = {
        {"a screen", grainy(1600, 900), Ahead::none},
        {"one row", grainy(700, 1), Ahead::none},
        {"a screen begun at the grab", grainy(1280, 720), Ahead::same},
        {"a screen while another was begun", grainy(1000, 600), Ahead::other},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.ahead == Ahead::same) encodeShotAhead(c.image);
        if (c.ahead == Ahead::other) encodeShotAhead(grainy(1000, 599));
        ShotWriteRequest request;
        request.image = c.image;
        request.folder = *folder;
        request.ownerAccountID = kAccount;
        request.sessionTitle = "Deck";
        request.sessionID = Uuid::generate();
        request.listing = ShotWriteRequest::Listing{"{}", Uuid::generate(), 1234.5};
        const ShotWriteOutcome outcome = writeShot(request);
        ASSERT_TRUE(outcome.file);
        EXPECT_EQ(outcome.file->filename(), "Deck \u2013 Screenshot " + std::to_string(++number) + ".png");
        EXPECT_TRUE(outcome.filedAt);

        std::vector<std::uint8_t> whole;
        ASSERT_TRUE(encodeShotPNG(*c.image, whole));
        EXPECT_TRUE(files::readAll(*outcome.file) == whole) << "the file differs from the PNG made whole";

        const auto journal = SessionJournal::read(*folder);
        ASSERT_TRUE(journal);
        const auto entry = std::find_if(journal->entries.begin(), journal->entries.end(),
                                        [&](const auto& e) { return e.id == request.listing->screenshotID; });
        ASSERT_NE(entry, journal->entries.end());
        EXPECT_EQ(entry->fileName, outcome.file->filename().string());
        EXPECT_EQ(entry->bytes, fs::file_size(*outcome.file));
        EXPECT_TRUE(hiddenWrites(*folder).empty());
    }
}

// A process id nobody has any more.
pid_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(ShotWrite, TheLaunchNamesATemporaryScreenshotOnlyWhenEveryChunkHolds) {
    auto& storage = VelraShotsStorage::shared();
    auto folder = storage.createSessionFolder("Deck", VelraShotsStorage::Clock::now(), kAccount);
    ASSERT_TRUE(folder);
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(encodeShotPNG(*grainy(400, 300), png));
    ASSERT_GT(png.size(), 4096u);
    auto damaged = png;
    damaged[damaged.size() / 2] ^= 0x5A;  // a block lost in a power cut; the tail is there
    const std::vector<std::uint8_t> withoutItsEnd(png.begin(), png.end() - 12);  // killed before the end was written
    const std::string ended = std::to_string(endedProcess());
    const struct {
        int number;
        const std::vector<std::uint8_t>& bytes;
        bool named;
    } cases[] = {{1, png, true}, {2, damaged, false}, {3, withoutItsEnd, false}};
    for (const auto& c : cases) {
        const std::string name = "Deck \u2013 Screenshot " + std::to_string(c.number) + ".png";
        std::ofstream(*folder / ("." + name + ".tmp-" + ended + "-0000000" + std::to_string(c.number)), std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
    }
    storage.recoverInterruptedWrites();
    for (const auto& c : cases) {
        const fs::path file = *folder / ("Deck \u2013 Screenshot " + std::to_string(c.number) + ".png");
        EXPECT_EQ(fs::exists(file), c.named) << file;
        if (c.named) {
            EXPECT_TRUE(files::readAll(file) == c.bytes);
        }
    }
    EXPECT_TRUE(hiddenWrites(*folder).empty());
}

}  // namespace
}  // namespace velra
