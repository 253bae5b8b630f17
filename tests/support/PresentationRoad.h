#pragma once
// The steps of the road to a presentation in the real executable's home, by XTest: the home's
// source rows at rest, the file chooser, the Start capsule at the option page's foot and what it
// reads, and the source card's close button. Builds on AppRoad.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/AppRoad.h"

namespace velra::testing {

// Where things are in the main window (points; the test display has one pixel a point).
constexpr Box kFileRow{10, 160, 400, 60};
constexpr Box kWebsiteRow{10, 230, 400, 60};
constexpr Box kFigmaRow{10, 300, 400, 60};
// The close buttons of the cards at the page's top: the image card's top-trailing, the website
// card's bottom-trailing (its plate 215 high from 52 down).
constexpr int kCardCloseX = 385, kImageCardCloseY = 77, kWebsiteCardCloseY = 52 + 215 - 25;
constexpr int kWidthCellX = 268, kWidthCellY = 247;

// A width to type into the width cell for the 1600 × 1000 poster (its window is 5/8 as high) whose
// presentation, centred on the test screen, leaves the option page's Start capsule below it
// uncovered: that lies within 150 of the screen's foot. 1200 (1200 × 750) where the screen has room
// for it, narrower on a lower screen.
inline int posterWidthAboveTheStartCapsule() {
    return std::min(1200, (testScreenSize().height - 2 * 150) * 8 / 5);
}

// The road's steps on the option page and the presentation, shared by both sources.
class PresentationRoad {
public:
    explicit PresentationRoad(AppRoad& road) : road_(road) {}

    // The home at rest after the greeting's retirement (418 high without recents, the rows 160
    // points down).
    bool waitForHomeRows(const std::string& name, int height = 418) {
        // The window passes the resting height on its way up to the greeting's, 52 higher, and
        // holds that for seconds on a loaded machine: the home rests once the height has held at
        // `height` and the rows show at their own place, not 52 lower under the greeting.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(25);
        const auto left = [&] { return std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count(); };
        bool rested = false;
        while (!rested && left() > 0) rested = road_.waitForSettledHeight(left(), 0.6) && road_.main().height == height;
        const auto atRest = [](const Image& image) {
            return rowsShownBetween(image, kFigmaRow.y + 6, kFigmaRow.y + 30);
        };
        auto home = road_.pictureWhen(name, atRest, std::max(1.0, left()));
        return rested && home && atRest(*home);
    }

    // The website row clicked, `address` typed and Return, from a home at rest: the option page
    // grows the window to 660. Whether it did.
    bool enterWebsiteAddress(const std::string& address) {
        // A click before the home has come to rest can land while its rows still take no clicks.
        road_.waitForSettledHeight(10, 0.6);
        const auto w = road_.main();
        road_.input().moveTo(w.x + 210, w.y + kWebsiteRow.y + 30);
        road_.input().click();
        AppRoad::pause(0.4);
        road_.input().typeText(address);
        road_.input().keyChord({XK_Return});
        return road_.waitFor([&] { return road_.main().height == 660; }, 30);
    }

    // "Select from your files" (its middle `rowY` down the window), Ctrl+L, the file's path and
    // Return: the chooser closes and the option page grows the window to 660. Whether all of that
    // happened.
    bool chooseImageFile(const std::filesystem::path& file, const std::string& chooserPicture,
                         int rowY = kFileRow.y + 30) {
        if (!pickInChooser(file, chooserPicture, rowY)) {
            road_.screen("chooser-did-not-take-the-file");
            return false;
        }
        if (road_.waitFor([&] { return road_.main().height == 660; }, 20)) return true;
        road_.screen("no-option-page-after-the-chooser");
        return false;
    }
    // The chooser's part of that: whether it took the file and closed.
    bool pickInChooser(const std::filesystem::path& file, const std::string& chooserPicture,
                       int rowY = kFileRow.y + 30) {
        auto& input = road_.input();
        // As for the website row: a click before the home has come to rest can land while its rows
        // still take no clicks.
        road_.waitForSettledHeight(10, 0.6);
        const auto w = road_.main();
        input.moveTo(w.x + 210, w.y + rowY);
        input.click();
        std::optional<Geometry> chooser;
        if (!road_.waitFor([&] { return (chooser = road_.windowTitled("Choose an image")).has_value(); }, 15))
            return false;
        AppRoad::pause(1.0);
        input.moveTo(chooser->x + chooser->width / 2, chooser->y + chooser->height / 2);
        // A window manager hands the chooser the keyboard on its own time (late on a loaded
        // machine): the path is typed once the chooser has it.
        road_.waitFor([&] { return road_.takesKeys(chooser->window); }, 10);
        input.keyChord({XK_Control_L, XK_l});
        AppRoad::pause(0.4);
        input.typeText(file.string());
        AppRoad::pause(0.3);
        road_.pictureOf({chooser->x, chooser->y, chooser->width, chooser->height}, chooserPicture);
        // The chooser takes Return only once it has looked the typed path up, which a loaded
        // machine does late: Return again while it stays open.
        for (int tries = 0; tries < 4; ++tries) {
            if (!road_.windowTitled("Choose an image")) return true;
            input.keyChord({XK_Return});
            if (road_.waitFor([&] { return !road_.windowTitled("Choose an image"); }, 3)) return true;
        }
        return false;
    }

    // Scrolls the option page down to the Start capsule; its top in the window, or -1.
    int scrollToStart(const std::string& name) {
        const auto w = road_.main();
        road_.input().moveTo(w.x + 210, w.y + 400);
        road_.input().click(25, 5);
        int top = -1;
        road_.waitFor(
            [&] {
                auto page = road_.picture(name);
                top = page ? testing::whiteRunTop(*page, 30) : -1;
                return top > 0;
            },
            10);
        if (top > 0 && !startLabel_) {
            AppRoad::pause(0.6);  // the wheel's last steps
            auto page = road_.picture(name);
            top = page ? testing::whiteRunTop(*page, 30) : -1;
            startLabel_ = page;
        }
        startTop_ = top;
        return top;
    }

    // The Start capsule's top in the window, as the last scroll to it found it (-1: not found).
    int startTop() const { return startTop_; }

    void pressStartButton() {
        const auto w = road_.main();
        road_.input().moveTo(w.x + 210, w.y + startTop_ + 30);
        road_.input().click();
    }

    // The label of the Start capsule, read against the pictures of "Start playing" (taken before
    // the first start) and "Stop playing" (taken while presenting): true for "Start playing".
    // Without a picture of "Stop playing", the label must be the first one's (the two labels differ
    // by about 20 levels on average).
    std::optional<bool> readsStart(const std::string& name) {
        auto now = capsuleLabel(name);
        if (!now || !startLabel_) return std::nullopt;
        const Box box{0, 0, now->pixelWidth(), now->pixelHeight()};
        const double fromStart = testing::meanDifference(*now, *labelOf(*startLabel_), box);
        if (!stopLabel_) return fromStart < 6;
        return fromStart < testing::meanDifference(*now, *stopLabel_, box);
    }
    // Keeps what the capsule shows now as the picture of "Stop playing".
    void keepStopLabel(const std::string& name) { stopLabel_ = capsuleLabel(name); }

    // Scrolls the page back to its top and presses the card's close button.
    void closeCard(int closeY) {
        const auto w = road_.main();
        road_.input().moveTo(w.x + 210, w.y + 300);
        road_.input().click(25, 4);
        AppRoad::pause(0.8);
        road_.input().moveTo(w.x + kCardCloseX, w.y + closeY);
        road_.input().click();
    }

    // The three source rows anywhere down the window: the Figma row's black plate around its grey
    // "Find" capsule, with the website and file rows' light plates 70 and 140 points above.
    static bool rowsShown(const Image& image) { return rowsShownBetween(image, 140, image.pixelHeight()); }
    // ... with the Figma row's plate in rows [from, to).
    static bool rowsShownBetween(const Image& image, int from, int to) { return rowsAt(image, from, to) >= 0; }
    // The first row of the Figma row's "Find" capsule in rows [from, to), or -1 (the file row's
    // middle is about 120 points above it).
    static int rowsAt(const Image& image, int from = 140, int to = -1) {
        if (to < 0) to = image.pixelHeight();
        const auto at = [&](int x, int y) { return testing::brightness(image.pixelAt(x, y)); };
        for (int y = std::max(from, 140); y < to && y + 30 < image.pixelHeight(); ++y) {
            const int find = at(367, y);
            if (at(310, y) < 15 && at(405, y) < 15 && find > 90 && find < 160 && at(310, y - 70) > 50 &&
                at(310, y - 140) > 50)
                return y;
        }
        return -1;
    }

private:
    ImageRef capsuleLabel(const std::string& name) {
        const auto w = road_.main();
        auto capsule = road_.pictureOf({w.x + 10, w.y + startTop_, 400, 60}, name);
        return capsule ? labelOf(*capsule, false) : nullptr;
    }
    // The label's band of the capsule (or of a whole page picture).
    ImageRef labelOf(const Image& image, bool wholePage = true) const {
        const int top = wholePage ? startTop_ : 0, left = wholePage ? 10 : 0;
        std::vector<std::uint32_t> pixels;
        const int width = 220, height = 30;
        pixels.reserve(width * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) pixels.push_back(image.pixelAt(left + 90 + x, top + 15 + y));
        return Image::fromPixels(width, height, std::move(pixels));
    }

    AppRoad& road_;
    ImageRef startLabel_, stopLabel_;
    int startTop_ = -1;
};

}  // namespace velra::testing
