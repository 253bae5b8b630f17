// Whether the screen shows a window's new frame, from the window's contents before and after the
// change and the screen's pixels where the window lies.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/X11ShownFrame.h"

namespace velra {
namespace {

using x11::Pixels;
using x11::ShownFrame;

constexpr std::uint32_t kPlain = 0xFF7090A0;   // the content
constexpr std::uint32_t kDimmed = 0xFF4C626D;  // the content under the dimming
constexpr std::uint32_t kCard = 0xFF3C3C3C;
constexpr std::uint32_t kOther = 0xFFE0E0E0;  // another window's

// A 4 x 1 strip from a row of pixels.
Pixels strip(std::vector<std::uint32_t> row) { return Pixels{int(row.size()), 1, std::move(row)}; }

TEST(ShownFrame, TellsTheNewFrameFromTheOldOneWhereverTheWindowShows) {
    struct Case {
        std::string name;
        std::vector<std::uint32_t> before, after, screen;
        ShownFrame expected;
    };
    const std::vector<Case> cases = {
        {"the screen shows the new frame", {kDimmed, kDimmed, kCard, kDimmed}, {kPlain, kPlain, kPlain, kPlain},
         {kPlain, kPlain, kPlain, kPlain}, ShownFrame::shown},
        {"the screen still shows the old one", {kDimmed, kDimmed, kCard, kDimmed}, {kPlain, kPlain, kPlain, kPlain},
         {kDimmed, kDimmed, kCard, kDimmed}, ShownFrame::notYet},
        {"the old card lingers where the rest is new", {kDimmed, kDimmed, kCard, kDimmed},
         {kPlain, kPlain, kPlain, kPlain}, {kPlain, kPlain, kCard, kPlain}, ShownFrame::notYet},
        {"another window covers part of it", {kDimmed, kDimmed, kCard, kDimmed}, {kPlain, kPlain, kPlain, kPlain},
         {kOther, kOther, kPlain, kPlain}, ShownFrame::shown},
        {"another window covers all of it", {kDimmed, kDimmed, kCard, kDimmed}, {kPlain, kPlain, kPlain, kPlain},
         {kOther, kOther, kOther, kOther}, ShownFrame::notYet},
        // Black content: the dimming changes nothing but the card still must go.
        {"dark content with the card on the screen", {0xFF000000, 0xFF000000, kCard, 0xFF000000},
         {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000}, {0xFF000000, 0xFF000000, kCard, 0xFF000000},
         ShownFrame::notYet},
        {"nothing changed and the screen shows it", {kPlain, kPlain, kPlain, kPlain}, {kPlain, kPlain, kPlain, kPlain},
         {kPlain, kPlain, kPlain, kPlain}, ShownFrame::shown},
        {"nothing changed, yet the screen shows something older", {kPlain, kPlain, kPlain, kPlain},
         {kPlain, kPlain, kPlain, kPlain}, {kDimmed, kDimmed, kCard, kDimmed}, ShownFrame::notYet},
        // Translucent pixels (the shadow, rounded corners) are blended with what lies beneath.
        {"translucent pixels tell nothing", {0x80000000, kDimmed, kDimmed, 0x80000000},
         {0x40000000, kPlain, kPlain, 0x40000000}, {0xFF202020, kPlain, kPlain, 0xFF202020}, ShownFrame::shown},
        {"a compositor that filters a little", {kDimmed, kDimmed, kCard, kDimmed}, {kPlain, kPlain, kPlain, kPlain},
         {kPlain + 0x030202, kPlain, kPlain - 0x020001, kPlain}, ShownFrame::shown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(x11::compareShownFrame(strip(c.before), strip(c.after), strip(c.screen)), c.expected) << c.name;
}

TEST(ShownFrame, WithoutTheOldContentsTheScreenMustShowTheNewOnes) {
    const Pixels unknown;
    EXPECT_EQ(x11::compareShownFrame(unknown, strip({kPlain, kPlain}), strip({kPlain, kOther})), ShownFrame::shown);
    EXPECT_EQ(x11::compareShownFrame(unknown, strip({kPlain, kPlain}), strip({kDimmed, kCard})), ShownFrame::notYet);
    // A screen read of another size answers nothing.
    EXPECT_EQ(x11::compareShownFrame(unknown, strip({kPlain, kPlain}), strip({kPlain})), ShownFrame::notYet);
}

}  // namespace
}  // namespace velra
