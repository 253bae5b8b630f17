// The first run of the real main window on a display: the captions one after another, the two
// sign-in buttons, a click on one, the name step with a typed name and the hand-over to the home;
// and a sign-in the service cannot complete, told in the window, then tried again with the same button.
// Pictures of each stage go to test-artifacts/onboarding/.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "AccountTestSupport.h"
#include "account/IncomingURL.h"
#include "account/SignIn.h"
#include "ui/FreeHomeToastRow.h"
#include "web/ExternalURLOpener.h"

#include "account/NameEntryField.h"
#include "account/SignUpButtons.h"
#include "account/SpeechCaption.h"
#include "app/AppDelegate.h"
#include "app/ContentView.h"
#include "app/DisplayTestSupport.h"
#include "capture/VelraPermissionSnapshot.h"
#include "core/UserDefaults.h"
#include "support/TestEnvironment.h"
#include "ui/BorderlessKeyWindow.h"
#include "ui/EffectBin.h"
#include "ui/StableSingleLineTextField.h"
#include "ui/WindowSizeManager.h"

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
    // The earlier captions' drift ends late on a loaded machine: wait for it, and for its last frame.
    EXPECT_TRUE(runLoopUntil(
        [&] {
            for (std::size_t i = 0; i < caption->captionViewCount(); ++i)
                if (caption->captionView(i)->model().isAnimating()) return false;
            return true;
        },
        20));
    auto threeRows = pictureWhen(window, "2-three-rows", [&](const Image& p) {
        return p.pixelHeight() == 312 && brightPixels(p, testing::Box{70, 8, 140, 34}, 26) < 20;
    });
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

template <class W>
W* findOfType(Gtk::Widget& root) {
    if (auto* w = dynamic_cast<W*>(&root)) return w;
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (auto* found = findOfType<W>(*child)) return found;
    return nullptr;
}

// The real flows on the loopback backend; the browser is the test, which follows the page the way
// a browser does and hands the callback over as a second launch would.
TEST_F(OnboardingDisplay, ASignInTheServiceCannotCompleteIsToldInTheWindowAndTheButtonTriesAgain) {
    std::optional<devbackend::DevBackend> backend(std::in_place);
    const std::string address = backend->url();
    const unsigned port = unsigned(std::stoul(address.substr(address.rfind(':') + 1)));
    SupabaseManager::setSharedClientForTesting(
        std::make_unique<SupabaseClient>(*BackendConfiguration::make(address, backend->key())));
    std::vector<std::string> opened;
    setExternalURLOpenerForTesting([&](const std::string& url) { opened.push_back(url); });
    struct Restore {
        ~Restore() {
            setExternalURLOpenerForTesting(nullptr);
            SupabaseManager::resetSharedForTesting();
        }
    } restore;

    auto& window = launch();
    auto& root = contentView(window);
    auto& sequence = root.state().sequence;
    auto* block = root.captionBlock();
    ASSERT_NE(block, nullptr);
    auto* buttons = dynamic_cast<SignUpButtons*>(findNamed(*block, "SignUpButtons"));
    auto* toast = findOfType<FreeHomeToastRow>(*block);
    ASSERT_TRUE(buttons && toast);
    ASSERT_TRUE(runLoopUntil([&] { return sequence.showGoogleButton.get(); }, 20));
    EXPECT_TRUE(heightBecomes(window, 362));
    ASSERT_TRUE(runLoopUntil([&] { return buttons->buttonView(SignInProvider::google)->presentedOpacity() > 0.99; }, 10));
    EXPECT_LT(toast->presentedOpacity(), 0.01);

    testing::XInput input(x11::displayOf(window));
    // `whileAway` runs between the browser's part and the callback's arrival.
    auto signIn = [&](const std::function<void()>& whileAway) {
        const auto before = opened.size();
        const Point google = centreOf(window, *buttons->button(SignInProvider::google));
        input.moveTo(int(google.x), int(google.y));
        input.click();
        EXPECT_TRUE(runLoopUntil([&] { return opened.size() > before; }, 20)) << "the browser was not given the page";
        if (opened.size() == before) return;
        auto callback = testing::followInBrowser(opened.back());
        ASSERT_TRUE(callback);
        whileAway();
        handleIncomingURL({*callback});
    };

    // The service goes away while the user is in the browser: the code cannot be exchanged.
    signIn([&] { backend.reset(); });
    ASSERT_TRUE(runLoopUntil([&] { return !sequence.signInFailure.get().empty(); }, 20));
    EXPECT_EQ(sequence.signInFailure.get(), "Google sign-in failed. The sign-in service could not complete it.");
    EXPECT_TRUE(runLoopUntil([&] { return std::string(toast->message().get_text()) == sequence.signInFailure.get() &&
                                          toast->presentedOpacity() > 0.99 && toast->capsuleFrame().width > 200; },
                             10));
    // The capsule lies on the window, under the window controls and clear of the buttons.
    const Rect capsule = toast->capsuleFrame();
    graphene_rect_t row;
    ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(toast->gobj()), GTK_WIDGET(window.gobj()), &row));
    EXPECT_GE(row.origin.x + capsule.x, 0);
    EXPECT_LE(row.origin.x + capsule.x + capsule.width, 420);
    EXPECT_GE(row.origin.y + capsule.y, 40);
    EXPECT_LE(row.origin.y + capsule.y + capsule.height, 64 + 96 + 14);
    // The toast's dark capsule over the caption's gradient.
    auto told = pictureWhen(window, "8-sign-in-refused", [&](const Image& p) {
        return brightness(p.pixelAt(int(row.origin.x + capsule.x + 8), int(row.origin.y + capsule.y + capsule.height / 2))) < 30;
    });
    ASSERT_TRUE(told);
    // The buttons stay, and nobody is signed in.
    EXPECT_TRUE(buttons->buttonView(SignInProvider::google)->get_can_target());
    EXPECT_FALSE(sequence.authenticatedAccountID.get());
    EXPECT_FALSE(sequence.postAuthStarted);

    // Back again, the same button signs in: the toast goes at once, the sequence moves on.
    backend.emplace(devbackend::DevBackend::Options{.port = port});
    signIn([] {});
    EXPECT_TRUE(sequence.signInFailure.get().empty());
    ASSERT_TRUE(runLoopUntil([&] { return sequence.postAuthStarted; }, 20));
    EXPECT_EQ(sequence.authenticatedAccountID.get(), backend->providerUser("google")->id.toString());
    EXPECT_LT(toast->presentedOpacity(), 0.01);
    EXPECT_TRUE(sequence.signInFailure.get().empty());
    picture(window, "9-signed-in-after-retry");
}

}  // namespace
}  // namespace velra
