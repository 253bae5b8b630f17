// The onboarding views' decisions without a display: where each caption sits and how opaque it
// is, when the name can be given and that it is given once, and what the sign-in buttons show.
#include <gtest/gtest.h>

#include "account/NameEntryField.h"
#include "account/SignUpButtons.h"
#include "account/SpeechCaption.h"
#include "core/Scheduler.h"
#include "ui/WindowSizeManager.h"

namespace velra {
namespace {

using Caption = OnboardingSequence::Caption;
const SpeechCaption::Metrics kRootMetrics{};  // 56, none, 0, 16, 140: what the root view passes

// The spoken caption sits at the focal line, 56. A row is 40 high and captions are 16 apart, so a
// caption of one row moves the next by 56 and the three-row caption 2 moves it by 136: with
// caption 2 spoken, caption 3 sits at 56 + 120 + 16 = 192.
TEST(SpeechCaptionGeometry, CaptionsStackAroundTheSpokenOne) {
    const auto captions = OnboardingSequence::onboardingCaptions();
    struct Case {
        int top;
        bool complete;
        std::vector<double> offsets, opacities;
    } cases[] = {
        // Before the first caption: all transparent, the first waiting 56 + 16 + 40 below the top.
        {-1, false, {112, 168, 224, 360, 416}, {0, 0, 0, 0, 0}},
        // The last onboarding caption spoken: earlier ones stack upwards (caption 2 has three rows).
        {4, false, {-248, -192, -136, 0, 56}, {0, 0, 0.06, 0.28, 1}},
        {2, false, {-56, 0, 56, 192, 248}, {0.06, 0.28, 1, 0, 0}},
        // Once onboarding is complete the previous caption dims further and the one before goes.
        {4, true, {-248, -192, -136, 0, 56}, {0, 0, 0, 0.16, 1}},
    };
    for (const auto& c : cases) {
        for (int a = 0; a < 5; ++a) {
            EXPECT_DOUBLE_EQ(SpeechCaption::offsetY(a, c.top, captions, kRootMetrics), c.offsets[a]) << c.top << " " << a;
            // Opacity depends on the distance behind the spoken caption: 1 at it, 0.28 one behind
            // and 0.06 two behind, or 0.16 and 0 once complete. Captions still to come are at 0.
            EXPECT_DOUBLE_EQ(SpeechCaption::opacity(a, c.top, c.complete), c.opacities[a]) << c.top << " " << a;
        }
    }
    // Each metric gets a different value, so one left out or used for another would change the
    // sum: 20, 4, three rows of 40 and 10 put caption 3 at 154.
    SpeechCaption::Metrics moved = kRootMetrics;
    moved.containerOffsetY = 10;
    moved.focalY = 20;
    moved.sentenceSpacing = 4;
    EXPECT_DOUBLE_EQ(SpeechCaption::offsetY(3, 2, captions, moved), 20 + 4 + 120 + 10);
}

// While onboarding runs, the range spans all the captions. After it, the range goes from two
// before the spoken caption to one after, cut to valid indices: caption 5 of 7 gives 3 to 6 and
// caption 6 gives 4 to 6. With nothing spoken, -1 counts as 0, hence 0 to 1.
TEST(SpeechCaptionGeometry, OnlyNeighboursOfTheSpokenCaptionShowOnceOnboardingIsComplete) {
    struct Case {
        int top, count;
        bool complete;
        int first, last;
    } cases[] = {
        {-1, 5, false, 0, 4}, {4, 5, false, 0, 4},  {1, 7, true, 0, 2},
        {5, 7, true, 3, 6},   {6, 7, true, 4, 6},   {-1, 5, true, 0, 1},
        {0, 1, true, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpeechCaption::shownRange(c.top, c.count, c.complete), std::make_pair(c.first, c.last))
            << c.top << " of " << c.count;
}

TEST(SpeechCaptionGeometry, RowsBecomeLinesOfWords) {
    // A newline separates rows and a space separates the words within one.
    EXPECT_EQ(SpeechCaption::text(OnboardingSequence::onboardingCaptions()[2]),
              "Your work,\nmade to look\nlike the real thing.");
    EXPECT_EQ(SpeechCaption::text(Caption{{{"Welcome,", "Mia."}}}), "Welcome, Mia.");
}

class OnboardingViewModelTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: the clock outlives the scope that
    // uses it, and the sequence goes before the sizer it points to.
    VirtualScheduler clock;
    ScopedMainScheduler scoped{clock};
    VelraWindowMotionCoordinator motion;
    VelraCursorCoordinator cursors;
    WindowSizeManager sizer{motion, cursors};
    OnboardingSequence sequence{&sizer};
};

// White space around a name is no obstacle: one other character anywhere makes it acceptable.
TEST_F(OnboardingViewModelTest, ANameNeedsSomethingBesidesWhiteSpace) {
    struct Case {
        const char* name;
        bool submittable;
    } cases[] = {
        {"", false},      {"   ", false},  {"\t ", false},  {"\n", false},
        {" \n\t ", false}, {"Mia", true},  {"  Mia ", true}, {"\nMia", true},
    };
    for (const auto& c : cases) EXPECT_EQ(NameEntryFieldModel::canSubmit(c.name), c.submittable) << c.name;
}

TEST_F(OnboardingViewModelTest, NameFollowsTheSequenceAndIsGivenOnceAsTyped) {
    NameEntryFieldModel model(sequence);
    EXPECT_TRUE(model.name.get().empty());
    // The model's own name follows the sequence's without a call on the model.
    sequence.userName = "Mia Wong";
    EXPECT_EQ(model.name.get(), "Mia Wong");

    model.name = "   ";
    model.isFocused = true;
    model.submit();  // nothing to give
    EXPECT_FALSE(sequence.finishStarted);
    EXPECT_TRUE(model.isFocused.get());

    model.name = "  Ada  Lovelace ";
    model.submit();
    model.submit();  // Return, then Continue
    EXPECT_TRUE(sequence.finishStarted);
    EXPECT_FALSE(model.isFocused.get());
    // The stored name keeps its outer and double spaces; only the welcome below is cut to the
    // first word.
    EXPECT_EQ(sequence.userName.get(), "  Ada  Lovelace ");
    // The sequence's timed steps run on the virtual clock, so the test has to move it; 0.4 seconds
    // is enough for the welcome to join the five onboarding captions.
    clock.runDue();
    clock.advance(0.4);
    ASSERT_EQ(sequence.captions.get().size(), 6u);  // one welcome: the second submission started nothing
    EXPECT_EQ(sequence.captions.get().back(), (Caption{{{"Welcome,", "Ada."}}}));
}

TEST_F(OnboardingViewModelTest, NameStepCollapsesUntilTheSequenceOpensIt) {
    NameEntryFieldModel model(sequence);
    EXPECT_EQ(model.height(), 0);
    sequence.showNameField = true;
    EXPECT_EQ(model.height(), 130);
    // Hidden, the step is blurred, lowered by 6 and slightly shrunk as well as transparent, while
    // its button has no blur and a larger offset.
    const Effect hidden = NameEntryFieldModel::stepEffect(false);
    EXPECT_EQ((std::vector<double>{hidden.blur, hidden.offsetY, hidden.opacity, hidden.scale}),
              (std::vector<double>{0.8, 6, 0, 0.985}));
    const Effect button = NameEntryFieldModel::continueEffect(false);
    EXPECT_EQ((std::vector<double>{button.blur, button.offsetY, button.opacity, button.scale}),
              (std::vector<double>{0, 8, 0, 0.98}));
    EXPECT_TRUE(NameEntryFieldModel::stepEffect(true).isIdentity());
    EXPECT_TRUE(NameEntryFieldModel::continueEffect(true).isIdentity());
    EXPECT_EQ(NameEntryFieldModel::continueOpacity(false), 0.4);
}

TEST_F(OnboardingViewModelTest, SignInButtonsFollowTheirFlagsUnlessForcedAndStartAFlowPerClick) {
    SignUpButtonsModel plain(sequence, {}, false);
    EXPECT_EQ(plain.height(), 0);
    EXPECT_FALSE(plain.isVisible(SignInProvider::apple));
    sequence.showSignInButtonArea = true;
    sequence.showGoogleButton = true;
    // The area's height follows its own flag, not the buttons': it is the full 130 with just one
    // of them shown.
    EXPECT_EQ(plain.height(), 130);
    EXPECT_FALSE(plain.isVisible(SignInProvider::apple));
    EXPECT_TRUE(plain.isVisible(SignInProvider::google));
    // Both flags go off again so that what the forced model shows can come only from its last
    // argument.
    sequence.showSignInButtonArea = false;
    sequence.showGoogleButton = false;
    SignUpButtonsModel forced(sequence, {}, true);
    EXPECT_EQ(forced.height(), 130);
    EXPECT_TRUE(forced.isVisible(SignInProvider::apple) && forced.isVisible(SignInProvider::google));
    const Effect hidden = SignUpButtonsModel::buttonEffect(false);
    EXPECT_EQ((std::vector<double>{hidden.blur, hidden.offsetY, hidden.opacity, hidden.scale}),
              (std::vector<double>{0, 8, 0, 0.98}));

    std::vector<SignInProvider> started;
    int authenticated = 0;
    // The starter is static, so it also serves plain, which was built before it was set.
    SignUpButtonsModel::setFlowStarterForTesting([&](SignInProvider p, OnboardingSequence& s, const std::function<void()>& done) {
        EXPECT_EQ(&s, &sequence);
        started.push_back(p);
        // plain was built with an empty action, and calling an empty std::function throws.
        if (done) done();
    });
    SignUpButtonsModel withAction(sequence, [&] { ++authenticated; }, false);
    withAction.signIn(SignInProvider::google);
    withAction.signIn(SignInProvider::google);
    plain.signIn(SignInProvider::apple);
    // The starter refers to this test's locals, so it must be cleared before they go out of scope.
    SignUpButtonsModel::setFlowStarterForTesting(nullptr);
    // Unlike the name, sign-in has no once-only guard: two clicks on one provider start two flows.
    EXPECT_EQ(started, (std::vector<SignInProvider>{SignInProvider::google, SignInProvider::google, SignInProvider::apple}));
    // Two, not three: the flow started from plain has no action to run.
    EXPECT_EQ(authenticated, 2);
}

}  // namespace
}  // namespace velra
