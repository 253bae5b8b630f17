// The option controls, button styles and drawer helpers drawn by GTK: each picture goes to
// test-artifacts/ui/ for a person to look at, with the pixels that show a broken drawing checked.
// Clicks and typing go through XTest on the test's own display.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <string>

#include "RenderSupport.h"
#include "platform/X11Window.h"
#include "ui/AppKitScrollTopResetter.h"
#include "ui/BackgroundBin.h"
#include "ui/ChromeShadowToggle.h"
#include "ui/EffectBin.h"
#include "ui/FigmaPrototypeAsset.h"
#include "ui/OptionClosure1Row.h"
#include "ui/PermissionPressButtonStyle.h"
#include "ui/PremiumDrawerViewport.h"
#include "ui/PressStyledButton.h"
#include "ui/ScaleOnlyBounceButtonStyle.h"
#include "ui/VelraGradientMaskedCircle.h"
#include "ui/VelraGradientSurface.h"
#include "ui/VelraNoFadeButtonStyle.h"
#include "ui/VelraShape.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/XInput.h"

namespace velra::testing {

namespace {

// A flat block of colour (labels, drawer rows).
Gtk::DrawingArea* block(double r, double g, double b, int w, int h, std::optional<VelraShape> shape = std::nullopt) {
    auto* area = Gtk::make_managed<Gtk::DrawingArea>();
    area->set_content_width(w);
    area->set_content_height(h);
    area->set_draw_func([=](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
        if (shape) shape->addPath(cr->cobj(), {0, 0, double(width), double(height)});
        else cr->rectangle(0, 0, width, height);
        cr->set_source_rgb(r, g, b);
        cr->fill();
    });
    return area;
}

// A capsule with a title, as the option page's buttons look.
Gtk::Widget* pill(const std::string& title, int w, int h) {
    auto* text = Gtk::make_managed<Gtk::Label>(title);
    text->add_css_class("dark");
    text->set_size_request(w, h);
    return Gtk::make_managed<BackgroundBin>(*block(0.93, 0.93, 0.95, w, h, VelraShape::capsule()), *text);
}

// The home panel's gradient with `content` over it, declared as the gradient panel the knobs read.
Gtk::Widget* onPanel(Gtk::Widget& content) {
    auto* panel = Gtk::make_managed<Gtk::Overlay>();
    panel->set_child(*Gtk::make_managed<VelraGradientSurface>());
    markGradientPanel(*panel);
    panel->add_overlay(content);
    return panel;
}

struct OptionControlsDisplay : ::testing::Test {
    void SetUp() override { ensureGtk(); }
};

}  // namespace

TEST_F(OptionControlsDisplay, TheShadowSwitchOffAndOn) {
    auto* fixed = Gtk::make_managed<Gtk::Fixed>();
    auto* off = Gtk::make_managed<ChromeShadowToggle>(false, 200);
    auto* on = Gtk::make_managed<ChromeShadowToggle>(true, 200);
    auto* switching = Gtk::make_managed<ChromeShadowToggle>(false, 200);
    fixed->put(*off, 20, 80);
    fixed->put(*on, 110, 80);
    fixed->put(*switching, 200, 80);
    const int y = 80 + 20;
    const Shot shot = renderWhen(
        *onPanel(*fixed), 300, 200, "chrome-shadow-toggle", 0.8, [&] { switching->setOn(true); },
        [&](const Shot& s) {
            for (int x : {8, 20, 42, 56})
                if (differs(s.rgb(110 + x, y), s.rgb(200 + x, y), 12)) return false;
            return s.brightness(110 + 8, y) > 200 && s.brightness(110 + 42, 80 + 3) > 170;
        });
    ASSERT_TRUE(shot.texture);
    // Off: no white fill; the track is only a faint wash over the panel.
    EXPECT_LT(shot.brightness(20 + 44, y), 120);
    // On: white left of the knob, the knob itself (a panel-coloured circle) over the hole at x 42.
    EXPECT_GT(shot.brightness(110 + 8, y), 200);
    EXPECT_LT(shot.brightness(110 + 42, y), 160);
    // Both ends of the hole's ring: white just outside the knob, above and below it.
    EXPECT_GT(shot.brightness(110 + 42, 80 + 3), 170);
    // A switch turned on while shown arrives where the one made on is.
    for (int x : {8, 20, 42, 56})
        EXPECT_FALSE(differs(shot.rgb(110 + x, y), shot.rgb(200 + x, y), 12)) << x;
}

TEST_F(OptionControlsDisplay, ButtonStylesAtRestAndPressed) {
    struct Made {
        StyledButton styled;
        std::string name;
    };
    auto grid = Gtk::make_managed<Gtk::Grid>();
    grid->set_margin(20);
    grid->set_row_spacing(20);
    grid->set_column_spacing(40);
    std::vector<Made> made;
    auto add = [&](int row, const std::string& name, auto style) {
        for (int column = 0; column < 2; ++column) {
            auto styled = style.makeButton(*pill(name, 180, 40), [] {});
            grid->attach(*styled.region, column, row);
            made.push_back({styled, name});
        }
    };
    add(0, "No fade", VelraNoFadeButtonStyle{});
    add(1, "Bounce 0.9", ScaleOnlyBounceButtonStyle{0.9, UnitPoint::center(), 0.36, 0.82});
    add(2, "Permission", PermissionPressButtonStyle{});
    // The right-hand column is held down, as GTK marks a button under a held pointer.
    const Shot shot = render(*grid, 460, 220, "button-styles", 0.5, [&] {
        for (std::size_t i = 1; i < made.size(); i += 2)
            made[i].styled.button->set_state_flags(Gtk::StateFlags::ACTIVE, false);
    });
    ASSERT_TRUE(shot.texture);
    auto sameRegion = [&](int dx) {
        for (int y = 20; y < 60; y += 3)
            for (int x = 20; x < 200; x += 3)
                if (differs(shot.rgb(x, y), shot.rgb(x + dx, y), 0)) return false;
        return true;
    };
    const int column = 180 + 40;
    EXPECT_TRUE(sameRegion(column)) << "no fade looks the same pressed";
    // The bounce at 0.9 leaves 9 points clear at each end of the 180-point pill.
    const int row1 = 20 + 40 + 20 + 20;
    EXPECT_GT(shot.brightness(20 + 12, row1), 200);
    EXPECT_LT(shot.brightness(column + 20 + 5, row1), 40);
    EXPECT_GT(shot.brightness(column + 20 + 12, row1), 200);
    // The permission press shrinks by 1.5 %: less than 2 points a side, but not nothing.
    const int row2 = row1 + 60;
    EXPECT_GT(shot.brightness(20 + 1, row2), 150);
    EXPECT_LT(shot.brightness(column + 20 + 1, row2), shot.brightness(20 + 1, row2));
}

TEST_F(OptionControlsDisplay, ACapsuleButtonTakesClicksInsideItsShapeOnly) {
    // A plain button behind a capsule button: clicks in the capsule's corners reach it.
    int behind = 0, capsule = 0;
    auto* overlay = Gtk::make_managed<Gtk::Overlay>();
    auto* back = Gtk::make_managed<Gtk::Button>();
    back->signal_clicked().connect([&] { ++behind; });
    overlay->set_child(*back);
    auto styled = ScaleOnlyBounceButtonStyle{0.985, UnitPoint::center(), 0.36, 0.82}.makeButton(*pill("Product", 200, 40),
                                                                                               [&] { ++capsule; });
    styled.region->set_halign(Gtk::Align::START);
    styled.region->set_valign(Gtk::Align::START);
    styled.region->set_margin_start(50);
    styled.region->set_margin_top(30);
    overlay->add_overlay(*styled.region);
    Gtk::Window* window = showInWindow(*overlay, 300, 100);
    x11::raiseAndFocus(*window);
    pump(0.2);
    const auto frame = x11::frameOf(*window);
    ASSERT_TRUE(frame);
    ASSERT_EQ(styled.button->get_width(), 200);
    XInput input(x11::displayOf(*window));
    auto clickAt = [&](int x, int y) {
        // Away first, so GTK sees the pointer enter where it clicks.
        input.moveTo(int(frame->x) + 5, int(frame->y) + 95);
        pump(0.05);
        input.moveTo(int(frame->x) + x, int(frame->y) + y);
        pump(0.05);
        input.click();
        pump(0.15);
    };
    clickAt(50 + 2, 30 + 2);  // top-left corner, outside the round end
    clickAt(50 + 198, 30 + 38);  // bottom-right corner
    EXPECT_EQ(capsule, 0);
    EXPECT_EQ(behind, 2);
    clickAt(50 + 100, 30 + 20);
    clickAt(50 + 3, 30 + 20);  // inside the round end
    EXPECT_EQ(capsule, 2);
    EXPECT_EQ(behind, 2);

    // Held down, the label shrinks; let go, it comes back.
    input.button(true);
    EXPECT_TRUE(pumpUntil([&] { return isButtonPressed(*styled.button); }, 2));
    input.button(false);
    EXPECT_TRUE(pumpUntil([&] { return !isButtonPressed(*styled.button); }, 2));
    EXPECT_EQ(capsule, 3);

    // Disabled through its region, the button takes no clicks.
    styled.region->set_sensitive(false);
    clickAt(50 + 100, 30 + 20);
    EXPECT_EQ(capsule, 3);
    EXPECT_FALSE(styled.button->is_sensitive());
    closeWindow(window);
}

TEST_F(OptionControlsDisplay, TypedTextAndChordsReachAFocusedEntry) {
    auto* entry = Gtk::make_managed<Gtk::Entry>();
    Gtk::Window* window = showInWindow(*entry, 300, 40);
    x11::raiseAndFocus(*window);
    entry->grab_focus();
    // The entry's focus is its inner text's.
    ASSERT_TRUE(pumpUntil([&] { return window->is_active() && window->get_focus() && window->get_focus()->is_ancestor(*entry); }, 3));
    XInput input(x11::displayOf(*window));
    input.typeText("Hello, World! 1440×900 Größe");
    ASSERT_TRUE(pumpUntil([&] { return entry->get_text() == "Hello, World! 1440×900 Größe"; }, 3)) << entry->get_text();
    // Select all, then type over it.
    input.keyChord({XK_Control_L, XK_a});
    pump(0.1);
    input.typeText("A~");
    EXPECT_TRUE(pumpUntil([&] { return entry->get_text() == "A~"; }, 3)) << entry->get_text();
    closeWindow(window);
}

TEST_F(OptionControlsDisplay, FigmaPrototypeIconFitsItsFrameAndDrawsTheMarkWithoutTheAsset) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 20);
    box->set_margin(20);
    auto* small = Gtk::make_managed<FigmaPrototypeAsset>();
    small->set_size_request(10, 14);
    small->set_valign(Gtk::Align::START);
    auto* large = Gtk::make_managed<FigmaPrototypeAsset>();
    large->set_size_request(60, 84);
    auto* wide = Gtk::make_managed<FigmaPrototypeAsset>();
    wide->set_size_request(120, 40);  // fitted by its height, centred
    wide->set_valign(Gtk::Align::CENTER);
    auto* missing = Gtk::make_managed<FigmaPrototypeAsset>("no-such-artwork");
    missing->set_size_request(30, 45);  // 15 × 15 cells
    missing->set_valign(Gtk::Align::START);
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{small, large, wide, missing}) box->append(*w);
    EXPECT_TRUE(small->hasArtwork());
    EXPECT_FALSE(missing->hasArtwork());
    const Shot shot = render(*box, 320, 124, "figma-prototype-icon");
    ASSERT_TRUE(shot.texture);
    auto brightestIn = [&](int x0, int y0, int w, int h) {
        int best = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) best = std::max(best, shot.brightness(x, y));
        return best;
    };
    EXPECT_GT(brightestIn(20, 20, 10, 14), 150);
    EXPECT_GT(brightestIn(50, 20, 60, 84), 200);
    // The wide frame keeps the artwork's aspect: nothing drawn near its left and right ends.
    const int wideX = 20 + 10 + 20 + 60 + 20, wideY = (124 - 40) / 2;
    EXPECT_LT(brightestIn(wideX, wideY, 30, 40), 10);
    EXPECT_GT(brightestIn(wideX + 45, wideY, 30, 40), 200);
    // Without its artwork the icon is the drawn mark across its frame: a cell's centre each.
    const int markX = wideX + 120 + 20, markY = 20;
    const struct {
        int column, row;
        std::array<int, 3> rgb;
    } cells[] = {{0, 0, {0xF2, 0x4E, 0x1E}}, {1, 0, {0xFF, 0x72, 0x62}}, {0, 1, {0xA2, 0x59, 0xFF}},
                 {1, 1, {0x1A, 0xBC, 0xFE}}, {0, 2, {0x0A, 0xCF, 0x83}}, {1, 2, {0, 0, 0}}};
    for (const auto& cell : cells) {
        const auto got = shot.rgb(markX + 15 * cell.column + 7, markY + 15 * cell.row + 7);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], cell.rgb[i], 6) << "cell " << cell.column << "," << cell.row << " channel " << i;
    }
}

TEST_F(OptionControlsDisplay, EffectsScaleAboutTheirAnchor) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 20);
    box->set_margin(10);
    auto* top = Gtk::make_managed<EffectBin>(*block(0.2, 0.6, 1, 80, 80));
    top->setEffect(Effect{.scale = 0.5, .scaleAnchor = UnitPoint::top()});
    auto* centre = Gtk::make_managed<EffectBin>(*block(0.2, 0.6, 1, 80, 80));
    centre->setEffect(Effect{.scale = 0.5});
    box->append(*top);
    box->append(*centre);
    const Shot shot = render(*box, 210, 100, "effect-scale-anchors");
    ASSERT_TRUE(shot.texture);
    // Top anchor: the top edge stays, the bottom half is empty.
    EXPECT_GT(shot.rgb(50, 12)[2], 200);
    EXPECT_LT(shot.rgb(50, 60)[2], 30);
    // Centre anchor: a half-size block in the middle.
    EXPECT_LT(shot.rgb(150, 12)[2], 30);
    EXPECT_GT(shot.rgb(150, 50)[2], 200);
}

TEST_F(OptionControlsDisplay, DrawerRowsHideAndCollapseAndAClosingDrawerIsCutFromTheBottom) {
    // Three rows: shown, hidden in place, hidden and collapsed; then a last shown row.
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    auto* shown = Gtk::make_managed<OptionClosure1Row>(*block(0.9, 0.3, 0.2, 400, 40), true, 10, 40, false);
    auto* hidden = Gtk::make_managed<OptionClosure1Row>(*block(0.2, 0.8, 0.4, 400, 40), true, 10, 40, false);
    auto* collapsed = Gtk::make_managed<OptionClosure1Row>(*block(0.3, 0.4, 0.9, 400, 40), true, 10, 40, true);
    auto* last = Gtk::make_managed<OptionClosure1Row>(*block(0.9, 0.8, 0.2, 400, 40), true, 10, 40, false);
    for (auto* row : {shown, hidden, collapsed, last}) column->append(*row);
    auto* drawer = Gtk::make_managed<PremiumDrawerViewport>(*column, true, 200);
    auto* page = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    page->append(*drawer);
    page->append(*block(1, 1, 1, 420, 6));  // what follows the drawer
    Gtk::Window* window = showInWindow(*page, 420, 240);
    hidden->setVisible(false);
    collapsed->setVisible(false);
    pump(0.8);
    const Shot shot = snapshot(*window, 420, 240, "drawer-rows");
    EXPECT_EQ(collapsed->get_height(), 0);
    EXPECT_EQ(hidden->get_height(), 50);
    EXPECT_FALSE(hidden->get_can_target());
    closeWindow(window);
    ASSERT_TRUE(shot.texture);
    EXPECT_GT(shot.rgb(200, 10 + 20)[0], 200);  // the first row
    EXPECT_LT(shot.brightness(200, 50 + 10 + 20), 10) << "a hidden row keeps its place, empty";
    EXPECT_GT(shot.rgb(200, 100 + 10 + 20)[0], 200) << "the collapsed row takes no room: the last row follows";
    EXPECT_GT(shot.rgb(200, 100 + 10 + 20)[1], 180);

    // Closing the drawer: partway, its top rows are where they were and its bottom is cut.
    auto* column2 = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    column2->append(*block(0.9, 0.3, 0.2, 420, 100));
    column2->append(*block(0.2, 0.8, 0.4, 420, 100));
    auto* closing = Gtk::make_managed<PremiumDrawerViewport>(*column2, true, 200);
    auto* page2 = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    page2->append(*closing);
    page2->append(*block(1, 1, 1, 420, 6));
    window = showInWindow(*page2, 420, 220);
    closing->setExpanded(false);
    pump(0.12);
    const double visible = closing->model().visibleHeight();
    const Shot partway = snapshot(*window, 420, 220, "drawer-closing");
    EXPECT_GT(visible, 5);
    EXPECT_LT(visible, 195);
    EXPECT_GT(partway.rgb(200, 5)[0], 200) << "the top row has not moved";
    ASSERT_TRUE(pumpUntil([&] { return closing->get_height() == 0; }, 3));
    EXPECT_EQ(closing->model().contentHeight(), 200) << "the content keeps its layout";
    closeWindow(window);
}

namespace {

// Counts main-loop turns: an idle at the attempts' priority that runs once per turn.
struct TurnCounter {
    int turns = 0;
    guint id = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            ++static_cast<TurnCounter*>(data)->turns;
            return G_SOURCE_CONTINUE;
        },
        this, nullptr);
    ~TurnCounter() { g_source_remove(id); }
};

Gtk::Box* tallColumn(AppKitScrollTopResetView& hook, int height) {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    column->append(hook);
    column->append(*block(0.3, 0.5, 0.9, 200, height));
    return column;
}

}  // namespace

TEST_F(OptionControlsDisplay, TheScrollHookBringsARealScrolledWindowBackToItsTop) {
    int resets = 0;
    AppKitScrollTopResetter resetter{0, [&] { ++resets; }};
    AppKitScrollTopResetView* hook = resetter.makeView();
    auto* scrolled = Gtk::make_managed<Gtk::ScrolledWindow>();
    scrolled->set_child(*tallColumn(*hook, 1000));
    Gtk::Window* window = showInWindow(*scrolled, 200, 100);
    auto adjustment = scrolled->get_vadjustment();
    adjustment->set_value(500);
    pump(0.1);
    ASSERT_EQ(adjustment->get_value(), 500);

    // Token 0 asks for nothing.
    pump(0.1);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(adjustment->get_value(), 500);

    AppKitScrollTopResetter{1, resetter.onReset}.updateView(*hook);
    ASSERT_TRUE(pumpUntil([&] { return resets == 1; }, 3));
    EXPECT_EQ(adjustment->get_value(), 0);

    // The same token again: nothing; a new one: once more.
    adjustment->set_value(300);
    AppKitScrollTopResetter{1, resetter.onReset}.updateView(*hook);
    pump(0.1);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(adjustment->get_value(), 300);
    AppKitScrollTopResetter{2, resetter.onReset}.updateView(*hook);
    ASSERT_TRUE(pumpUntil([&] { return resets == 2; }, 3));
    EXPECT_EQ(adjustment->get_value(), 0);
    pump(0.1);
    EXPECT_EQ(resets, 2);
    closeWindow(window);

    // A content shorter than the view is at its top already.
    int shortResets = 0;
    auto* shortHook = AppKitScrollTopResetter{0, {}}.makeView();
    auto* shortScrolled = Gtk::make_managed<Gtk::ScrolledWindow>();
    shortScrolled->set_child(*tallColumn(*shortHook, 40));
    window = showInWindow(*shortScrolled, 200, 100);
    AppKitScrollTopResetter{1, [&] { ++shortResets; }}.updateView(*shortHook);
    ASSERT_TRUE(pumpUntil([&] { return shortResets == 1; }, 3));
    EXPECT_EQ(shortScrolled->get_vadjustment()->get_value(), 0);
    closeWindow(window);
}

TEST_F(OptionControlsDisplay, TheScrollHookRetriesForFiveTurnsAndThenReports) {
    // Never inside a scroll view: it tries on five turns and reports on the fifth.
    auto* lone = AppKitScrollTopResetter{0, {}}.makeView();
    auto* box = Gtk::make_managed<Gtk::Box>();
    box->append(*lone);
    Gtk::Window* window = showInWindow(*box, 50, 50);
    int reportedOnTurn = -1;
    {
        TurnCounter counter;
        AppKitScrollTopResetter{1, [&] { reportedOnTurn = counter.turns; }}.updateView(*lone);
        ASSERT_TRUE(pumpUntil([&] { return reportedOnTurn >= 0; }, 3));
    }
    EXPECT_EQ(reportedOnTurn, 5);
    closeWindow(window);

    // Put into a scroll view after its first attempt: the next attempt finds it and scrolls.
    auto* late = AppKitScrollTopResetter{0, {}}.makeView();
    late->reference();  // held while it has no parent
    auto* scrolled = Gtk::make_managed<Gtk::ScrolledWindow>();
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    column->append(*block(0.3, 0.5, 0.9, 200, 1000));
    scrolled->set_child(*column);
    window = showInWindow(*scrolled, 200, 100);
    scrolled->get_vadjustment()->set_value(400);
    pump(0.1);
    int resets = 0;
    AppKitScrollTopResetter{7, [&] { ++resets; }}.updateView(*late);
    // Runs after the first attempt, on the same turn: the attempts' priority, added later.
    struct Move {
        Gtk::Box* column;
        Gtk::Widget* hook;
    } move{column, late};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* m = static_cast<Move*>(data);
            m->column->prepend(*m->hook);
            return G_SOURCE_REMOVE;
        },
        &move, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return resets == 1; }, 3));
    EXPECT_EQ(scrolled->get_vadjustment()->get_value(), 0);
    late->unreference();
    closeWindow(window);
}

}  // namespace velra::testing
