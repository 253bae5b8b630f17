// The first run of the real main window on a display: the captions one after another, the two
// sign-in buttons, a click on one, the name step with a typed name and the hand-over to the home.
// Pictures of each stage go to test-artifacts/onboarding/.
#include <gtest/gtest.h>

#include <functional>

#include "account/NameEntryField.h"
#include "account/SignUpButtons.h"
#include "account/SpeechCaption.h"
#include "app/AppDelegate.h"
#include "app/BorderlessKeyWindow.h"
#include "app/ContentView.h"
#include "app/DisplayTestSupport.h"
#include "app/WindowSizeManager.h"
#include "capture/VelraPermissionSnapshot.h"
#include "core/UserDefaults.h"
#include "support/TestEnvironment.h"
#include "ui/EffectBin.h"
#include "ui/StableSingleLineTextField.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/XInput.h"

namespace velra {
namespace {

using testing::brightness;
using testing::brightPixels;
using testing::runLoopFor;
using testing::runLoopUntil;

Gtk::Widget* findNamed(Gtk::Widget& root, const std::string& name) {
    if (std::string(root.get_name()) == name) return &root;
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (auto* found = findNamed(*child, name)) return found;
    return nullptr;
}

class OnboardingDisplay : public testing::InProcessLaunchTest {
protected:
    void TearDown() override {
        SignUpButtonsModel::setFlowStarterForTesting(nullptr);
        InProcessLaunchTest::TearDown();
    }
    ImageRef picture(BorderlessKeyWindow& window, const std::string& name) {
        auto image = testing::pictureOfWindow(window, "onboarding", name, 0.3);
        EXPECT_TRUE(image);
        return image;
    }
    // Pictures until one shows what `shows` looks for: a loaded machine draws late.
    ImageRef pictureWhen(BorderlessKeyWindow& window, const std::string& name,
                         const std::function<bool(const Image&)>& shows) {
        auto image = testing::pictureOfWindowWhen(window, "onboarding", name, shows);
        EXPECT_TRUE(image);
        return image;
    }
    // The centre of a widget in root coordinates.
    Point centreOf(BorderlessKeyWindow& window, Gtk::Widget& widget) {
        graphene_rect_t b;
        EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(window.gobj()), &b));
        const Rect f = window.port().frame();
        return {f.x + b.origin.x + b.size.width / 2, f.y + b.origin.y + b.size.height / 2};
    }
    bool heightBecomes(BorderlessKeyWindow& window, double height, double seconds = 10) {
        return runLoopUntil([&] { return window.port().frame().height == height; }, seconds);
    }

};

TEST_F(OnboardingDisplay, FirstRunSpeaksSignsInAsksForANameAndHandsOverToTheHome) {
    auto& window = launch();
    auto& root = contentView(window);
    auto& sequence = root.state().sequence;
    auto* block = root.captionBlock();
    ASSERT_NE(block, nullptr);
    auto* caption = dynamic_cast<SpeechCaption*>(findNamed(*block, "SpeechCaption"));
    auto* buttons = dynamic_cast<SignUpButtons*>(findNamed(*block, "SignUpButtons"));
    auto* nameStep = dynamic_cast<NameEntryField*>(findNamed(*block, "NameEntryField"));
    ASSERT_TRUE(caption && buttons && nameStep);

    // The greeting rises into place.
    ASSERT_TRUE(runLoopUntil([&] { return sequence.topIndex.get() == -1; }, 10));
    ASSERT_TRUE(runLoopUntil([&] { return sequence.topIndex.get() == 0; }, 10));
    // A loaded machine draws the rise late: wait for it to end rather than for a fixed time.
    EXPECT_TRUE(runLoopUntil([&] { return caption->captionView(0)->presentedOpacity() > 0.95; }, 10));
    // White caption text on the upper, dark part of the gradient, 64 + 56 points down.
    const testing::Box captionText{24, 120, 176, 40};
    auto hello = pictureWhen(window, "1-hello", [&](const Image& p) {
        return p.pixelHeight() == 232 && brightPixels(p, captionText, 200) > 100;
    });
    ASSERT_TRUE(hello);
    EXPECT_EQ(window.port().frame().height, 232);
    EXPECT_GT(brightPixels(*hello, captionText, 200), 100);

    // The three-row caption makes the caption area, and so the window, 80 points taller.
    ASSERT_TRUE(runLoopUntil([&] { return sequence.topIndex.get() == 2; }, 10));
    EXPECT_TRUE(heightBecomes(window, 312));
    runLoopFor(1.0);  // the earlier captions' drift
    auto threeRows = picture(window, "2-three-rows");
    ASSERT_TRUE(threeRows);
    // The greeting has drifted up to the window controls' height: it is gone there, not drawn faintly
    // beside them (the background there stays below 21).
    EXPECT_LT(brightPixels(*threeRows, testing::Box{70, 8, 140, 34}, 26), 20);

    // The buttons open their area under the last caption: 130 points more.
    ASSERT_TRUE(runLoopUntil([&] { return sequence.showGoogleButton.get(); }, 10));
    EXPECT_TRUE(heightBecomes(window, 362));
    EXPECT_TRUE(runLoopUntil(
        [&] {
            for (auto provider : {SignInProvider::apple, SignInProvider::google})
                if (buttons->buttonView(provider)->presentedOpacity() <= 0.99) return false;
            return true;
        },
        10));
    auto signIn = pictureWhen(window, "3-sign-in-buttons", [&](const Image& p) {
        return brightness(p.pixelAt(100, 180)) > 240 && brightness(p.pixelAt(380, 228)) > 240 &&
               brightness(p.pixelAt(5, 200)) < 240;
    });
    ASSERT_TRUE(signIn);
    for (auto provider : {SignInProvider::apple, SignInProvider::google})
        EXPECT_TRUE(buttons->buttonView(provider)->get_can_target());
    // The Apple button is a white pill from x 10 to 410, 64 + 96 + 14 points down.
    EXPECT_GT(brightness(signIn->pixelAt(100, 180)), 240);
    EXPECT_GT(brightness(signIn->pixelAt(380, 228)), 240);
    EXPECT_LT(brightness(signIn->pixelAt(5, 200)), 240);

    // A click on "Sign in with Google" starts its flow; here the flow succeeds at once for a new
    // account whose provider gave a name.
    std::vector<SignInProvider> started;
    SignUpButtonsModel::setFlowStarterForTesting([&](SignInProvider provider, OnboardingSequence& s, const std::function<void()>&) {
        started.push_back(provider);
        if (s.postAuthStarted) return;
        s.userName = "Mia";
        s.postAuthStarted = true;
        s.runPostSignIn().detach();
    });
    testing::XInput input(x11::displayOf(window));
    const Point google = centreOf(window, *buttons->button(SignInProvider::google));
    input.moveTo(int(google.x), int(google.y));
    input.click();
    ASSERT_TRUE(runLoopUntil([&] { return !started.empty(); }, 10));
    EXPECT_EQ(started, std::vector<SignInProvider>{SignInProvider::google});

    // The name step, with the name the sign-in found; the buttons are gone and take no clicks.
    ASSERT_TRUE(runLoopUntil([&] { return sequence.showNameContinueButton.get(); }, 10));
    EXPECT_TRUE(runLoopUntil(
        [&] {
            return buttons->buttonView(SignInProvider::google)->presentedOpacity() < 0.01 &&
                   nameStep->stepView()->presentedOpacity() > 0.99;
        },
        10));
    EXPECT_TRUE(heightBecomes(window, 362));
    EXPECT_EQ(nameStep->model().name.get(), "Mia");
    picture(window, "4-name-step");

    // Typed over the suggestion and given with Return.
    const Point field = centreOf(window, *nameStep->textField());
    input.moveTo(int(field.x), int(field.y));
    input.click();
    ASSERT_TRUE(runLoopUntil([&] { return nameStep->model().isFocused.get(); }, 10));
    // Blanks are no name: Return does nothing and the field keeps the focus.
    input.keyChord({XK_Control_L, XK_a});
    input.typeText("   \n");
    EXPECT_TRUE(runLoopUntil([&] { return nameStep->model().name.get() == "   "; }, 10));
    runLoopFor(0.3);  // the Return after the blanks
    EXPECT_FALSE(sequence.finishStarted);
    EXPECT_EQ(nameStep->model().name.get(), "   ");
    EXPECT_TRUE(nameStep->model().isFocused.get());
    input.keyChord({XK_Control_L, XK_a});
    input.typeText("Ada Lovelace");
    ASSERT_TRUE(runLoopUntil([&] { return nameStep->model().name.get() == "Ada Lovelace"; }, 10));
    picture(window, "5-typed-name");
    input.typeText("\n");
    ASSERT_TRUE(runLoopUntil([&] { return sequence.finishStarted; }, 10));
    ASSERT_TRUE(runLoopUntil([&] { return sequence.captions.get().size() == 8; }, 10));
    runLoopFor(0.9);
    picture(window, "6-welcome");

    // The hand-over: the window grows to 260 and the home pane shows.
    ASSERT_TRUE(runLoopUntil([&] { return sequence.showHomeContent.get(); }, 10));
    EXPECT_TRUE(heightBecomes(window, 260));
    EXPECT_TRUE(root.showsHomePane());
    EXPECT_TRUE(WindowSizeManager::shared().automaticSizingPaused);
    EXPECT_EQ(UserDefaults::standard().boolValue("velra.didEnterHome"), true);
    EXPECT_EQ(UserDefaults::standard().stringValue("velra.homeUserName"), "Ada Lovelace");
    runLoopFor(0.6);
    picture(window, "7-home");
}

}  // namespace
}  // namespace velra
