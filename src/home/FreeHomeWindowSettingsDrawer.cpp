/*
 * Builds the option page's window settings: a header over a drawer of rows for the design size,
 * window width, corner radius and chrome shadow. The constructor picks the rows by whether a Figma
 * prototype is chosen at that moment, and each row then opens and closes with its own flag in the
 * options model. The cells write their text and the focused input to that model, and bindings
 * bring changes back to the editors, so the model is the one place where fields meet. Those
 * bindings hold raw pointers to child widgets and must end before the children go, which release()
 * sees to.
 */
#include "home/FreeHomeWindowSettingsDrawer.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/text.h>

#include "home/HomeSourceOptionsModel.h"
#include "home/FreeHomeCornerRadiusSetting.h"
#include "home/FreeHomeLinkField.h"
#include "home/FreeHomeOptionRows.h"
#include "ui/BackgroundBin.h"
#include "ui/EffectBin.h"
#include "ui/FrameStack.h"
#include "ui/FreeHomeStyle.h"
#include "ui/MacCursorRegionView.h"
#include "ui/OptionClosure1Row.h"
#include "ui/OptionClosure1VisualModifier.h"
#include "ui/PremiumDrawerViewport.h"
#include "ui/StableSingleLineTextField.h"
#include "ui/TextLabel.h"
#include "ui/VelraSweepingBorder.h"

namespace velra {

namespace {
// Shared by the arriving and the leaving row of the product and website swap, so both move with
// the same timing.
const Animation optionClosureSpring = Animation::spring(0.44, 0.96, 0.08);

using Field = HomeInputField;

constexpr int kCellWidth = 104;
constexpr int kCellHeight = 40;
constexpr int kIBeamPriority = 400;

// The radius of 20 is half the cell's height of 40, so the outer end is a half circle. The inner
// corners stay square, and a left and a right cell side by side read as one pill.
VelraShape cellShape(bool isLeft) {
    return isLeft ? VelraShape::roundedCorners(20, 0, 0, 20) : VelraShape::roundedCorners(0, 20, 20, 0);
}

// The three states of the product and website swap: a row rests at kShownRow, arrives from
// kInsertedRow and leaves towards kRemovedRow.
const Effect kShownRow = OptionClosure1VisualModifier{1, 0, 0, 1}.effect();
const Effect kInsertedRow = OptionClosure1VisualModifier{0, 1.2, 10, 0.992}.effect();
const Effect kRemovedRow = OptionClosure1VisualModifier{0, 1.0, -5, 0.996}.effect();

TextStyle cellTextStyle(double opacity) { return {.size = 16, .colour = homeWhite(opacity)}; }

// A cell: its surface, its content inset 12 on both sides, and what lies over
// it, framed 104 × 40.
FrameStack* makeCellFrame(bool isLeft, Gtk::Widget& content) {
    // Layers stack in the order they are added, so whatever a caller adds to the returned frame
    // later, such as the sweeping border, lies over the content.
    auto* cell = Gtk::make_managed<FrameStack>();
    cell->setNaturalSize(Size{kCellWidth, kCellHeight});
    cell->set_size_request(kCellWidth, kCellHeight);
    cell->add(*makeHomePanelSurface(cellShape(isLeft)));
    // In a 104-point cell the content gets 80 points, starting at 12.
    cell->add(content, [](Size s) { return Rect{12, 0, s.width - 24, s.height}; });
    return cell;
}

// The style provider belongs to the display and not to one widget, so a single installation serves
// each later editor with this class. The static flag keeps further drawers from adding the same
// provider again.
void installSizeTextStyle(Gtk::Widget& any) {
    static bool installed = false;
    if (installed) return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(
        "text.velra-size-text { background: none; color: white; "
        "caret-color: white; font-size: 16px; "
        "min-height: 0; padding: 0; border: none; box-shadow: "
        "none; outline: none; }");
    gtk_style_context_add_provider_for_display(any.get_display()->gobj(), GTK_STYLE_PROVIDER(css->gobj()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

// Only the first row's make-up depends on the source. The choice is read once here, so a drawer
// built for a website does not gain the design row if a prototype is chosen later; that takes a
// new drawer.
FreeHomeWindowSettingsDrawer::FreeHomeWindowSettingsDrawer(FreeHomeView& home)
    : Glib::ObjectBase("FreeHomeWindowSettingsDrawer"), Gtk::Box(Gtk::Orientation::VERTICAL, 0), home_(home) {
    const bool figma = home.options().selectedFigmaPrototype.get().has_value();
    // The design row takes the first entrance delay and pushes the others back by one step. With a
    // prototype the four rows enter at 0.06, 0.12, 0.18 and 0.24; without one the remaining three
    // enter at 0.06, 0.12 and 0.18.
    const double offset = figma ? 0.06 : 0;

    auto* header = makeTextLabel("Window Settings", {.size = 16, .colour = homeWhite(0.5)});
    header->set_margin_start(25);
    header->set_size_request(-1, 20);
    append(*makeFreeHomeOptionEntrance(
        *header, home, [] { return 0.0; }, bindings_));

    rows_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    rows_->set_size_request(420, -1);
    rows_->set_valign(Gtk::Align::START);
    // Wraps a card twice: the entrance effect inside, the opening and closing row outside. The two
    // stay independent, so a flag can open or close a row whatever its entrance is doing.
    // `visible` is held by reference in the binding, so it has to be a member of the model and not
    // a local.
    auto addRow = [&](Gtk::Widget& content, Observable<bool>& visible, double topSpacing, double height,
                      double delay) -> Gtk::Widget* {
        auto* entered = makeFreeHomeOptionEntrance(
            content, home, [delay] { return delay; }, bindings_);
        auto* row = Gtk::make_managed<OptionClosure1Row>(*entered, visible.get(), topSpacing, height, false);
        // The row was made with the flag's present value, so only later changes need passing on.
        bindings_.onChange([row, &visible] { row->setVisible(visible.get()); }, visible);
        rows_->append(*row);
        return row;
    };

    if (figma) {
        // Product and website rows share one place and swap with a transition.
        auto* stack = Gtk::make_managed<FrameStack>();
        stack->setNaturalSize(Size{420, 50});
        stack->set_size_request(420, 50);
        productRow_ = Gtk::make_managed<EffectBin>(*makeSizeRow(SizeRow::product));
        websiteRow_ = Gtk::make_managed<EffectBin>(*makeFreeHomeOptionRowCard(*makeSizeRow(SizeRow::designWidth)));
        stack->add(*productRow_, [](Size s) { return Rect{10, 0, s.width - 20, s.height}; });
        stack->add(*websiteRow_, [](Size s) { return Rect{10, 0, s.width - 20, s.height}; });
        // Both rows stay in the stack at the same place, and only their effects and targeting
        // change. The hidden one must give up targeting, or it could take clicks meant for the row
        // shown.
        auto place = [this](bool animated) {
            const bool product = home_.options().figmaPrototypeMode.get() == FigmaPrototypeMode::product;
            EffectBin* shown = product ? productRow_ : websiteRow_;
            EffectBin* hidden = product ? websiteRow_ : productRow_;
            shown->set_can_target(true);
            hidden->set_can_target(false);
            if (!animated) {
                shown->setEffect(kShownRow);
                hidden->setEffect(kRemovedRow);
                return;
            }
            // The arriving row still stands at kRemovedRow from when it was last hidden. It is set
            // to kInsertedRow first, so that it enters from there instead of retracing the way it
            // left.
            shown->setEffect(kInsertedRow);
            shown->model().animateTo(kShownRow, optionClosureSpring);
            hidden->model().animateTo(kRemovedRow, optionClosureSpring);
        };
        // The first placement is made without animation; later mode changes are animated.
        place(false);
        bindings_.onChange([place] { place(true); }, home.options().figmaPrototypeMode);
        designRow_ = addRow(*stack, home.options().showDesignSizeOption, 15, 50, 0.06);
        designRowVisible_ = true;
    }

    auto* windowCard = makeFreeHomeOptionRowCard(*makeSizeRow(SizeRow::windowWidth));
    // The first row below the header is spaced by 15 and those after it by 10, so this row's
    // spacing depends on whether the design row precedes it.
    windowRow_ = addRow(*windowCard, home.options().showWindowWidthOption, figma ? 10 : 15, 50, offset + 0.06);

    cornerSetting_ = Gtk::make_managed<FreeHomeCornerRadiusSetting>(home);
    auto* cornerCard = Gtk::make_managed<FrameStack>();
    cornerCard->setNaturalSize(Size{400, 114});
    cornerCard->set_size_request(400, 114);
    cornerCard->set_halign(Gtk::Align::CENTER);
    cornerCard->add(*makeHomePanelSurface(VelraShape::roundedRectangle(24)));
    cornerCard->add(*cornerSetting_);
    // Keeps what the setting draws inside the same rounding as the card's surface.
    cornerCard->setClip([] { return VelraShape::roundedRectangle(24); });
    addRow(*cornerCard, home.options().showCornerRadiusOption, 10, 114, offset + 0.12);

    auto* shadowCard = makeFreeHomeOptionRowCard(*makeFreeHomeChromeShadowRow(home, bindings_));
    addRow(*shadowCard, home.options().showChromeShadowOption, 10, 50, offset + 0.18);

    // With all rows open, their spacings and heights add up to 249 for a website (15 + 50, 10 +
    // 114, 10 + 50) and 309 with the design row, which is why the height depends on the source.
    drawer_ = Gtk::make_managed<PremiumDrawerViewport>(*rows_, true, expandedHeight(figma));
    append(*drawer_);

    // Moving the radius ends any editing.
    bindings_.onChange([&home] { home.options().focusedInput = std::nullopt; }, home.options().cornerRadiusValue);
    // The filter is handed the observable itself, so a correction lands in the model and reaches
    // the editors through their own bindings. The pointer is captured by value because the loop
    // variable is gone when the handler runs.
    for (Observable<std::string>* text :
         {&home.options().designWidthText, &home.options().designHeightText, &home.options().windowWidthText})
        bindings_.onChange([text] { HomeSourceOptionsModel::sizeFieldDigitsFilter(*text); }, *text);
    signal_destroy().connect([this] { release(); });
}

FreeHomeWindowSettingsDrawer::~FreeHomeWindowSettingsDrawer() { release(); }

// Called both when the widget is destroyed and from the destructor, so whatever is added here must
// bear running twice. The popover is only forgotten, not deleted.
void FreeHomeWindowSettingsDrawer::release() {
    bindings_.disconnect();
    // The tooltip goes with the product row it is anchored to.
    tooltip_ = nullptr;
}

// The corner setting is made for each source, so it needs no test for null here.
void FreeHomeWindowSettingsDrawer::setPreviewImage(ImageRef image) {
    cornerSetting_->setPreviewImage(std::move(image));
}

// The kinds differ in their cells: the product row has an editable width and height, the other two
// a width beside a fixed AUTO height. They also differ in what comes back: the product row returns
// a finished card, while the others return a bare row that the caller must put in a card.
Gtk::Widget* FreeHomeWindowSettingsDrawer::makeSizeRow(SizeRow kind) {
    const bool product = kind == SizeRow::product;
    const bool isWindow = kind == SizeRow::windowWidth;
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    row->set_valign(Gtk::Align::CENTER);
    const char* asset = product ? "design-size-icon" : isWindow ? "window-width-icon" : "design-width-icon";
    const char* symbol = product ? "aspectratio" : isWindow ? "macwindow" : "arrow.left.and.right";
    const char* title = product ? "Design Size" : isWindow ? "Window Width" : "Design Width";
    row->append(*makeHomeIcon(asset, symbol, 20, homeWhite(0.72)));
    auto* label = makeTextLabel(title, {.size = 16, .colour = homeWhite(0.82)});
    label->set_valign(Gtk::Align::CENTER);
    label->set_hexpand(true);
    row->append(*label);

    auto* pair = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 2);
    // Two cells of 104 and the gap of 2 make 210.
    pair->set_size_request(210, 40);
    pair->set_valign(Gtk::Align::CENTER);
    pair->set_margin_end(5);
    if (isWindow) {
        pair->append(*makeWindowWidthCell());
        pair->append(*makeAutoCell());
    } else {
        pair->append(*makeDesignCell(home_.options().designWidthText, Field::designWidth, true));
        pair->append(product ? *makeDesignCell(home_.options().designHeightText, Field::designHeight, false)
                             : *makeAutoCell());
    }
    row->append(*pair);
    if (!product) return row;

    // The product row builds its card itself: 15 in on the leading side and 5 on
    // the trailing one.
    row->set_margin_start(15);
    row->set_margin_end(5);
    // The product row carries the 5 points on the trailing side itself, so the pair's own margin
    // is dropped; keeping both would inset the cells by 10.
    pair->set_margin_end(0);
    auto* card = Gtk::make_managed<BackgroundBin>(*makeHomePanelSurface(VelraShape::roundedRectangle(25)), *row);
    card->set_size_request(400, 50);
    // The first click anywhere on it opens the tooltip; the click goes on to the
    // cell as well.
    auto click = Gtk::GestureClick::create();
    // In the capture phase the event passes the card on its way down to the cell, so the card
    // hears clicks on the cells and editors too.
    click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    click->signal_released().connect([this](int, double, double) { home_.options().showDesignSizeTooltipOnce(); });
    card->add_controller(click);
    tooltip_ = makeFreeHomeHelpPopover(*card, HomeSourceOptionsModel::designSizeTooltipText, 250, 0.3);
    tooltip_->set_autohide(true);
    bindFreeHomePopover(*tooltip_, home_.options().isShowingDesignSizeTooltip, bindings_);
    return card;
}

// The text lives in the model and the editor is only a view of it. Each change of the text or the
// focused input builds a fresh description and updates the editor with it. `text` is kept by
// reference in the handlers, so it must outlive the cell.
Gtk::Widget* FreeHomeWindowSettingsDrawer::makeDesignCell(Observable<std::string>& text, Field field, bool isLeft) {
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    content->set_valign(Gtk::Align::CENTER);
    auto* label = makeTextLabel(isLeft ? "W" : "H", cellTextStyle(0.4));
    label->set_valign(Gtk::Align::CENTER);
    label->set_hexpand(true);
    content->append(*label);

    FreeHomeView& home = home_;
    // Used for the first build and for each update, so both describe the editor in the same way.
    // It is copied into the binding and therefore captures the home and the text, not the drawer.
    auto describe = [&home, &text, field] {
        StableSingleLineTextFieldDescription d;
        d.text = Binding<std::string>::to(text);
        d.isFocused = homeInputFocusBinding(home.options().focusedInput, field);
        // The editor's own placeholder is empty and transparent because the cell draws the "0"
        // itself, which lets it fade.
        d.placeholder = "";
        d.placeholderColor = Gdk::RGBA(0, 0, 0, 0);
        d.textColor = Gdk::RGBA(1, 1, 1, 1);
        d.fontSize = 16;
        d.alignment = TextAlignment::trailing;
        d.selectAllOnFocusWhenZero = false;
        d.onCommit = [&home] { home.options().focusedInput = std::nullopt; };
        return d;
    };
    auto* editor = Gtk::make_managed<StableSingleLineTextField>(describe());
    editor->setAccessibleName(isLeft ? "Width" : "Height");
    bindings_.onChange([editor, describe] { editor->update(describe()); }, text, home.options().focusedInput);

    // The editor and, while the text is empty, the placeholder "0" that fades
    // while the cell edits.
    auto* frame = Gtk::make_managed<FrameStack>();
    frame->setNaturalSize(Size{54, 24});
    frame->set_size_request(54, 24);
    frame->set_valign(Gtk::Align::CENTER);
    auto* placeholder = makeTextLabel("0", cellTextStyle(0.4));
    placeholder->set_xalign(1);
    placeholder->set_yalign(0.5);
    placeholder->set_can_target(false);
    auto* placeholderBin = Gtk::make_managed<EffectBin>(*placeholder);
    placeholderBin->set_can_target(false);
    // Added before the editor, so the "0" lies beneath the caret and the typed text.
    frame->add(*placeholderBin);
    frame->add(*editor);
    // Text and focus act separately on the "0". In an empty cell it shows at rest and fades out on
    // focus; once there is text it is hidden outright, focused or not.
    bindings_.watch([placeholderBin, &text] { placeholderBin->set_visible(text.get().empty()); }, text);
    bindings_.watch(
        [placeholderBin, &home, field] {
            const bool focused = home.options().focusedInput.get() == field;
            placeholderBin->model().animateTo(Effect{.opacity = focused ? 0.0 : 1.0}, Animation::easeOut(0.18));
        },
        home.options().focusedInput);
    content->append(*frame);

    auto* cell = makeCellFrame(isLeft, *content);
    // The border lies over the whole cell, so it must let clicks through to the editor and the
    // cell's own gesture.
    auto* sweep = Gtk::make_managed<VelraSweepingBorder>(cellShape(isLeft), 0, false);
    sweep->set_can_target(false);
    cell->add(*sweep);
    cell->setClip([isLeft] { return cellShape(isLeft); });
    // The design cells all watch the same flag and progress, so the sweep runs in step across
    // width and height.
    bindings_.watch(
        [sweep, &home] {
            sweep->setActive(home.options().isDesignSizeShimmerActive.get());
            followValue(sweep->progress(), home.options().designSizeShimmerProgress.get());
        },
        home.options().isDesignSizeShimmerActive, home.options().designSizeShimmerProgress);

    auto click = Gtk::GestureClick::create();
    // A press on the label or the padding counts as well. It only names the field in the model,
    // and the focus binding in the description carries that to the editor.
    click->signal_pressed().connect([&home, field](int, double, double) { home.options().focusedInput = field; });
    cell->add_controller(click);
    cell->set_can_target(true);
    return &macCursorModifier(*cell, Cursor::iBeam(), kIBeamPriority);
}

// Does by hand what the description does for the design cells: it keeps text and focus in step
// with the model in both directions. The model is again the one that decides, and the widget's
// signals only report to it.
Gtk::Widget* FreeHomeWindowSettingsDrawer::makeWindowWidthCell() {
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    content->set_valign(Gtk::Align::CENTER);
    auto* label = makeTextLabel("W", cellTextStyle(0.4));
    label->set_valign(Gtk::Align::CENTER);
    content->append(*label);

    // A plain text field: trailing, white, no placeholder, filling the cell after
    // the label.
    auto* editor = Gtk::make_managed<AccessibleText>();
    gtk_accessible_update_property(GTK_ACCESSIBLE(editor->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Window width", -1);
    editor->add_css_class("velra-size-text");
    editor->set_alignment(1);
    editor->set_hexpand(true);
    editor->set_valign(Gtk::Align::CENTER);
    editor->set_width_chars(1);
    installSizeTextStyle(*editor);
    content->append(*editor);

    FreeHomeView& home = home_;
    // Replacing the text makes the editor emit its changed signal while set_text still runs. The
    // flag marks such changes as coming from the model, so that a passing state is not written
    // back as typing. It is shared because both handlers outlive this function.
    auto syncing = std::make_shared<bool>(false);
    bindings_.watch(
        [editor, &home, syncing] {
            // While the user types, the model already holds the editor's text. Returning here
            // avoids setting it again, which could move the caret.
            if (std::string(editor->get_text()) == home.options().windowWidthText.get()) return;
            *syncing = true;
            editor->set_text(home.options().windowWidthText.get());
            *syncing = false;
        },
        home.options().windowWidthText);
    editor->signal_changed().connect([editor, &home, syncing] {
        if (*syncing) return;
        const std::string typed = editor->get_text();
        if (typed != home.options().windowWidthText.get()) home.options().windowWidthText = typed;
    });
    // Return ("activate" is not wrapped by gtkmm for Gtk::Text).
    g_signal_connect_swapped(editor->gobj(), "activate", G_CALLBACK(+[](gpointer data) {
                                 // The swapped connection passes &home as the first argument, so
                                 // the lambda needs no capture and can serve as a plain C
                                 // callback. Clearing the focused input then takes the focus away
                                 // through the binding below.
                                 static_cast<FreeHomeView*>(data)->options().focusedInput = std::nullopt;
                             }),
                             &home);
    auto focus = Gtk::EventControllerFocus::create();
    focus->signal_enter().connect([&home] { home.options().focusedInput = Field::windowWidth; });
    // The focus may leave because another field was chosen. If focusedInput already names
    // designWidth, for example, clearing it here would cancel that choice, so it is cleared only
    // while it still names this field.
    focus->signal_leave().connect([&home] {
        if (home.options().focusedInput.get() == Field::windowWidth) home.options().focusedInput = std::nullopt;
    });
    editor->add_controller(focus);
    // The way back from the model to the widget. Testing has_focus first means it acts only when
    // the two disagree, so the enter and leave handlers above and this one don't keep setting each
    // other off.
    bindings_.onChange(
        [editor, &home] {
            const bool wanted = home.options().focusedInput.get() == Field::windowWidth;
            if (wanted && !editor->has_focus()) {
                // Keeps the caret and leaves the text unselected, so the next key adds to the
                // number instead of replacing it.
                editor->grab_focus_without_selecting();
            } else if (!wanted && editor->has_focus()) {
                // An editor that is in no window has no root, hence the test.
                if (auto* root = editor->get_root()) root->unset_focus();
            }
        },
        home.options().focusedInput);

    auto* cell = makeCellFrame(true, *content);
    auto click = Gtk::GestureClick::create();
    click->signal_pressed().connect([&home](int, double, double) { home.options().focusedInput = Field::windowWidth; });
    cell->add_controller(click);
    return &macCursorModifier(*cell, Cursor::iBeam(), kIBeamPriority);
}

// The right half for rows without a height of their own to set. It has no editor and keeps the
// normal cursor.
Gtk::Widget* FreeHomeWindowSettingsDrawer::makeAutoCell() {
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    content->set_valign(Gtk::Align::CENTER);
    auto* h = makeTextLabel("H", cellTextStyle(0.4));
    h->set_hexpand(true);
    content->append(*h);
    content->append(*makeTextLabel("AUTO", cellTextStyle(0.4)));
    auto* cell = makeCellFrame(false, *content);
    FreeHomeView& home = home_;
    auto click = Gtk::GestureClick::create();
    // There is nothing to edit here, so a press ends the editing of whichever field had the focus.
    click->signal_pressed().connect([&home](int, double, double) { home.options().focusedInput = std::nullopt; });
    cell->add_controller(click);
    return cell;
}

}  // namespace velra
