/*
 * Builds the option page's switch rows, help popups and entrance wrappers as managed widgets, and
 * assembles three of the rows into a titled section. A click goes to the options model held by the
 * home view, while the switch and the help bubble follow the observable flag through the caller's
 * StateBindings. The callbacks keep plain references and pointers to the home view and its flags,
 * so those have to outlive the widgets and the bindings. Content is wrapped from the inside out:
 * row, card, picture, entrance effect, then the row that shows or hides it.
 */
#include "home/FreeHomeOptionRows.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>

#include "home/HomeSourceOptionsModel.h"
#include "home/FreeHomeHelpBubble.h"
#include "ui/BackdropBlurs.h"
#include "ui/BackgroundBin.h"
#include "ui/ChromeShadowToggle.h"
#include "ui/FrameStack.h"
#include "ui/FreeHomeStyle.h"
#include "ui/ImagePageOptionEntranceModifier.h"
#include "ui/OptionClosure1Row.h"
#include "ui/PixelPictureBin.h"
#include "ui/PremiumDrawerViewport.h"
#include "ui/ScaleOnlyBounceButtonStyle.h"
#include "ui/TextLabel.h"

namespace velra {

namespace {


// Red, green and blue are scaled to 0–255 and cut down to whole numbers, so 0.5 becomes 127. Alpha
// stays a fraction, as CSS expects in rgba().
std::string cssColour(const Gdk::RGBA& c) {
    return "rgba(" + std::to_string(int(c.get_red() * 255)) + "," + std::to_string(int(c.get_green() * 255)) + "," +
           std::to_string(int(c.get_blue() * 255)) + "," + std::to_string(c.get_alpha()) + ")";
}

// Runs its body once per process. The rules are attached to the display instead of to the widget
// passed in, so the first help popover brings them in for the later ones too.
void installPopoverStyle(Gtk::Widget& any) {
    static bool installed = false;
    if (installed) return;
    installed = true;
    // The ultra-thin material's tint: a popover is a surface of its own, with no
    // backdrop of the window to blur.
    const auto tint = VelraMaterial::ultraThin().fallbackTint;
    auto css = Gtk::CssProvider::create();
    css->load_from_data("popover.velra-help > contents { background: " + cssColour(tint) +
                        "; padding: 0; border-radius: 12px; box-shadow: none; border: none; }"
                        "popover.velra-help > arrow { background: " +
                        cssColour(tint) +
                        "; border: none; }"
                        ".velra-help-body { background: transparent; }");
    // The display takes its own reference to the provider, so the rules stay in force after the
    // local pointer is gone.
    gtk_style_context_add_provider_for_display(any.get_display()->gobj(), GTK_STYLE_PROVIDER(css->gobj()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

// The 15 point inset is set on the content itself, replacing any start margin it had. Centred in
// the section's 420 point column, the 400 point card leaves 10 points on either side.
Gtk::Widget* makeFreeHomeOptionRowCard(Gtk::Widget& content) {
    content.set_margin_start(15);
    auto* card = Gtk::make_managed<BackgroundBin>(*makeHomePanelSurface(VelraShape::roundedRectangle(25)), content);
    card->set_size_request(400, 50);
    card->set_halign(Gtk::Align::CENTER);
    return card;
}

Gtk::Widget* makeFreeHomePictured(Gtk::Widget& content) {
    auto* bin = Gtk::make_managed<PixelPictureBin>(content);
    bin->set_halign(content.get_halign());
    bin->set_valign(content.get_valign());
    bin->set_margin_start(content.get_margin_start());
    bin->set_margin_end(content.get_margin_end());
    bin->set_margin_top(content.get_margin_top());
    bin->set_margin_bottom(content.get_margin_bottom());
    // Cleared only now that the bin has copied the values. Clearing them earlier would lose them,
    // and leaving them would apply them twice: a start margin of 25 would put the content 50
    // points in.
    content.set_halign(Gtk::Align::FILL);
    content.set_valign(Gtk::Align::FILL);
    content.set_margin(0);
    return bin;
}

// The popover is parented to the anchor by hand and starts closed; bindFreeHomePopover can then
// tie it to a flag.
Gtk::Popover* makeFreeHomeHelpPopover(Gtk::Widget& anchor, const std::string& text, double width,
                                      double backgroundOpacity) {
    auto* popover = Gtk::make_managed<Gtk::Popover>();
    popover->add_css_class("velra-help");
    popover->set_has_arrow(true);
    popover->set_autohide(true);
    popover->set_position(Gtk::PositionType::RIGHT);
    auto* label = makeTextLabel(text, {.size = 13, .colour = homeWhite(0.92), .lines = TextStyle::Lines::wrapped});
    // The text gets the width less the 14 point margin on both sides, so a body of 220 leaves 192.
    label->set_size_request(int(width - 28), -1);
    // Keeps the label's natural width tiny, so that the size request decides where the text wraps;
    // otherwise a long text would ask for a wider popover.
    label->set_max_width_chars(1);
    auto* body = Gtk::make_managed<BackgroundBin>(
        *Gtk::make_managed<ShapeSurface>(VelraShape::rectangle(),
                                         ShapeFill::solid(withOpacity(colorFromHex("000000"), backgroundOpacity))),
        *label);
    label->set_margin(14);
    body->set_size_request(int(width), -1);
    popover->set_child(*body);
    popover->set_parent(anchor);
    // A widget attached with set_parent is not released by its parent, so it has to be detached
    // before the anchor is finalised. The check covers a popover that has already been detached.
    anchor.signal_destroy().connect([popover] {
        if (popover->get_parent()) popover->unparent();
    });
    installPopoverStyle(anchor);
    return popover;
}

void bindFreeHomePopover(Gtk::Popover& popover, Observable<bool>& flag, StateBindings& bindings) {
    bindings.watch(
        [&popover, &flag] {
            // Ends the round trip between flag and popover: when closing the popover has set the
            // flag false, this runs again, finds both equal and does nothing.
            if (flag.get() == popover.get_visible()) return;
            if (flag.get()) {
                // A popover can only open inside a window, so one whose anchor has no root yet is
                // left closed.
                if (popover.get_parent() && popover.get_parent()->get_root()) popover.popup();
            } else {
                popover.popdown();
            }
        },
        flag);
    // This connection belongs to the popover and not to the bindings, so the flag must live as
    // long as the popover. When the flag itself caused the closing it is already false, and
    // nothing is written.
    popover.signal_closed().connect([&flag] {
        if (flag.get()) flag = false;
    });
}

Gtk::Widget* makeFreeHomeHelpButton(FreeHomeView& home, Observable<bool>& flag, const std::string& text,
                                    double backgroundOpacity, StateBindings& bindings, Gtk::Label** labelOut) {
    auto* label = Gtk::make_managed<FrameStack>();
    label->setNaturalSize(Size{30, 30});
    label->add(*Gtk::make_managed<ShapeSurface>(VelraShape::circle(),
                                                ShapeFill::verticalGradient(homeWhite(0.06), homeWhite(0.22)),
                                                ShapeStroke{homeWhite(0.08), 1}));
    // Centres the 20 point icon: in the 30 point circle it starts at 5, 5.
    label->add(*makeHomeIcon("presentation-mode-help-icon", "questionmark", 20, homeWhite(0.72)), [](Size s) {
        return Rect{(s.width - 20) / 2, (s.height - 20) / 2, 20, 20};
    });
    auto styled = ScaleOnlyBounceButtonStyle::lively().makeButton(
        *label, [&home, &flag] { home.options().toggleOptionHelp(flag); });
    styled.button->setAccessibleName("Help");
    styled.region->set_valign(Gtk::Align::CENTER);
    // Held by the binding that shows it; let go of the window when its button goes.
    auto bubble = std::make_shared<FreeHomeHelpBubble>(*styled.region, text, 220, backgroundOpacity);
    // A bubble that closes by itself passes that on to the flag. The handler captures the flag
    // alone; capturing the bubble's shared pointer would make the bubble own itself and never be
    // freed.
    bubble->onDismiss = [&flag] {
        if (flag.get()) flag = false;
    };
    bindings.watch([bubble, &flag] { bubble->setShown(flag.get()); }, flag);
    // Holds the bubble weakly, so this handler does not prolong its life and does nothing if the
    // bindings have already let it go.
    styled.region->signal_destroy().connect([weak = std::weak_ptr<FreeHomeHelpBubble>(bubble)] {
        if (auto b = weak.lock()) b->setShown(false);
    });
    // The label belongs to the bubble, so the caller should use it only while the bindings hold
    // that bubble.
    if (labelOut) *labelOut = &bubble->label();
    return styled.region;
}

Gtk::Widget* makeFreeHomeOptionRow(FreeHomeView& home, const FreeHomeOptionRowSpec& spec, StateBindings& bindings) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    row->set_valign(Gtk::Align::CENTER);
    row->append(*makeHomeIcon(spec.asset, spec.fallbackSymbol, 20, homeWhite(0.72)));
    auto* title = makeTextLabel(spec.title, {.size = 16, .colour = homeWhite(0.82)});
    title->set_valign(Gtk::Align::CENTER);
    title->set_hexpand(true);
    row->append(*title);

    if (Observable<bool>* help = spec.helpFlag) {
        // The two help texts are told apart by the address of the flag, not its value. A help flag
        // other than the cursor's gets the presentation text.
        const bool isCursor = help == &home.options().isShowingCursorHelp;
        Gtk::Label* text = nullptr;
        auto* button = makeFreeHomeHelpButton(
            home, *help, isCursor ? HomeSourceOptionsModel::cursorHelpText : home.options().presentationHelpText(),
            0.42, bindings, &text);
        row->append(*button);
        // The presentation text is asked for again whenever the Dock option changes; the cursor
        // text is a constant and needs no binding.
        if (!isCursor) {
            bindings.watch([&home, text] { text->set_text(home.options().presentationHelpText()); },
                           home.options().isPresentationDockVisible);
        }
    }

    // Must not be null, unlike helpFlag. The pointer is copied out because the callbacks outlive
    // the spec, which may be a temporary, as it is for the Chrome Shadow row.
    Observable<bool>* flag = spec.flag;
    auto* toggle = Gtk::make_managed<ChromeShadowToggle>(flag->get(), home.visibleHeight.get());
    auto styled =
        ScaleOnlyBounceButtonStyle::lively().makeButton(*toggle, [&home, flag] { home.options().toggleOption(*flag); });
    styled.button->setAccessibleName(spec.title);
    styled.region->set_valign(Gtk::Align::CENTER);
    styled.region->set_margin_end(5);
    row->append(*styled.region);
    // Keeps the drawn switch and the pressed state read by assistive technology on the same value.
    // The final -1 ends the argument list of the C call.
    bindings.watch(
        [toggle, flag, button = styled.button] {
            toggle->setOn(flag->get());
            gtk_accessible_update_state(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_STATE_PRESSED,
                                        flag->get() ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
        },
        *flag);
    bindings.watch([toggle, &home] { toggle->setCanvasHeight(home.visibleHeight.get()); }, home.visibleHeight);
    return row;
}

Gtk::Widget* makeFreeHomeChromeShadowRow(FreeHomeView& home, StateBindings& bindings) {
    return makeFreeHomeOptionRow(home,
                                 {"Chrome Shadow", "chrome-shadow-icon", "circle.lefthalf.filled",
                                  &home.options().isChromeShadowEnabled, nullptr},
                                 bindings);
}

Gtk::Widget* makeFreeHomeOptionEntrance(Gtk::Widget& content, FreeHomeView& home, std::function<double()> delay,
                                        StateBindings& bindings) {
    // Under cairo the row is drawn from one picture of it while it stays the same: it enters (and
    // the window grows under it) without its surfaces, clips and text being drawn again each frame.
    auto* bin = Gtk::make_managed<EffectBin>(*makeFreeHomePictured(content));
    // Sets the starting look directly from the present state; the handler below moves the same
    // bin's model on later changes.
    bin->setEffect(ImagePageOptionEntranceModifier{home.options().imagePageOptionsVisible.get(), delay()}.effect());
    bindings.onChange(
        [bin, &home, delay] {
            ImagePageOptionEntranceModifier{home.options().imagePageOptionsVisible.get(), delay()}.update(bin->model());
        },
        home.options().imagePageOptionsVisible);
    return bin;
}

// ---- Customisation ----

FreeHomeCustomisationSection::FreeHomeCustomisationSection(FreeHomeView& home)
    : Glib::ObjectBase("FreeHomeCustomisationSection"), Gtk::Box(Gtk::Orientation::VERTICAL, 0), home_(home) {
    // Makes a function that picks between two delays when it is called, so a change of the
    // selected prototype is taken into account. The title, for instance, waits 0.24 normally and
    // 0.30 with a Figma prototype.
    const auto figmaDelay = [&home](double other, double figma) {
        return [&home, other, figma] { return home.options().selectedFigmaPrototype.get() ? figma : other; };
    };
    auto* title = makeTextLabel("Customisation", {.size = 16, .colour = homeWhite(0.5)});
    title->set_margin_start(25);
    title->set_size_request(-1, 20);
    append(*makeFreeHomeOptionEntrance(*title, home, figmaDelay(0.24, 0.30), bindings_));

    // A null `visible` means the row is always shown. Each row's delays are 0.06 later than those
    // of the row before it, so the rows enter one after another.
    struct RowEntry {
        FreeHomeOptionRowSpec spec;
        Observable<bool>* visible;
        double topSpacing;
        bool collapses;
        double delay, figmaDelay;
    };
    const RowEntry entries[] = {
        {{"Show cursor", "show-cursor-icon", "cursorarrow", &home.options().isShowCursorEnabled,
          &home.options().isShowingCursorHelp},
         nullptr,
         15,
         false,
         0.30,
         0.36},
        {{"Presentation Mode", "presentation-mode-icon", "rectangle.on.rectangle",
          &home.options().isPresentationModeEnabled, &home.options().isShowingPresentationHelp},
         &home.options().showPresentationModeOption,
         10,
         false,
         0.36,
         0.42},
        {{"Show Dock", "show-dock-icon", "rectangle.bottomthird.inset.filled",
          &home.options().isPresentationDockVisible, nullptr},
         &home.options().isPresentationModeEnabled,
         10,
         true,
         0.42,
         0.48},
    };
    auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    rows->set_size_request(420, -1);
    rows->set_valign(Gtk::Align::START);
    for (const auto& entry : entries) {
        auto* card = makeFreeHomeOptionRowCard(*makeFreeHomeOptionRow(home, entry.spec, bindings_));
        auto* entered = makeFreeHomeOptionEntrance(*card, home, figmaDelay(entry.delay, entry.figmaDelay), bindings_);
        const bool visible = entry.visible ? entry.visible->get() : true;
        auto* row = Gtk::make_managed<OptionClosure1Row>(*entered, visible, entry.topSpacing, 50, entry.collapses);
        if (Observable<bool>* flag = entry.visible)
            bindings_.onChange([row, flag] { row->setVisible(flag->get()); }, *flag);
        // The Dock row is recognised by its flag's address, so showDockRow() depends on that entry
        // staying in the table.
        if (entry.spec.flag == &home.options().isPresentationDockVisible) showDockRow_ = row;
        rows->append(*row);
    }
    // These totals must match the table above: 15 + 50 + 10 + 50 = 125 for the first two rows, and
    // another 10 + 50 for Show Dock makes 185. The height follows the same flag that shows the
    // Dock row.
    auto height = [&home] { return home.options().isPresentationModeEnabled.get() ? 185.0 : 125.0; };
    drawer_ = Gtk::make_managed<PremiumDrawerViewport>(*rows, true, height());
    bindings_.onChange([this, height] { drawer_->setExpandedHeight(height()); },
                       home.options().isPresentationModeEnabled);
    append(*drawer_);
    // The callbacks hold raw pointers to child widgets, so they are cut off when the widget is
    // destroyed, which can come before the C++ destructor. The destructor disconnects again for
    // the case where it comes first.
    signal_destroy().connect([this] { bindings_.disconnect(); });
}

FreeHomeCustomisationSection::~FreeHomeCustomisationSection() { bindings_.disconnect(); }

}  // namespace velra
