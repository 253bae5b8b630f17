#pragma once
// The option page's switch rows and their shared card: an icon, a title, for
// Show cursor and Presentation Mode a round help button with its popover, and
// the switch. The Chrome Shadow row sits in the window settings drawer; the
// other three form the "Customisation" section.
//
//   auto* shadow = makeFreeHomeOptionRowCard(*makeFreeHomeChromeShadowRow(home,
//   bindings)); auto* customisation =
//   Gtk::make_managed<FreeHomeCustomisationSection>(home);

#include <gtkmm/box.h>
#include <gtkmm/popover.h>

#include <string>

#include "home/FreeHomeView.h"
#include "ui/EffectBin.h"
#include "ui/StateBindings.h"

namespace velra {

class PremiumDrawerViewport;
class OptionClosure1Row;

// The card around one row's content: 400 × 50, radius 25, the panel surface.
Gtk::Widget* makeFreeHomeOptionRowCard(Gtk::Widget& content);

// `content` drawn from one picture of it under cairo (PixelPictureBin). Its alignment and margins
// move to the bin: at the bin's origin the content's drawing stays the same node from frame to
// frame, which is what lets the bin keep its picture.
Gtk::Widget* makeFreeHomePictured(Gtk::Widget& content);

// The help popover's text, 13 points in white at 0.92, 14 in from every side,
// `width` wide, on black at `backgroundOpacity`, over the ultra-thin material;
// its arrow on the trailing edge.
Gtk::Popover* makeFreeHomeHelpPopover(Gtk::Widget& anchor, const std::string& text, double width,
                                      double backgroundOpacity);
// Keeps a popover open while `flag` is true; a click elsewhere closes it and
// sets `flag` false.
void bindFreeHomePopover(Gtk::Popover& popover, Observable<bool>& flag, StateBindings& bindings);

// The round "?" button that toggles `flag`, with its help bubble of `text` drawn in the window
// (FreeHomeHelpBubble); the bubble's label is returned through `text` when asked.
Gtk::Widget* makeFreeHomeHelpButton(FreeHomeView& home, Observable<bool>& flag, const std::string& text,
                                    double backgroundOpacity, StateBindings& bindings, Gtk::Label** label = nullptr);

// One switch row's content (icon, title, optional help button, switch).
struct FreeHomeOptionRowSpec {
    std::string title;
    std::string asset;
    std::string fallbackSymbol;
    Observable<bool>* flag = nullptr;
    Observable<bool>* helpFlag = nullptr;  // none: no help button
};
Gtk::Widget* makeFreeHomeOptionRow(FreeHomeView& home, const FreeHomeOptionRowSpec& spec, StateBindings& bindings);
Gtk::Widget* makeFreeHomeChromeShadowRow(FreeHomeView& home, StateBindings& bindings);
// `content` entering with the option page (ImagePageOptionEntranceModifier on
// imagePageOptionsVisible, the delay asked at each change).
Gtk::Widget* makeFreeHomeOptionEntrance(Gtk::Widget& content, FreeHomeView& home, std::function<double()> delay,
                                        StateBindings& bindings);

// "Customisation" and its drawer of Show cursor, Presentation Mode and Show
// Dock.
class FreeHomeCustomisationSection : public Gtk::Box {
public:
    explicit FreeHomeCustomisationSection(FreeHomeView& home);
    ~FreeHomeCustomisationSection() override;

    PremiumDrawerViewport& drawer() { return *drawer_; }
    OptionClosure1Row& showDockRow() { return *showDockRow_; }

private:
    FreeHomeView& home_;
    PremiumDrawerViewport* drawer_ = nullptr;
    OptionClosure1Row* showDockRow_ = nullptr;
    StateBindings bindings_;
};

}  // namespace velra
