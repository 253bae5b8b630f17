// The option page in the real main window, launched in-process as a returning
// user with a source already accepted: an image, a loopback website and a
// prototype-shaped loopback page. Pictures of each page, of the slider at 0, 12
// and 16, of the help popovers, of the Customisation rows with presentation
// mode on, off and on again, and of the design size tooltip go to
// test-artifacts/options/; a real drag on the slider ticks once per whole
// value, never on the press, and the window stays where it is.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "app/AppDelegate.h"
#include "app/ContentView.h"
#include "app/DisplayTestSupport.h"
#include "capture/PermissionPreflight.h"
#include "capture/capture_fakes.h"
#include "core/UserDefaults.h"
#include "home/CornerRadiusSliderControl.h"
#include "home/FreeHomeBody.h"
#include "home/FreeHomeCornerRadiusSetting.h"
#include "home/FreeHomeFigmaOptionRow.h"
#include "home/FreeHomeSourceOptionButtons.h"
#include "ui/BorderlessKeyWindow.h"
#include "ui/StableSingleLineTextField.h"
#include "home/FreeHomeOptionPage.h"
#include "home/FreeHomeOptionRows.h"
#include "home/FreeHomeView.h"
#include "home/HomeSourceOptionsModel.h"
#include "home/FreeHomeWindowSettingsDrawer.h"
#include "home/HardClippedCornerPreview.h"
#include "platform/X11Window.h"
#include "support/TestEnvironment.h"
#include "ui/HapticFeedback.h"
#include "ui/EffectBin.h"
#include "ui/OptionClosure1Row.h"
#include "ui/PixelPictureBin.h"
#include "ui/PremiumDrawerViewport.h"
#include "ui/RendererCache.h"
#include "ui/WindowSizeManager.h"
#include "web/FigmaCornerPreviewPreloader.h"
#include "web/FigmaEmbedURL.h"
#include "web/WebTestSupport.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/XInput.h"

namespace velra {
namespace {

using testing::runLoopFor;
using testing::runLoopUntil;

const std::string kAccount = "5F1C2B7A-9D3E-4C1B-8A6F-2E4D7B9C0A13";

// A picture with a clear top-left: a dark bar over a light page with coloured
// blocks.
ImageRef pagePicture(int width, int height, std::uint32_t accent) {
    std::vector<std::uint32_t> pixels(std::size_t(width) * height, 0xFFF2F2F5);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto& p = pixels[std::size_t(y) * width + x];
            if (y < height / 60)
                p = 0xFF1B1F2A;
            else if ((x / (width / 8)) % 2 == 0 && y > height / 30 && y < height / 2)
                p = accent;
        }
    return Image::fromPixels(width, height, std::move(pixels));
}

const char* kPrototypePage =
    "<html><body style='margin:0;background:#2B396D'><div "
    "style='height:36px;background:#111'></div>"
    "<div "
    "style='margin:20px;width:300px;height:200px;background:#F5B83D'></div></"
    "body></html>";

class OptionPageDisplay : public testing::InProcessLaunchTest {
protected:
    void SetUp() override {
        InProcessLaunchTest::SetUp();
        permissions.input = true;
        permissions.screen = true;
        setPermissionBackendForTesting(&permissions);
        setFigmaLinkCheckForTesting(
            [](const Url& url) { return url.host() == "127.0.0.1" && url.path().starts_with("/proto/"); });
        auto& d = UserDefaults::standard();
        d.setBool("velra.didEnterHome", true);
        d.setBool("velra.permissionSetupCompleted", true);
        d.setString("velra.activeAccountID", kAccount);
        d.setString("velra.homeUserName", "Ada Lovelace");
        d.remove("velra.options().didShowFigmaDesignSizeTooltip");
        HapticFeedback::setObserver([this](HapticFeedback::Pattern) {
            ++ticks;
            tickSteps.push_back(pendingStep);
        });
    }
    void TearDown() override {
        HapticFeedback::setObserver({});
        InProcessLaunchTest::TearDown();
        setFigmaLinkCheckForTesting(nullptr);
    }

    FreeHomeView& launch() {
        window = &InProcessLaunchTest::launch();
        auto& root = contentView(*window);
        EXPECT_TRUE(runLoopUntil([&] { return root.homeBody() != nullptr; }, 10));
        body = root.homeBody();
        FreeHomeView& home = body->home();
        EXPECT_TRUE(runLoopUntil([&] { return home.hasCompletedOptionsEntrance.get(); }, 60));
        return home;
    }

    // The source is accepted (as the link fields and the file panel do) and the
    // home hands over.
    void openOptionPage(FreeHomeView& home, const std::function<void()>& choose) {
        home.options().resetOptionSettings();
        choose();
        home.beginOptionPageTransition();
        ASSERT_TRUE(runLoopUntil(
            [&] {
                return home.options().showImageCard.get() && !home.options().isImagePageTransitioning.get() &&
                       !WindowSizeManager::shared().hasRunningResize();
            },
            20));
        ASSERT_NE(body->optionPage(), nullptr);
        runLoopFor(1.2);  // the staggered entrance
    }

    ImageRef picture(const std::string& name) {
        return testing::pictureOfWindow(*window, "options", name, 0.15);
    }
    // A wider picture, for a popover that reaches past the window.
    void pictureAround(const std::string& name) {
        const Rect f = window->port().frame();
        testing::savedScreenPicture(int(f.x), int(f.y), int(f.width) + 300, int(f.height), "options", name);
    }

    // Where a widget's point lies on the screen.
    Point onScreen(Gtk::Widget& widget, double x, double y) {
        graphene_point_t from = GRAPHENE_POINT_INIT(float(x), float(y)), to;
        EXPECT_TRUE(gtk_widget_compute_point(GTK_WIDGET(widget.gobj()), GTK_WIDGET(window->gobj()), &from, &to));
        const Rect f = window->port().frame();
        return {f.x + to.x, f.y + to.y};
    }

    BorderlessKeyWindow* window = nullptr;
    FreeHomeBody* body = nullptr;
    testing::SwitchablePermissions permissions;
    int ticks = 0;
    long long pendingStep = -1;
    std::vector<long long> tickSteps;
};

// A paste that is no prototype link is thrown away: the field empties with the text, and what is
// typed next starts afresh instead of going on from the refused paste.
TEST_F(OptionPageDisplay, APastedTextThatIsNoPrototypeLinkEmptiesTheField) {
    FreeHomeView& home = launch();
    auto& field = body->sourceButtons().figmaRow().field();
    const Point inField = onScreen(field, 40, field.get_height() / 2.0);
    testing::XInput input(x11::displayOf(*window));
    input.moveTo(int(inField.x), int(inField.y));
    runLoopFor(0.1);
    input.click();
    ASSERT_TRUE(runLoopUntil([&] { return home.options().focusedInput.get() == HomeInputField::figmaURL; }, 5));
    window->get_clipboard()->set_text("see the deck at example.com/slides");
    runLoopFor(0.1);
    input.keyChord({XK_Control_L, XK_v});
    ASSERT_TRUE(runLoopUntil(
        [&] { return field.get_text().empty() && home.options().figmaPrototypeURLText.get().empty(); }, 15))
        << "field \"" << field.get_text().raw() << "\", model \"" << home.options().figmaPrototypeURLText.get() << "\"";
    runLoopFor(0.2);
    EXPECT_TRUE(field.get_text().empty());
    input.typeText("q");
    ASSERT_TRUE(runLoopUntil([&] { return home.options().figmaPrototypeURLText.get() == "q"; }, 5));
    EXPECT_EQ(field.get_text().raw(), "q");
}

TEST_F(OptionPageDisplay, AnImagePageItsSliderAndADragThatTicksOncePerStep) {
    FreeHomeView& home = launch();
    openOptionPage(home, [&] {
        home.options().selectedImage = SelectedImage{pagePicture(1600, 1000, 0xFF3D7BF5), "Launch Poster.png", 1600,
                                                     1000, "/tmp/Launch Poster.png"};
    });
    EXPECT_EQ(window->port().frame().height, FreeHomeView::pageWindowHeight);
    auto page = picture("image-page");
    ASSERT_TRUE(page);
    // At rest the page asks for no frames (a presentation leaves it like this for its whole run).
    runLoopFor(0.5);
    const gint64 framesBefore = gdk_frame_clock_get_frame_counter(gtk_widget_get_frame_clock(GTK_WIDGET(window->gobj())));
    runLoopFor(1.0);
    EXPECT_LT(gdk_frame_clock_get_frame_counter(gtk_widget_get_frame_clock(GTK_WIDGET(window->gobj()))) - framesBefore, 8)
        << "frames drawn while nothing moves";
    // The cards and rows on show draw from one picture each under cairo (and as they are on other
    // renderers): their drawing stays the same while the page stands.
    const bool cairo = drawsWithCairo(GTK_WIDGET(window->gobj()));
    int shownBins = 0, pictured = 0;
    std::function<void(Gtk::Widget&, bool)> visit = [&](Gtk::Widget& widget, bool shown) {
        if (auto* effect = dynamic_cast<EffectBin*>(&widget)) shown = shown && effect->presentedOpacity() > 0.5;
        if (auto* bin = dynamic_cast<PixelPictureBin*>(&widget); bin && shown && bin->get_mapped()) {
            ++shownBins;
            pictured += bin->drewFromPicture();
        }
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) visit(*child, shown);
    };
    visit(*body->optionPage(), true);
    EXPECT_GE(shownBins, 9);
    EXPECT_EQ(pictured, cairo ? shownBins : 0);
    // The column scrolls: its foot holds the Customisation rows and the Start row.
    auto adjustment = body->optionPage()->scrollView().get_vadjustment();
    EXPECT_GT(adjustment->get_upper(), adjustment->get_page_size());
    adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
    runLoopFor(0.3);
    picture("image-page-foot");
    adjustment->set_value(0);
    runLoopFor(0.2);

    auto& setting = body->optionPage()->windowSettings().cornerRadiusSetting();
    for (double radius : {0.0, 12.0, 16.0}) {
        home.options().cornerRadiusValue = radius;
        runLoopFor(0.3);
        picture("slider-" + std::to_string(int(radius)));
    }
    EXPECT_EQ(setting.preview().cropCount(),
              1);  // the radius never rescaled the picture

    // A real drag from the start of the track to its end.
    home.options().cornerRadiusValue = 12.0;
    runLoopFor(0.2);
    const Rect before = window->port().frame();
    auto& slider = setting.slider();
    const Point from = onScreen(slider, 20, 20);
    const Point to = onScreen(slider, 190, 20);
    testing::XInput input(x11::displayOf(*window));
    input.moveTo(int(from.x), int(from.y));
    runLoopFor(0.2);
    input.button(true);
    ASSERT_TRUE(runLoopUntil([&] { return std::abs(home.options().cornerRadiusValue.get()) < 0.2; }, 10));
    runLoopFor(0.1);
    EXPECT_EQ(ticks, 0) << "a press never ticks";
    picture("slider-drag-pressed");

    std::vector<double> seen;
    auto watch = home.options().cornerRadiusValue.observe([&](const double& v) { seen.push_back(v); });
    for (int x = int(from.x) + 1; x <= int(to.x); ++x) {
        pendingStep = std::llround(slider.tracking().valueAt(x - from.x + 20, slider.get_width()));
        input.moveTo(x, int(from.y));
        runLoopFor(0.012);
    }
    ASSERT_TRUE(runLoopUntil([&] { return home.options().cornerRadiusValue.get() > 15.9; }, 10));
    input.button(false);
    runLoopFor(0.2);
    watch.disconnect();

    // One tick for every change of the whole value, 1 to 16 when every step was
    // seen.
    int changes = 0;
    long long last = 0;
    for (double v : seen) {
        if (std::llround(v) != last) ++changes;
        last = std::llround(v);
    }
    EXPECT_EQ(ticks, changes);
    EXPECT_GE(ticks, 8);
    EXPECT_EQ(std::llround(home.options().cornerRadiusValue.get()), 16);
    const Rect after = window->port().frame();
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    picture("slider-drag-released");
    std::cout << "drag: " << ticks << " ticks for " << changes << " step changes\n";
    EXPECT_EQ(setting.preview().cropCount(), 1);

    // The help popovers, and the Dock's wording with the Dock kept.
    home.options().isShowingCursorHelp = true;
    runLoopFor(0.5);
    pictureAround("cursor-help-popover");
    home.options().isShowingCursorHelp = false;
    home.options().isPresentationDockVisible = true;
    home.options().isShowingPresentationHelp = true;
    runLoopFor(0.5);
    pictureAround("presentation-help-popover");
    home.options().isShowingPresentationHelp = false;
    runLoopFor(0.2);

    // Presentation mode off folds the Show Dock row away and the Customisation
    // drawer shrinks by its 60 points; on again brings the row back, Dock off.
    // The pictures are of the page's foot, where the section sits.
    auto& customisation = body->optionPage()->customisation();
    auto& drawer = customisation.drawer();
    auto& dockRow = customisation.showDockRow();
    const auto toFoot = [&] {
        adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
        runLoopFor(0.3);
    };
    toFoot();
    EXPECT_EQ(drawer.get_height(), 185);
    EXPECT_EQ(dockRow.get_height(), 60);
    const int sectionOpen = customisation.get_height();
    picture("image-page-presentation-mode-on");

    home.options().toggleOption(home.options().isPresentationModeEnabled);
    EXPECT_FALSE(home.options().isPresentationDockVisible);
    EXPECT_FALSE(dockRow.get_can_target()) << "a hiding row takes no clicks at once";
    EXPECT_TRUE(runLoopUntil(
        [&] { return drawer.get_height() == 125 && dockRow.get_height() == 0 && !drawer.model().isAnimating(); }, 5));
    EXPECT_EQ(dockRow.model().effect().current().opacity, 0);
    EXPECT_EQ(customisation.get_height(), sectionOpen - 60);
    toFoot();
    picture("image-page-presentation-mode-off");

    home.options().toggleOption(home.options().isPresentationModeEnabled);
    EXPECT_TRUE(dockRow.get_can_target());
    EXPECT_TRUE(runLoopUntil([&] { return drawer.get_height() == 185 && dockRow.get_height() == 60; }, 5));
    EXPECT_TRUE(runLoopUntil([&] { return dockRow.model().effect().current().opacity == 1; }, 5));
    EXPECT_FALSE(home.options().isPresentationDockVisible);
    EXPECT_EQ(customisation.get_height(), sectionOpen);
    toFoot();
    picture("image-page-presentation-mode-on-again");
}

TEST_F(OptionPageDisplay, ALoopbackWebsiteAndAPrototypeShapedPage) {
    testing::LoopbackServer server;
    server.set("/proto/abc123/Landing", {200, "text/html", kPrototypePage});
    FreeHomeView& home = launch();
    openOptionPage(home, [&] {
        home.options().selectedURL =
            SelectedURL{*Url::parse(server.url("/")),       "127.0.0.1", pagePicture(1200, 630, 0xFF2BB673),
                        pagePicture(1450, 900, 0xFF2BB673), true,        1};
    });
    EXPECT_TRUE(home.options().showImageCard);
    picture("website-page");

    home.removeSelectedSource();
    ASSERT_TRUE(runLoopUntil(
        [&] { return !home.options().isShowingImageSelection.get() && !home.options().isImagePageTransitioning.get(); },
        15));
    EXPECT_EQ(body->optionPage(), nullptr);

    // As the acceptance of a prototype link does: the corner preview is preloaded offscreen, and the
    // option page's live stage adopts it.
    const Url prototype = *Url::parse(server.url("/proto/abc123/Landing"));
    ASSERT_TRUE(home.figmaCornerPreviewPreloader);
    home.figmaCornerPreviewPreloader->preload(prototype);
    openOptionPage(home, [&] {
        home.options().selectedFigmaPrototype = SelectedFigmaPrototype{
            *Url::parse(server.url("/proto/abc123/Landing")), "Landing", pagePicture(800, 500, 0xFFF5B83D), true, 1};
    });
    ASSERT_TRUE(runLoopUntil([&] { return home.options().isFigmaPrototypePreviewLoaded.get(); }, 20));
    // The chain goes on to the strip's inset and a snapshot of the corner.
    EXPECT_TRUE(runLoopUntil([&] { return home.options().figmaCornerReturnFrame.get() != nullptr; }, 20));
    runLoopFor(1.0);
    picture("prototype-page");

    // The first click on the product row opens the tooltip, once.
    auto* row = body->optionPage()->windowSettings().designSizeSetting();
    ASSERT_NE(row, nullptr);
    const Point cell = onScreen(*row, 300, 25);
    testing::XInput input(x11::displayOf(*window));
    input.moveTo(int(cell.x), int(cell.y));
    runLoopFor(0.1);
    input.click();
    ASSERT_TRUE(runLoopUntil([&] { return home.options().isShowingDesignSizeTooltip.get(); }, 10));
    runLoopFor(0.4);
    pictureAround("design-size-tooltip");
    EXPECT_TRUE(home.options().didShowFigmaDesignSizeTooltip);

    // Start without a design size shows where the size goes.
    home.options().isShowingDesignSizeTooltip = false;
    home.startButtonAction();
    runLoopFor(1.0);
    EXPECT_EQ(home.options().designSizeScrollRequest.get(), 1);
    picture("prototype-guidance");

    // Digits only, of any script, five at most.
    home.options().designWidthText = std::string("3 9a0");
    EXPECT_EQ(home.options().designWidthText.get(), "390");
    home.options().designHeightText = std::string("\u0668\u0664\u0664");
    EXPECT_EQ(home.options().figmaDesignSize(), (std::pair<double, double>{390, 844}));
    runLoopFor(0.3);
    picture("prototype-design-size");
}

}  // namespace
}  // namespace velra
