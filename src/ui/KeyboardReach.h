#pragma once
// The keyboard reaches what the pointer reaches. Pages and controls that are not shown stay in the
// widget tree (faded out, slid away, waiting to animate in) and are made to ignore the pointer;
// this keeps Tab, the arrow keys and Space/Return away from them too, and screen readers (they are
// not presented), and shows where the focus is while the keyboard moves it. A focus the keyboard
// put on something that goes (its page closed, a sheet covering it) follows the user: back to the
// control that opened what goes, where that shows again, else to the first control of the page
// shown now.
//
//   guardKeyboardFocus(window);   // once, for each of the application's windows

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <string>

namespace velra {

// The keyboard focus ring's colour, the system accent blue: it shows on the dark surfaces and on
// the white capsules alike. Widgets with the CSS class "velra-focus-ring" get it as their outline
// while the keyboard focus is on them ("velra-focus-ring-round" rounds it).
inline constexpr const char* kFocusRingCss = "#0a84ff";

// Whether `widget` has the focus and the window shows it (the keyboard moved it there).
bool showsKeyboardFocus(GtkWidget* widget);
// The focus ring around `shape` (a widget's outline in its own coordinates), 2 points wide and
// 2 points off it.
void appendFocusRing(GtkSnapshot* snapshot, GskRoundedRect shape);
// The same ring inside `shape`, 2 points in from its edge.
void appendInnerFocusRing(GtkSnapshot* snapshot, GskRoundedRect shape);

// Space and Return, which press the focused control.
bool isActivationKey(guint keyval);

// Whether a key may reach `widget` now: it and every widget above it up to its window are
// mapped, take the pointer and are not fully transparent, and it lies (at least partly) inside
// the window.
bool isKeyboardReachable(GtkWidget* widget);

// Takes a page that stays in the tree while another covers it (or gives it back) out of the
// keyboard's reach and out of what screen readers present; pointer input is left as it is. A focus
// inside it leaves.
void setKeyboardInert(Gtk::Widget& page, bool inert);

// The window's own controls (close, minimise) and its footer belong to no page: a focus left behind
// never lands on them (Space there would close the window), only Tab takes it there.
void keepStrandedFocusAway(Gtk::Widget& control);

// A control drawn faint that takes no input (`deaf`, the control or the region around it, ignores
// the pointer): waiting for valid input, or with nothing to do. Screen readers find `control` where
// it shows and hear it disabled, with `reason` as its description when there is one; Tab passes
// over it, as over every disabled control.
void setShownDisabled(Gtk::Widget& deaf, Gtk::Widget& control, bool disabled, const std::string& reason = {});

// From now on the window's focus moves (Tab, Shift+Tab, arrows) pass over what is not reachable,
// Space or Return on a focus that stopped being reachable (its page went) press nothing (the focus
// leaves it), and the focus shows once the keyboard moves it, until the pointer is pressed. Shortly
// after each drawing, controls out of reach are hidden from screen readers (and given back when
// they show), and a keyboard focus left on something gone is moved on once the window stands still.
void guardKeyboardFocus(Gtk::Window& window);
// Only the last of those, for a window that moves its own focus: the ring shows once the keyboard
// moves the focus, until the pointer is pressed (GTK's own hides it 3 s after the key).
void keepKeyboardFocusShown(Gtk::Window& window);
// A window's own key moved its focus: the ring shows (at once: GTK shows it only once the key has
// gone through, and the key stops where it moved the focus).
void showFocusMovedByKeyboard(Gtk::Window& window);

}  // namespace velra
