// The decisions of the presentation views that need no display: key mapping, the tutorial card's
// content change, the grab bar and the loading mark's geometry.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <cmath>

#include "core/Scheduler.h"
#include "presentation/PresentationInnerDragHotspot.h"
#include "presentation/PresentationKeyEquivalents.h"
#include "presentation/PresentationLoadingMark.h"
#include "presentation/PresentationSessionController.h"
#include "presentation/PresentationTutorialCard.h"
#include "presentation/PresentationTutorialCardModel.h"
#include "presentation/PresentationTutorialPageIndicator.h"
#include "ui/ViewAnimation.h"

namespace velra {
namespace {

// The base symbol decides the Q cases: Shift gives Q and a Cyrillic layout gives another letter,
// yet both rows keep q as base and expect stop. An empty result means the key is not claimed,
// which is what each row without Control expects.
TEST(PresentationKeyEquivalents, MapsControlQAndControlArrowsOnly) {
    using Action = PresentationKeyEquivalent::Action;
    using A = PresentationArrowKey;
    struct Case {
        unsigned keyval, baseKeyval;
        bool control;
        std::optional<PresentationKeyEquivalent> expected;
    };
    const Case cases[] = {
        {GDK_KEY_q, GDK_KEY_q, true, PresentationKeyEquivalent{Action::stop}},
        {GDK_KEY_Q, GDK_KEY_q, true, PresentationKeyEquivalent{Action::stop}},  // Shift+Ctrl+Q
        {GDK_KEY_Cyrillic_shorti, GDK_KEY_q, true, PresentationKeyEquivalent{Action::stop}},  // another layout
        {GDK_KEY_q, GDK_KEY_q, false, std::nullopt},  // plain q goes to the page
        {GDK_KEY_w, GDK_KEY_w, true, std::nullopt},
        {GDK_KEY_Left, GDK_KEY_Left, true, PresentationKeyEquivalent{Action::nudge, A::left}},
        {GDK_KEY_Right, GDK_KEY_Right, true, PresentationKeyEquivalent{Action::nudge, A::right}},
        {GDK_KEY_Down, GDK_KEY_Down, true, PresentationKeyEquivalent{Action::nudge, A::down}},
        {GDK_KEY_Up, GDK_KEY_Up, true, PresentationKeyEquivalent{Action::nudge, A::up}},
        {GDK_KEY_KP_Up, GDK_KEY_KP_Up, true, PresentationKeyEquivalent{Action::nudge, A::up}},
        {GDK_KEY_Left, GDK_KEY_Left, false, std::nullopt},  // plain arrows scroll the content
        {GDK_KEY_Up, GDK_KEY_Up, false, std::nullopt},
    };
    // The codes print in hex so that a failing row can be matched with the constants in
    // gdkkeysyms.h.
    for (const auto& c : cases)
        EXPECT_EQ(presentationKeyEquivalent(c.keyval, c.baseKeyval, c.control), c.expected)
            << std::hex << c.keyval << " control " << c.control;
}

TEST(PresentationNudge, MovesTwelvePointsPerArrow) {
    // y grows downwards, so up takes 12 from y (200 to 188) and down adds 12 (212), while the
    // other coordinate stays as it was.
    const Point o{100, 200};
    EXPECT_EQ(PresentationSessionController::nudgedOrigin(o, PresentationArrowKey::left), (Point{88, 200}));
    EXPECT_EQ(PresentationSessionController::nudgedOrigin(o, PresentationArrowKey::right), (Point{112, 200}));
    EXPECT_EQ(PresentationSessionController::nudgedOrigin(o, PresentationArrowKey::up), (Point{100, 188}));
    EXPECT_EQ(PresentationSessionController::nudgedOrigin(o, PresentationArrowKey::down), (Point{100, 212}));
}

class TutorialCardModelTest : public ::testing::Test {
protected:
    // Declared before the scope that refers to it: members are destroyed in reverse order, so the
    // scope ends while the scheduler still exists. Time moves only as far as a test advances it,
    // which makes the exact delays below testable.
    VirtualScheduler scheduler;
    ScopedMainScheduler scope{scheduler};
};

TEST_F(TutorialCardModelTest, NewStepFadesTheOldTextsOutThenSwapsThem) {
    PresentationTutorialCardModel model(PresentationTutorialStep::capture);
    // Each entry pairs the published visibility with the duration of the animation in force at
    // that moment, or 0 without one. The animation has to be read inside the observer, because it
    // belongs to the change being published.
    std::vector<std::pair<bool, double>> visibility;
    model.changingContentVisible.observe([&](const bool& v) {
        visibility.emplace_back(v, currentViewAnimation() ? currentViewAnimation()->duration : 0);
    });
    model.setStep(PresentationTutorialStep::close);
    // The logical step changes at once, while renderedStep, the one whose texts are drawn, lags
    // behind until the fade-out is over.
    EXPECT_EQ(model.step(), PresentationTutorialStep::close);
    scheduler.runDue();
    EXPECT_EQ(visibility, (std::vector<std::pair<bool, double>>{{false, 0.18}}));
    // The two advances bracket the swap: at 0.184 s the old texts must still be there, and at
    // 0.185 s, 5 ms after the 0.18 s fade-out ends, the new ones are in and fade back over 0.2 s.
    scheduler.advance(0.184);
    EXPECT_EQ(model.renderedStep.get(), PresentationTutorialStep::capture);
    scheduler.advance(0.001);
    EXPECT_EQ(model.renderedStep.get(), PresentationTutorialStep::close);
    EXPECT_EQ(visibility, (std::vector<std::pair<bool, double>>{{false, 0.18}, {true, 0.2}}));
}

TEST_F(TutorialCardModelTest, LeavingDuringTheChangeStopsIt) {
    PresentationTutorialCardModel model(PresentationTutorialStep::capture);
    model.setStep(PresentationTutorialStep::close);
    // 0.1 s falls inside the 0.185 s wait, so the swap is still pending when the card leaves. The
    // further second runs well past its due time and would expose a swap that had not been
    // cancelled.
    scheduler.advance(0.1);
    model.disappear();
    scheduler.advance(1);
    EXPECT_EQ(model.renderedStep.get(), PresentationTutorialStep::capture);
    // The fade-out had already begun, and with the change stopped nothing turns the content
    // visible again.
    EXPECT_FALSE(model.changingContentVisible.get());
}

TEST_F(TutorialCardModelTest, SameStepChangesNothing) {
    PresentationTutorialCardModel model(PresentationTutorialStep::close);
    int publications = 0;
    model.changingContentVisible.observe([&](const bool&) { ++publications; });
    model.setStep(PresentationTutorialStep::close);
    scheduler.advance(1);
    // Zero also requires that observing does not itself report the current value.
    EXPECT_EQ(publications, 0);
}

TEST(PresentationTutorialCard, TextsPerStep) {
    const auto capture = PresentationTutorialCard::contentFor(PresentationTutorialStep::capture);
    EXPECT_EQ(capture.iconAsset, "presentation-capture-help-icon");
    EXPECT_EQ(capture.fallbackSymbol, "viewfinder.circle");
    EXPECT_EQ(capture.instruction, "Use Shift+Super+3 to capture the full screen.");
    EXPECT_EQ(capture.note, "Other screenshot types are stored in the session folder but stay out of the Velra viewer.");
    const auto close = PresentationTutorialCard::contentFor(PresentationTutorialStep::close);
    EXPECT_EQ(close.iconAsset, "presentation-close-help-icon");
    EXPECT_EQ(close.fallbackSymbol, "rectangle.on.rectangle.angled");
    EXPECT_EQ(close.instruction, "Use the OS shortcut (Ctrl+Q) to close the current window. Or go to Velra to stop playing.");
    EXPECT_TRUE(close.note.empty());
}

TEST(PresentationGrabBar, ShowsOnHoverDragOrMoveStepAndBobsOnlyInTheMoveStep) {
    using H = PresentationInnerDragHotspot;
    struct Case {
        bool near, dragging, moveStep, slit;
        H::GrabBar expected;
    };
    // Near, dragging or the move step is each enough to show the bar, turning {0, 0.82, 0} into
    // {1, 1, 0}. The slit flag adds the 6 only together with the move step.
    const Case cases[] = {
        {false, false, false, false, {0, 0.82, 0}},
        {true, false, false, false, {1, 1, 0}},
        {false, true, false, false, {1, 1, 0}},
        {false, false, true, false, {1, 1, 0}},
        {false, false, true, true, {1, 1, 6}},
        {true, false, false, true, {1, 1, 0}},  // motion left over from the move step does not show
    };
    // A failure prints the four flags as digits: 0011 is the move step with slit set.
    for (const auto& c : cases)
        EXPECT_EQ(H::grabBarAppearance(c.near, c.dragging, c.moveStep, c.slit), c.expected)
            << c.near << c.dragging << c.moveStep << c.slit;
}

TEST(PresentationLoadingMark, TurnsOnceEveryFiveSecondsAndRevealsByProgress) {
    EXPECT_DOUBLE_EQ(PresentationLoadingMark::angleAt(0), 0);
    // A turn in five seconds is 72 degrees a second, so 1.25 s gives 90, and 5 s wraps to 0 rather
    // than reaching 360.
    EXPECT_DOUBLE_EQ(PresentationLoadingMark::angleAt(1.25), 90);
    EXPECT_DOUBLE_EQ(PresentationLoadingMark::angleAt(5), 0);
    // A large clock reading must lose its whole turns without losing the angle: 3.75 s remain
    // after the multiples of five, and 3.75 times 72 is 270.
    EXPECT_NEAR(PresentationLoadingMark::angleAt(700000003.75), 270, 1e-6);
    EXPECT_EQ(PresentationLoadingMark::revealedWidth(72, 0), 0);
    EXPECT_EQ(PresentationLoadingMark::revealedWidth(72, 0.5), 36);
    EXPECT_EQ(PresentationLoadingMark::revealedWidth(72, 1), 72);
    // Progress outside 0 to 1 is clamped, so the revealed part is never wider than the mark or
    // negative.
    EXPECT_EQ(PresentationLoadingMark::revealedWidth(72, 1.7), 72);
    EXPECT_EQ(PresentationLoadingMark::revealedWidth(72, -0.2), 0);
}

// Cheap frames keep the usual rate; a dear one (a window repainted whole in software) is followed by
// a pause eight times its cost, so the mark never takes more than a ninth of a processor, down to 5 a
// second.
TEST(PresentationLoadingMark, PausesLongerAfterDearFrames) {
    // The pause after a 1 ms frame serves as the expected value for the other cheap frames below.
    // It is a few milliseconds shorter than the frame interval.
    const double usual = PresentationLoadingMark::pauseAfterFrame(0.001);
    EXPECT_NEAR(usual, 1.0 / PresentationLoadingMark::kFramesPerSecond - 0.005, 0.002);
    struct Case {
        double cost, pause;
    } cases[] = {{-1, usual}, {0, usual}, {std::nan(""), usual}, {0.003, usual}, {0.005, 0.04}, {0.02, 0.16},
                 {0.05, 0.2}, {2.0, 0.2}};
    for (const auto& c : cases) EXPECT_NEAR(PresentationLoadingMark::pauseAfterFrame(c.cost), c.pause, 1e-9) << c.cost;
}

TEST(PresentationPageIndicator, ActiveDotIsBrightAndLarger) {
    // The arguments 1 and 0 stand for the active and inactive state, not for the position of a
    // dot.
    const auto active = PresentationTutorialPageIndicator::dotAppearance(1);
    const auto inactive = PresentationTutorialPageIndicator::dotAppearance(0);
    EXPECT_DOUBLE_EQ(active.opacity, 0.9);
    EXPECT_DOUBLE_EQ(active.scale, 1.12);
    EXPECT_DOUBLE_EQ(inactive.opacity, 0.18);
    EXPECT_DOUBLE_EQ(inactive.scale, 1);
}

}  // namespace
}  // namespace velra
