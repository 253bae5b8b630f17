// Renders every shared component into a PNG under test-artifacts/ui/ for a person to look at, and
// checks a few pixels that would show a plainly broken drawing.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>

#include "core/Observable.h"
#include "RenderSupport.h"
#include "support/TestEnvironment.h"
#include "ui/BackdropBlurs.h"
#include "ui/BlurOffsetModifier.h"
#include "ui/ColorFromHex.h"
#include "ui/DarkNativeSpinner.h"
#include "ui/EffectBin.h"
#include "ui/FigmaMark.h"
#include "ui/FrameStack.h"
#include "ui/HeaderGlassPillSurface.h"
#include "ui/PermissionAssetIcon.h"
#include "ui/PixelPictureBin.h"
#include "ui/PopupSheet.h"
#include "ui/PremiumPressButtonStyle.h"
#include "ui/StableSingleLineTextField.h"
#include "ui/VelraGradientMaskedCircle.h"
#include "ui/VelraGradientSurface.h"
#include "ui/VelraLetterSweepText.h"
#include "ui/VelraMarkShape.h"
#include "ui/VelraSweepingBorder.h"

namespace velra::testing {

namespace fs = std::filesystem;

namespace {

// A busy, colourful backdrop so blurs have something to blur.
class Pattern : public Gtk::DrawingArea {
public:
    // Draws at whatever size the area gets, from fixed numbers only, so two renders of the same
    // size have the same backdrop.
    Pattern() {
        set_hexpand(true);
        set_vexpand(true);
        set_draw_func([](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
            cr->set_source_rgb(0.05, 0.06, 0.09);
            cr->paint();
            const double colours[][3] = {{0.95, 0.3, 0.12}, {0.1, 0.74, 1}, {0.04, 0.81, 0.51}, {0.64, 0.35, 1}, {1, 0.85, 0.2}};
            for (int i = 0; i < 14; ++i) {
                const auto& c = colours[i % 5];
                cr->set_source_rgb(c[0], c[1], c[2]);
                // The remainders wrap the discs back into the area and need w and h above zero. In
                // a 420 by 240 area disc 8 has x = 424 % 420 = 4, y = 316 % 240 = 76 and radius
                // 18.
                cr->arc((i * 53) % w, (i * 37 + 20) % h, 18 + (i % 4) * 9, 0, 2 * M_PI);
                cr->fill();
            }
            cr->set_source_rgb(1, 1, 1);
            cr->set_line_width(3);
            // The slanted lines gather in one path, which the single stroke after the loop draws.
            // Each leans right by half the height, so a blur meets edges that are neither level
            // nor upright.
            for (int x = 0; x < w; x += 24) {
                cr->move_to(x, 0);
                cr->line_to(x + h / 2.0, h);
            }
            cr->stroke();
            cr->select_font_face("Sans", Cairo::ToyFontFace::Slant::NORMAL, Cairo::ToyFontFace::Weight::BOLD);
            cr->set_font_size(22);
            for (int y = 30; y < h; y += 46) {
                cr->move_to(10, y);
                cr->show_text("Velra backdrop sample text");
            }
        });
    }
};

// The label is managed, so the container it is put into owns it; one that is never added to a
// parent has no owner.
Gtk::Label* label(const std::string& text, const char* cls = "probe") {
    auto* l = Gtk::make_managed<Gtk::Label>(text);
    l->add_css_class(cls);
    return l;
}

// A backdrop with `layer` laid over the region (x, y, w, h).
Gtk::Widget* over(Gtk::Widget& layer, int x, int y, int w, int h, Gtk::Widget* backdrop = nullptr) {
    auto* overlay = Gtk::make_managed<Gtk::Overlay>();
    overlay->set_child(backdrop ? *backdrop : *Gtk::make_managed<Pattern>());
    // START on both axes lets the margins act as x and y. With the default FILL the overlay would
    // stretch the layer over the rest of its area, and w and h would only be a lower bound.
    layer.set_halign(Gtk::Align::START);
    layer.set_valign(Gtk::Align::START);
    layer.set_margin_start(x);
    layer.set_margin_top(y);
    layer.set_size_request(w, h);
    overlay->add_overlay(layer);
    return overlay;
}

// GTK has to be running before a test body makes its first widget, hence the call in SetUp.
struct ComponentsDisplayTest : ::testing::Test {
    void SetUp() override { ensureGtk(); }
};

}  // namespace

TEST_F(ComponentsDisplayTest, GradientSurfaceRunsFromBlackToBlue) {
    auto* surface = Gtk::make_managed<VelraGradientSurface>();
    const Shot shot = render(*surface, 420, 260, "gradient-surface");
    ASSERT_TRUE(shot.texture);
    // Both samples lie in the middle column, two pixels in from the first and last rows, so the
    // edge rows themselves do not count.
    const auto top = shot.rgb(210, 2), bottom = shot.rgb(210, 257);
    // The three channels together may reach 40 of 765, which allows for a black that has already
    // begun to turn.
    EXPECT_LT(top[0] + top[1] + top[2], 40);
    EXPECT_GT(bottom[2], bottom[0]);  // bluish towards the bottom
    EXPECT_GT(bottom[2], 90);
}

TEST_F(ComponentsDisplayTest, MaskedCircleContinuesThePanelGradient) {
    auto* panel = Gtk::make_managed<Gtk::Overlay>();
    panel->set_child(*Gtk::make_managed<VelraGradientSurface>());
    markGradientPanel(*panel);
    auto* fixed = Gtk::make_managed<Gtk::Fixed>();
    for (int i = 0; i < 4; ++i) {
        auto* circle = Gtk::make_managed<VelraGradientMaskedCircle>(300);
        circle->set_size_request(56, 56);
        // The circles step down the diagonal. With 28 as half their size, circle 0 has its centre
        // at (68, 48) and circle 3 at (310 + 28, 200 + 28) = (338, 228), the two points read
        // below.
        fixed->put(*circle, 40 + i * 90, 20 + i * 60);
    }
    panel->add_overlay(*fixed);
    const Shot shot = render(*panel, 420, 300, "gradient-masked-circle");
    ASSERT_TRUE(shot.texture);
    // A circle low on the panel is lighter than one near the top.
    const auto high = shot.rgb(68, 48), low = shot.rgb(338, 228);
    EXPECT_GT(low[0] + low[1] + low[2], high[0] + high[1] + high[2]);
}

// Puts three drawings side by side for the PNG; the one pixel read back belongs to the mark in the
// middle column.
TEST_F(ComponentsDisplayTest, SweepingBorderAndMarks) {
    auto* grid = Gtk::make_managed<Gtk::Grid>();
    grid->set_column_spacing(24);
    grid->set_margin(20);
    auto* border = Gtk::make_managed<VelraSweepingBorder>(VelraShape::roundedRectangle(22), 0.5, true);
    auto* frame = Gtk::make_managed<Gtk::Overlay>();
    auto* panel = Gtk::make_managed<Gtk::DrawingArea>();
    panel->set_draw_func([](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        // The panel fills the same 22 pixel rounded rectangle that the border is given, so in the
        // picture the border should run along the panel's edge.
        VelraShape::roundedRectangle(22).addPath(cr->cobj(), {0, 0, double(w), double(h)});
        cr->set_source_rgba(1, 1, 1, 0.08);
        cr->fill();
    });
    panel->set_size_request(220, 120);
    frame->set_child(*panel);
    // As an overlay child the border is laid out over the panel, whose size request of 220 by 120
    // sets the size of the frame.
    frame->add_overlay(*border);
    grid->attach(*frame, 0, 0);
    auto* mark = Gtk::make_managed<Gtk::DrawingArea>();
    mark->set_size_request(120, 120);
    mark->set_draw_func([](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        VelraMarkShape::addPath(cr->cobj(), {0, 0, double(w), double(h)});
        cr->set_source_rgb(1, 1, 1);
        cr->fill();
    });
    grid->attach(*mark, 1, 0);
    auto* figma = Gtk::make_managed<FigmaMark>();
    figma->set_size_request(60, 90);
    figma->set_valign(Gtk::Align::CENTER);
    grid->attach(*figma, 2, 0);
    const Shot shot = render(*grid, 480, 160, "sweeping-border-and-marks");
    ASSERT_TRUE(shot.texture);
    // The mark's centre is filled; the Figma mark's green piece sits bottom left.
    const auto centre = shot.rgb(20 + 220 + 24 + 60, 80);
    EXPECT_GT(centre[0], 200);
}

// The check is that every case yields a texture; how each blur looks is left to the PNG that
// carries the case's name.
TEST_F(ComponentsDisplayTest, BackdropBlursBlurWhatIsBehindThem) {
    struct Case {
        const char* name;
        // A function rather than a widget, so each layer is made only when its turn comes and goes
        // straight into the tree that owns it.
        std::function<Gtk::Widget*()> make;
    };
    const Case cases[] = {
        {"backdrop-neutral", [] { return Gtk::make_managed<VelraNeutralBackdropBlur>(); }},
        {"backdrop-dark", [] { return Gtk::make_managed<VelraDarkBackdropBlur>(); }},
        {"backdrop-gradient-top", [] { return Gtk::make_managed<VelraGradientBackdropBlur>(VelraGradientBackdropBlur::Edge::top); }},
        {"backdrop-gradient-bottom",
         [] { return Gtk::make_managed<VelraGradientBackdropBlur>(VelraGradientBackdropBlur::Edge::bottom); }},
        {"soft-header-scroll-fade", [] { return Gtk::make_managed<SoftHeaderScrollFade>(); }},
        {"header-glass-pill", [] { return Gtk::make_managed<HeaderGlassPillSurface>(VelraShape::capsule()); }},
    };
    for (const auto& c : cases) {
        Gtk::Widget* layer = c.make();
        // The layer leaves 60 pixels of bare pattern at the left and right and 40 above and below,
        // so blurred and sharp backdrop can be compared within one picture.
        auto* root = over(*layer, 60, 40, 300, 160);
        const Shot shot = render(*root, 420, 240, c.name);
        ASSERT_TRUE(shot.texture) << c.name;
    }
}

TEST_F(ComponentsDisplayTest, GradientBlurIsFullAtItsEdgeOnly) {
    // Sharp white lines on black: where the blur is full they smear into grey, where it is absent
    // they stay crisp.
    auto lines = [] {
        auto* area = Gtk::make_managed<Gtk::DrawingArea>();
        area->set_hexpand(true);
        area->set_vexpand(true);
        area->set_draw_func([](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
            cr->set_source_rgb(0, 0, 0);
            cr->paint();
            cr->set_source_rgb(1, 1, 1);
            // Two white pixels in every twelve: a sharp row spans 0 to 255, while a row smeared
            // evenly would lie near 255 * 2 / 12, about 42, with hardly any contrast.
            for (int x = 0; x < w; x += 12) cr->rectangle(x, 0, 2, h);
            cr->fill();
        });
        return area;
    };
    auto* blur = Gtk::make_managed<VelraGradientBackdropBlur>(VelraGradientBackdropBlur::Edge::bottom);
    // The blur covers the whole picture, so a row's y is also its position along the blur's
    // gradient.
    const Shot shot = render(*over(*blur, 0, 0, 240, 200, lines()), 240, 200, "backdrop-gradient-bottom-lines");
    ASSERT_TRUE(shot.texture);
    // The spread between the darkest and brightest red in one row. Columns 24 to 71 span four
    // periods of twelve and so hold four whole lines, and they stay clear of the left edge, where
    // a blur has less to draw on.
    auto contrast = [&](int y) {
        int lo = 255, hi = 0;
        for (int x = 24; x < 72; ++x) {
            lo = std::min(lo, shot.rgb(x, y)[0]);
            hi = std::max(hi, shot.rgb(x, y)[0]);
        }
        return hi - lo;
    };
    EXPECT_GT(contrast(2), 200);    // top: untouched
    EXPECT_GT(contrast(100), contrast(150));  // strengthening downwards
    EXPECT_LT(contrast(197), 40);   // bottom: blurred
}

TEST_F(ComponentsDisplayTest, PressStyleAtRestAndPressed) {
    // Builds a fresh button for each state, because a widget can have only one parent and each
    // render takes a tree of its own. The margin of 30 round a 220 by 56 content gives the 280 by
    // 116 of the pictures.
    auto make = [] {
        auto* box = Gtk::make_managed<Gtk::Box>();
        box->set_margin(30);
        auto* button = Gtk::make_managed<Gtk::Button>();
        auto* content = Gtk::make_managed<Gtk::Label>("Start presenting");
        content->add_css_class("probe");
        content->set_size_request(220, 56);
        auto* bg = Gtk::make_managed<Gtk::DrawingArea>();
        bg->set_draw_func([](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
            VelraShape::roundedRectangle(16).addPath(cr->cobj(), {0, 0, double(w), double(h)});
            cr->set_source_rgb(0.17, 0.22, 0.43);
            cr->fill();
        });
        auto* labelWithBg = Gtk::make_managed<BackgroundBin>(*bg, *content);
        PremiumPressButtonStyle::apply(*button, *labelWithBg, 16, false);
        box->append(*button);
        return std::make_pair(box, button);
    };
    const auto [restBox, restButton] = make();
    const Shot rest = render(*restBox, 280, 116, "press-style-rest");
    const auto [pressedBox, pressedButton] = make();
    // GTK marks a button active while it is held down; that is what the style follows.
    const Shot pressed = render(*pressedBox, 280, 116, "press-style-pressed", 0.3,
                                [b = pressedButton] { b->set_state_flags(Gtk::StateFlags::ACTIVE, false); });
    ASSERT_TRUE(rest.texture && pressed.texture);
    // Shrunk to 98.5 %: a pixel just inside the rest edge is background when pressed.
    EXPECT_TRUE(differs(rest.rgb(31, 58), pressed.rgb(31, 58), 30));
}

TEST_F(ComponentsDisplayTest, BlurOffsetModifierAndSpinnerAndLetterSweep) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 18);
    box->set_margin(20);
    auto* plain = label("Blur offset: identity");
    auto* identity = Gtk::make_managed<EffectBin>(*plain);
    // The values are blur, offset, opacity and scale, in the order the second label spells out. No
    // blur, no offset and factors of one should leave this label looking like a plain one.
    identity->setEffect(BlurOffsetModifier{0, 0, 1, 1}.effect());
    box->append(*identity);
    auto* blurred = Gtk::make_managed<EffectBin>(*label("Blur 2, offset 6, opacity 0.6, scale 0.9"));
    blurred->setEffect(BlurOffsetModifier{2, 6, 0.6, 0.9}.effect());
    box->append(*blurred);
    auto* light = Gtk::make_managed<Gtk::Box>();
    light->set_size_request(-1, 40);
    auto* lightBg = Gtk::make_managed<Gtk::DrawingArea>();
    // A near-white ground, so that a dark spinner stands out in the picture.
    lightBg->set_draw_func([](const Cairo::RefPtr<Cairo::Context>& cr, int, int) {
        cr->set_source_rgb(0.92, 0.92, 0.93);
        cr->paint();
    });
    auto* spinner = Gtk::make_managed<DarkNativeSpinner>();
    auto* spinnerRow = Gtk::make_managed<Gtk::Overlay>();
    spinnerRow->set_child(*lightBg);
    spinnerRow->add_overlay(*spinner);
    spinnerRow->set_size_request(-1, 40);
    box->append(*spinnerRow);
    Pango::FontDescription font("Sans 16");
    auto* sweep = Gtk::make_managed<VelraLetterSweepText>("Quick Look", font, colorFromHex("FFFFFF"));
    sweep->set_halign(Gtk::Align::START);
    box->append(*sweep);
    // The text changes in the callback and not at construction, so the sweep has an old text to
    // leave: "Quick Look" gives way to "Editor mode".
    const Shot shot = render(*box, 420, 220, "effects-spinner-letter-sweep", 0.2, [sweep] { sweep->setText("Editor mode"); });
    ASSERT_TRUE(shot.texture);
}

// On each of GTK's renderers: set before GTK starts (each case runs in a process of its own); a
// run of the whole binary in one process has one renderer, and the other's cases skip.
struct RendererDisplayTest : ::testing::TestWithParam<const char*> {
    void SetUp() override {
        // The last argument lets the parameter replace a GSK_RENDERER inherited from the
        // environment; otherwise an outer setting would decide the renderer and the case asking
        // for the other one would skip.
        setenv("GSK_RENDERER", GetParam(), 1);
        ensureGtk();
    }
    // Skips unless `window` draws with the renderer asked for.
    bool drawsWithTheRendererAsked(Gtk::Window& window) {
        // Only cairo and not cairo are told apart, so "gl" accepts any other renderer GTK may have
        // chosen. The answer goes back to the caller because GTEST_SKIP returns only from the
        // function it stands in.
        const bool cairo = drawsWithCairo(GTK_WIDGET(window.gobj()));
        return cairo == (std::string(GetParam()) == "cairo");
    }
};

// A blur kept as a picture while its child does not redraw (an entrance easing the blur out) draws
// as the blur of a child that has just changed does, as strongly too (a transition would jump where
// the child stops redrawing), follows the child once it redraws, and a blur too small to see draws
// the child as it is.
TEST_P(RendererDisplayTest, ABlurKeptAsAPictureFollowsItsChild) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    box->set_margin(10);
    auto* text = label("Kept blur: before");
    auto* blurred = Gtk::make_managed<EffectBin>(*text);
    blurred->setEffect(BlurOffsetModifier{1.5, 4, 1, 0.95}.effect());
    box->append(*blurred);
    // This label and the plain one below it have the same text, so that their rows can be compared
    // pixel by pixel at the end.
    auto* faint = Gtk::make_managed<EffectBin>(*label("Too faint to see"));
    faint->setEffect(BlurOffsetModifier{0.1, 0, 1, 1}.effect());
    box->append(*faint);
    auto* sharp = label("Too faint to see");
    box->append(*sharp);
    Gtk::Window* window = showInWindow(*box, 320, 120);
    // The window is closed here as well, since the skip returns at once and would leave it open
    // for the cases that follow.
    if (!drawsWithTheRendererAsked(*window)) {
        closeWindow(window);
        GTEST_SKIP() << "GTK started with another renderer; run this case alone";
    }
    const int w = 320, h = 120;
    // Drawn again without a change of the child: the second and later draws come from the picture.
    auto redrawn = [&](const std::string& name) {
        for (int i = 0; i < 3; ++i) {
            // Only the bin is asked to draw again. Queueing the label instead would count as a
            // change of the child, and the picture would not be used.
            blurred->queue_draw();
            pump(0.05);
        }
        return snapshot(*window, w, h, name);
    };
    // The first draw of a child is the toolkit's blur.
    const Shot toolkit = snapshot(*window, w, h, std::string("kept-blur-toolkit-") + GetParam());
    const Shot kept = redrawn(std::string("kept-blur-picture-") + GetParam());
    text->set_text("Kept blur: after, longer");
    pump(0.1);
    // The new text makes the child redraw, so this shot shows the toolkit's blur again; the order
    // of the first pair repeats, with redrawn coming second.
    const Shot changedToolkit = snapshot(*window, w, h, std::string("kept-blur-changed-toolkit-") + GetParam());
    const Shot changedKept = redrawn(std::string("kept-blur-changed-picture-") + GetParam());
    // Bounds are taken in the window's coordinates, which are also those of the pictures, and
    // while the window is still open, as they need widgets that are laid out.
    graphene_rect_t faintAt{}, sharpAt{};
    ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(faint->gobj()), GTK_WIDGET(window->gobj()), &faintAt));
    ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(sharp->gobj()), GTK_WIDGET(window->gobj()), &sharpAt));
    closeWindow(window);
    ASSERT_TRUE(toolkit.texture && kept.texture && changedToolkit.texture && changedKept.texture);

    // The blurred row's ink: how much there is and where its middle lies. The toolkit's blurs differ
    // between its renderers in strength and in what they keep near the edges, so the pictures are
    // compared by what any blur keeps, loosely; a picture misplaced by the offset is caught.
    struct Ink {
        // While the pixels are being summed, x and y hold positions weighted by brightness;
        // dividing by amount turns them into the middle. Brightness 1 at x = 10 and 3 at x = 14
        // give (10 + 42) / 4 = 13.
        double amount = 0, x = 0, y = 0;
    };
    // The blurred row comes first in the box, so everything above the faint row's top belongs to
    // it, and the two rows below stay out of the sums.
    const int rowEnd = int(faintAt.origin.y);
    auto ink = [&](const Shot& shot) {
        Ink i;
        for (int y = 0; y < rowEnd; ++y)
            for (int x = 0; x < w; ++x) {
                const double b = shot.brightness(x, y);
                i.amount += b;
                i.x += b * x;
                i.y += b * y;
            }
        // An entirely black picture has no ink and keeps its middle at 0, 0 instead of dividing by
        // zero.
        if (i.amount > 0) i.x /= i.amount, i.y /= i.amount;
        return i;
    };
    // How sharp the row is: the energy of its brightness steps.
    auto sharpness = [&](const Shot& shot) {
        // Squaring makes one hard step count for more than the same step spread out: from 0 to 1
        // at once gives 1, in two steps of 0.5 it gives 0.25 + 0.25 = 0.5. The loops stop one
        // short because they read the neighbours to the right and below.
        double e = 0;
        for (int y = 0; y + 1 < rowEnd; ++y)
            for (int x = 0; x + 1 < w; ++x) {
                const double b = shot.brightness(x, y);
                e += std::pow(shot.brightness(x + 1, y) - b, 2) + std::pow(shot.brightness(x, y + 1) - b, 2);
            }
        return e;
    };
    auto expectSame = [&](const Shot& first, const Shot& later, const char* what) {
        const Ink a = ink(first), b = ink(later);
        EXPECT_NEAR(b.amount / a.amount, 1.0, 0.2) << what;
        EXPECT_NEAR(b.x, a.x, 1.5) << what;
        EXPECT_NEAR(b.y, a.y, 1.5) << what;
        // Within a factor of 1.5: the energy moves with about the cube of the blur's radius.
        EXPECT_LT(std::abs(std::log(sharpness(later) / sharpness(first))), std::log(1.5)) << what << ": as strongly blurred";
    };
    expectSame(toolkit, kept, "the kept picture draws where and as much as the blur of a changed child");
    expectSame(changedToolkit, changedKept, "the picture follows the child's new text");
    // The new text has 24 characters against 17, about 1.4 times as many, so 1.2 leaves room for
    // their differing shapes. A picture left over from the old text would give a ratio near 1.
    EXPECT_GT(ink(changedKept).amount, ink(kept).amount * 1.2) << "the longer text shows, not the old picture";
    // The faint blur's row and the plain row below it: the same pixels.
    int faintDiffers = 0;
    // The distance from a pixel in the faint row to its counterpart in the plain row. The
    // tolerance of 0 below asks for identical pixels, so even a slight blur would be counted.
    const int dy = int(sharpAt.origin.y - faintAt.origin.y);
    for (int y = int(faintAt.origin.y); y < int(faintAt.origin.y + faintAt.size.height); ++y)
        for (int x = 0; x < w; ++x) faintDiffers += differs(kept.rgb(x, y), kept.rgb(x, y + dy), 0);
    EXPECT_EQ(faintDiffers, 0);
}

// A child drawn from a picture of its pixels under cairo draws as the same child drawn as it is,
// and shows its change in the frame it redraws.
TEST_P(RendererDisplayTest, APixelPictureDrawsAsItsChildDoes) {
    // Both cards hold this by reference, so one assignment changes them together. It must outlive
    // the window, whose draw functions read it.
    double red = 0.9;
    auto card = [&red] {
        auto* stack = Gtk::make_managed<FrameStack>();
        stack->setClip([] { return VelraShape::roundedRectangle(16); });
        stack->set_size_request(120, 80);
        auto* area = Gtk::make_managed<Gtk::DrawingArea>();
        area->set_draw_func([&red](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
            auto gradient = Cairo::LinearGradient::create(0, 0, w, h);
            gradient->add_color_stop_rgb(0, red, 0.2, 0.1);
            gradient->add_color_stop_rgb(1, 0.1, 0.3, 0.9);
            cr->set_source(gradient);
            cr->paint();
        });
        stack->add(*area);
        stack->add(*label("Card"));
        return std::make_pair(stack, area);
    };
    auto [pictured, pictureArea] = card();
    auto [plain, plainArea] = card();
    auto* bin = Gtk::make_managed<PixelPictureBin>(*pictured);
    // With no spacing, pixel (x, y) of the pictured card has its counterpart in the plain card at
    // (x + 120, y).
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    box->append(*bin);
    box->append(*plain);
    Gtk::Window* window = showInWindow(*box, 240, 80);
    if (!drawsWithTheRendererAsked(*window)) {
        closeWindow(window);
        GTEST_SKIP() << "GTK started with another renderer; run this case alone";
    }
    const bool cairo = std::string(GetParam()) == "cairo";
    // Counts the pixels, out of 120 * 80 = 9600, in which the left card departs from the right one
    // by more than the tolerance of 6.
    auto differing = [](const Shot& shot) {
        int n = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 120; ++x) n += differs(shot.rgb(x, y), shot.rgb(x + 120, y), 6);
        return n;
    };
    pump(0.2);
    const Shot rest = snapshot(*window, 240, 80, std::string("pixel-picture-rest-") + GetParam());
    // Under cairo the bin must have used its picture by now, and under the other renderer it must
    // not. Without this the comparisons would also pass if the bin simply drew its child each
    // time.
    EXPECT_EQ(bin->drewFromPicture(), cairo);
    red = 0.1;
    // Assigning red invalidates nothing by itself. Both areas are queued, as a plain card still
    // showing the old colour would be no measure for the other.
    pictureArea->queue_draw();
    plainArea->queue_draw();
    // A short wait, to catch the cards soon after the change; the longer one below equals the wait
    // before the first shot and gives the bin time to return to a picture.
    pump(0.03);
    const Shot changed = snapshot(*window, 240, 80, std::string("pixel-picture-changed-") + GetParam());
    pump(0.2);
    const Shot changedRest = snapshot(*window, 240, 80, std::string("pixel-picture-changed-rest-") + GetParam());
    closeWindow(window);
    ASSERT_TRUE(rest.texture && changed.texture && changedRest.texture);
    EXPECT_LE(differing(rest), 4) << "the picture draws as its child";
    EXPECT_LE(differing(changed), 4) << "the child's change shows at once";
    EXPECT_LE(differing(changedRest), 4) << "the new picture draws as its child";
    // Two cards that both ignored the new colour would still match each other. With the area
    // filling the card, (10, 40) lies about 0.21 along the gradient, so its red falls from about
    // 0.73 to 0.10, some 160 levels against the 40 asked for.
    EXPECT_TRUE(differs(rest.rgb(10, 40), changed.rgb(10, 40), 40)) << "the change is seen";
}

// Each string serves twice, as the value of GSK_RENDERER and as the ending of the picture names,
// so the two runs do not overwrite each other's files.
INSTANTIATE_TEST_SUITE_P(Renderers, RendererDisplayTest, ::testing::Values("gl", "cairo"));

TEST_F(ComponentsDisplayTest, PopupSheetFrame) {
    auto* home = Gtk::make_managed<Gtk::Overlay>();
    home->set_child(*Gtk::make_managed<Pattern>());
    int dismissed = 0;
    // Added before the sheet, as an overlay stacks its children in the order they are added: the
    // dimming covers the pattern but not the sheet.
    auto* dim = Gtk::make_managed<DismissiblePopupBackdrop>(true, 0.4, [&] { ++dismissed; });
    home->add_overlay(*dim);

    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    content->set_margin(24);
    content->set_size_request(380, 230);
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    auto* asset = Gtk::make_managed<PermissionAssetIcon>("permission_screen_capture", "clock.arrow.circlepath", 28);
    asset->setForeground(colorFromHex("FFFFFF"));
    header->append(*asset);
    // This asset name is meant to match nothing, so that the symbol name beside it has to supply
    // the icon.
    auto* fallback = Gtk::make_managed<PermissionAssetIcon>("no-such-asset", "keyboard", 28);
    fallback->setForeground(colorFromHex("8CB9FF"));
    header->append(*fallback);
    // An empty box that takes up the spare width and so pushes the close button to the right end
    // of the header.
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    header->append(*spacer);
    auto* close = Gtk::make_managed<Gtk::Button>();
    close->add_css_class("flat");
    close->set_child(*popupSheetCloseButtonLabel());
    header->append(*close);
    content->append(*header);
    content->append(*label("Screen Recording"));
    StableSingleLineTextFieldDescription filled;
    filled.text = Binding<std::string>::constant("https://example.org");
    filled.placeholder = "Website URL";
    filled.fontSize = 15;
    content->append(*Gtk::make_managed<StableSingleLineTextField>(filled));
    // Unlike the field above, this one is given no text, so that the picture shows a placeholder
    // too.
    StableSingleLineTextFieldDescription empty;
    empty.placeholder = "Nickname";
    empty.fontSize = 15;
    content->append(*Gtk::make_managed<StableSingleLineTextField>(empty));

    auto* sheet = Gtk::make_managed<BackgroundBin>(*popupSheetBackground(), *content);
    auto* slide = Gtk::make_managed<VelraPopupSheetSlide>(*sheet, 0);
    slide->set_halign(Gtk::Align::CENTER);
    // At its smallest the sheet is 230 + 2 * 24 = 278 high, so with 20 below it in a picture of
    // 340 its top lies at 42, well under the corner that is read.
    slide->set_valign(Gtk::Align::END);
    slide->set_margin_bottom(20);
    home->add_overlay(*slide);
    const Shot shot = render(*home, 440, 340, "popup-sheet-frame");
    ASSERT_TRUE(shot.texture);
    // The dimmed backdrop darkens the corner that no sheet covers.
    const auto corner = shot.rgb(2, 2);
    // Dimming by 0.4 leaves at most 0.6 of each channel, so even a white corner stays within 3 *
    // 0.6 * 255 = 459.
    EXPECT_LT(corner[0] + corner[1] + corner[2], 3 * 0.6 * 255);
}

TEST_F(ComponentsDisplayTest, BackdropBlursLetClicksThroughToWhatLiesBeneath) {
    auto* overlay = Gtk::make_managed<Gtk::Overlay>();
    auto* button = Gtk::make_managed<Gtk::Button>("Beneath");
    button->set_size_request(200, 100);
    overlay->set_child(*button);
    auto* neutral = Gtk::make_managed<VelraNeutralBackdropBlur>();
    auto* dark = Gtk::make_managed<VelraDarkBackdropBlur>();
    overlay->add_overlay(*neutral);
    overlay->add_overlay(*dark);
    bool reachesButton = false;
    render(*overlay, 200, 100, "backdrop-click-through", 0.1, [&] {
        // The pick may land on the label inside the button, so the walk goes up through the
        // parents until it meets the button. Had a blur taken the pick, the walk would pass from
        // it to the overlay and never reach the button.
        for (Gtk::Widget* w = overlay->pick(100, 50); w; w = w->get_parent()) reachesButton = reachesButton || w == button;
    });
    EXPECT_TRUE(reachesButton);
}

TEST_F(ComponentsDisplayTest, TextFieldFocusSelectionAndReturnThroughGtk) {
    // The bindings and callbacks in the description refer to these locals, which therefore have to
    // stay alive as long as the field can call back.
    Observable<std::string> text{"0"};
    Observable<bool> focused{false};
    std::vector<std::string> log;
    StableSingleLineTextFieldDescription d;
    d.text = Binding<std::string>::to(text);
    d.isFocused = Binding<bool>::to(focused);
    d.selectAllOnFocusWhenZero = true;
    d.onCommit = [&] { log.push_back("commit"); };
    d.onEndEditing = [&] { log.push_back("end"); };
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    box->set_margin(12);
    auto* field = Gtk::make_managed<StableSingleLineTextField>(d);
    box->append(*field);
    // No selection has a bound of -1, so the 0 and 1 expected below can only have come from the
    // field.
    int start = -1, end = -1;
    bool focusedAfterBegin = false;
    std::vector<std::string> afterReturn;
    render(*box, 240, 60, "text-field-focused-zero", 0.2, [&] {
        // Focus is asked for through the bound value, then the description is handed over again,
        // and the main loop gets a turn before anything is read.
        focused = true;
        field->update(d);
        pump(0.05);
        focusedAfterBegin = focused.get();
        field->get_selection_bounds(start, end);
        // Return, as the key binding of the text delivers it.
        g_signal_emit_by_name(field->gobj(), "activate");
        // Copied right after Return, so that anything the field reports while the window is taken
        // down stays out of the comparison.
        afterReturn = log;
    });
    EXPECT_TRUE(focusedAfterBegin);
    // The text "0" is one character long, so selecting all of it runs from 0 to 1.
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 1);
    EXPECT_EQ(afterReturn, (std::vector<std::string>{"commit", "end"}));
    // The binding works both ways: the test wrote true into it, and the field has to have written
    // false back once editing ended.
    EXPECT_FALSE(focused.get());
}

}  // namespace velra::testing
