// The permission set-up overlay as the home shows it: rendered into test-artifacts/capture/ for a
// person to look at, with checks on what would show a plainly broken sheet (no sheet, no dimming,
// buttons that do nothing, a backdrop that takes clicks while the sheet is away).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <chrono>
#include <filesystem>

#include "capture/PermissionSetup.h"
#include "capture/PermissionSetupOverlay.h"
#include "capture/PermissionSetupProgressRing.h"
#include "capture/PermissionSetupSheet.h"
#include "capture_xserver.h"
#include "support/TestEnvironment.h"
#include "ui/PopupSheet.h"

namespace velra {

namespace fs = std::filesystem;

namespace {

// The static is initialised on the first call, so GTK and the gtkmm type tables are set up once
// per process however many tests ask. gtk_init ends the process if no display can be opened.
void ensureGtk() {
    static const bool ready = [] {
        gtk_init();
        Gtk::init_gtkmm_internals();
        return true;
    }();
    (void)ready;
}

// Runs the default main context for a stretch of real time, because the slide and the frames
// follow the real clock here, not a virtual one. The inner loop drains what is ready without
// blocking.
void pump(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        while (g_main_context_iteration(nullptr, false)) {
        }
        // Gives up the processor for 2 ms between drains, so waiting does not spin.
        g_usleep(2000);
    }
}

struct Shot {
    std::vector<guchar> pixels;  // BGRA premultiplied
    int width = 0, height = 0;
    // Turns the stored B, G, R order into R, G, B. The point must lie inside a filled shot, as
    // nothing checks it. With a width of 420, point (10, 10) starts at byte (10 * 420 + 10) * 4 =
    // 16840.
    std::array<int, 3> rgb(int x, int y) const {
        const guchar* p = &pixels[(std::size_t(y) * width + x) * 4];
        return {p[2], p[1], p[0]};
    }
};

// Renders the window's content to test-artifacts/capture/<name>.png.
Shot render(Gtk::Window& window, int w, int h, const std::string& name) {
    // The paintable draws the widget as it stands now, and the renderer used below belongs to the
    // realized window, so the window has to be shown before this is called.
    GdkPaintable* paintable = gtk_widget_paintable_new(GTK_WIDGET(window.gobj()));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, w, h);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    Shot shot;
    // A snapshot with nothing drawn gives no node. The shot then keeps width 0 and no pixels, so a
    // caller that reads pixels should check the width first.
    if (node) {
        // The viewport fixes the texture at w by h; without it the size would follow the bounds of
        // whatever was drawn, and the sample points in the tests would shift.
        const graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
        GdkTexture* texture =
            gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window.gobj())), node, &viewport);
        const fs::path dir = velra::testing::artifactsDir() / "capture";
        fs::create_directories(dir);
        gdk_texture_save_to_png(texture, (dir / (name + ".png")).c_str());
        shot.width = gdk_texture_get_width(texture);
        shot.height = gdk_texture_get_height(texture);
        shot.pixels.resize(std::size_t(shot.width) * shot.height * 4);
        // The row stride is exactly width * 4, without padding, which is what the index in rgb()
        // counts on.
        gdk_texture_download(texture, shot.pixels.data(), shot.width * 4);
        g_object_unref(texture);
        gsk_render_node_unref(node);
    }
    g_object_unref(paintable);
    return shot;
}

// A home-like backdrop: light content the dimming darkens.
class Home : public Gtk::DrawingArea {
public:
    Home() {
        set_draw_func([](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
            cr->set_source_rgb(0.85, 0.87, 0.9);
            cr->paint();
            cr->set_source_rgb(0.2, 0.4, 0.8);
            cr->rectangle(20, 20, w - 40, 60);
            cr->fill();
            (void)h;
        });
    }
};

// Plays the root view around a real overlay: the tests write the active kind and the help text,
// and the two callbacks count what the overlay asks for. Closing also writes nullopt back into the
// active kind, so a click on Close travels the whole way round to the overlay's own slide-out.
struct SheetDisplayTest : ::testing::Test {
    Observable<std::optional<PermissionSetupKind>> active;
    Observable<std::string> help;
    int closes = 0, allows = 0;
    Gtk::Window* window = nullptr;
    PermissionSetupOverlay* overlay = nullptr;
    static constexpr int kW = 420, kH = 520;

    void SetUp() override {
        ensureGtk();
        window = new Gtk::Window();
        window->set_decorated(false);
        window->set_default_size(kW, kH);
        auto* stack = Gtk::make_managed<Gtk::Overlay>();
        stack->set_child(*Gtk::make_managed<Home>());
        // The overlay is handed the fixture's observables, and its callbacks capture the fixture,
        // so it must be gone before those members are. TearDown sees to that.
        overlay = Gtk::make_managed<PermissionSetupOverlay>(
            active, kH, 48,
            [this] {
                ++closes;
                active = std::nullopt;
            },
            [this] { ++allows; }, &help);
        stack->add_overlay(*overlay);
        window->set_child(*stack);
    }
    void TearDown() override {
        // Taking the child out first releases the managed widgets while the observables they were
        // given still exist. The last pump lets remaining main loop work run before the next test.
        window->unset_child();
        window->destroy();
        delete window;
        pump(0.05);
    }
    void show() {
        window->present();
        // Waits up to 100 * 0.05 = 5 s for the window to be mapped, and stops as soon as it is.
        // The pause after it leaves time for the first frames.
        for (int i = 0; i < 100 && !window->get_mapped(); ++i) pump(0.05);
        pump(0.3);
    }
};

}  // namespace

TEST_F(SheetDisplayTest, EachKindSlidesInOverTheDimmedHome) {
    active = PermissionSetupKind::screenCapture;
    show();
    pump(1.0);  // the 0.82 s slide
    ASSERT_TRUE(overlay->sheet());
    EXPECT_TRUE(overlay->model().isSheetVisible());
    EXPECT_TRUE(overlay->get_can_target());
    auto shot = render(*window, kW, kH, "permission_sheet_screen_capture");
    ASSERT_EQ(shot.width, kW);
    // The home above the sheet is dimmed (0.85 grey becomes about 0.51).
    const auto dimmed = shot.rgb(10, 10);
    // Undimmed, the backdrop's red would be 0.85 * 255, about 217. Dimmed to 0.51 it is about 130,
    // so the two bounds catch both missing dimming and a backdrop gone nearly black.
    EXPECT_LT(dimmed[0], 160);
    EXPECT_GT(dimmed[0], 100);
    // The Allow button's white pill near the bottom: 10 + 60 above the 48-point footer inset.
    const auto pill = shot.rgb(kW / 2 - 120, kH - 48 - 10 - 30);
    // The sample is at x = 210 - 120 = 90 and y = 520 - 48 - 10 - 30 = 432, halfway down the
    // 60-point pill and well left of its centre.
    EXPECT_GT(pill[0], 220);

    // Switches kind with the sheet still up. The sheet is fetched from the overlay again
    // afterwards rather than kept from before the switch.
    active = PermissionSetupKind::inputMonitoring;
    pump(1.0);
    ASSERT_TRUE(overlay->sheet());
    EXPECT_EQ(overlay->sheet()->kind(), PermissionSetupKind::inputMonitoring);
    render(*window, kW, kH, "permission_sheet_input_monitoring");

    help = "The X server has no RECORD extension, so Velra can\u2019t recognize screenshot shortcuts.";
    pump(0.2);
    render(*window, kW, kH, "permission_sheet_input_monitoring_help");
}

// Every text the sheet can show after Allow stays whole above the Allow button: nothing runs under
// it, nothing overlaps.
TEST_F(SheetDisplayTest, HelpTextsStayWholeAboveTheAllowButton) {
    active = PermissionSetupKind::screenCapture;
    show();
    pump(1.0);
    ASSERT_TRUE(overlay->sheet());
    // This reference holds only as long as the overlay keeps the sheet, so the loop below changes
    // the help text and leaves the active kind alone.
    auto& sheet = *overlay->sheet();
    const auto boundsIn = [&](Gtk::Widget& w) {
        graphene_rect_t r;
        // All bounds are taken in the sheet's own coordinates, where y grows downwards, so they
        // can be compared directly wherever the sheet sits in the window.
        EXPECT_TRUE(gtk_widget_compute_bounds(w.gobj(), GTK_WIDGET(sheet.gobj()), &r));
        return r;
    };
    const std::string texts[] = {
        "Velra asked your desktop again. Choose Allow when it asks about screenshots.",
        desktopAnswerHelp::refused,
        desktopAnswerHelp::failed,
        desktopAnswerHelp::storeUnchangeable,
        "Your desktop offers no screenshot portal. Install xdg-desktop-portal with your desktop\u2019s portal (GNOME, "
        "KDE or wlroots), then open Velra again.",
        "The X server has no RECORD extension, so Velra can\u2019t recognize screenshot shortcuts. Enable RECORD in "
        "the X server\u2019s configuration, then restart your session.",
    };
    int shot = 0;
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        help = text;
        pump(0.2);
        render(*window, kW, kH, "permission_sheet_help_" + std::to_string(++shot));
        const auto allow = boundsIn(sheet.allowRegion());
        const auto helpBounds = boundsIn(sheet.helpLabel());
        EXPECT_LE(helpBounds.origin.y + helpBounds.size.height, allow.origin.y) << "runs under the Allow button";
        int min = 0, nat = 0, b1 = 0, b2 = 0;
        // Asks how tall the wrapped label wants to be at the width it really got. An allocated
        // height below that natural height means lines are missing.
        sheet.helpLabel().measure(Gtk::Orientation::VERTICAL, int(helpBounds.size.width), min, nat, b1, b2);
        EXPECT_GE(int(helpBounds.size.height), nat) << "cut short";
        // The body is not shown with every help text, and its bounds mean something only when it
        // is.
        if (sheet.showsBody()) {
            const auto body = boundsIn(sheet.bodyLabel());
            EXPECT_LE(body.origin.y + body.size.height, helpBounds.origin.y) << "overlaps the body";
        }
    }
}

TEST_F(SheetDisplayTest, ButtonsAndBackdropCallTheRootView) {
    active = PermissionSetupKind::screenCapture;
    show();
    pump(1.0);
    // A keyboard activation shows the press and clicks when it lets go.
    overlay->sheet()->allowButton().activate();
    pump(0.4);
    EXPECT_EQ(allows, 1);
    overlay->sheet()->closeButton().activate();
    pump(0.4);
    EXPECT_EQ(closes, 1);
    // Only 0.4 s of the 0.82 s slide has passed, so the sheet is still on screen, yet the model
    // already counts it as hidden and clicks pass through.
    EXPECT_FALSE(overlay->model().isSheetVisible());
    EXPECT_FALSE(overlay->get_can_target()) << "no clicks while it slides out";
    pump(1.0);
    EXPECT_FALSE(overlay->sheet()) << "removed after the motion";
    auto shot = render(*window, kW, kH, "permission_sheet_closed");
    EXPECT_GT(shot.rgb(10, 10)[0], 200) << "no dimming left";

    active = PermissionSetupKind::inputMonitoring;
    pump(1.0);
    // Taps the backdrop's model directly, without a pointer event. The count is read with no pump
    // in between, so the close callback has to run within the tap.
    overlay->backdrop().model().tap();
    EXPECT_EQ(closes, 2);
}

TEST(PermissionRingDisplay, ThreeCounts) {
    ensureGtk();
    for (int count : {0, 1, 2}) {
        auto* window = new Gtk::Window();
        window->set_decorated(false);
        window->set_default_size(44, 44);
        auto* ring = Gtk::make_managed<PermissionSetupProgressRing>(count);
        auto css = Gtk::CssProvider::create();
        // A white ground makes the brightness under the ring known, so the 128 threshold separates
        // a filled half from a faint one.
        css->load_from_data("window { background: white; }");
        window->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        window->set_child(*ring);
        window->present();
        // On a loaded machine the first frame can take longer than a fixed pause.
        for (int i = 0; i < 100 && !(window->get_mapped() && ring->get_width() > 0); ++i) pump(0.05);
        pump(0.1);
        auto shot = render(*window, 44, 44, "permission_ring_" + std::to_string(count));
        // The top of the right half (just right of 12 o'clock) is dark once one permission is in.
        const auto right = shot.rgb(30, 4);
        // The two points lie on either side of the centre at x = 22. With a count of 1, x = 30 is
        // dark and x = 13 still light; with 2 both are dark.
        const auto left = shot.rgb(13, 4);
        EXPECT_EQ(right[0] < 128, count >= 1) << count;
        EXPECT_EQ(left[0] < 128, count >= 2) << count;
        window->unset_child();
        window->destroy();
        delete window;
        pump(0.05);
    }
}

}  // namespace velra
