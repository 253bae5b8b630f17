#pragma once
// Toasts and notices are read out as they come. GTK 4.8 has no way to ask a screen reader to speak;
// what readers announce is an alert (a notification, to AT-SPI) that joins the tree when it shows,
// named by its words. Away, it leaves the tree.
//
//   makeAnnouncedAlert(toast);             // once, before the toast is in a window
//   announceAlert(toast, "PDF exported");  // it shows (again with new words: announced anew)
//   withdrawAlert(toast);                  // it went

#include <gtkmm/widget.h>

#include <string>

namespace velra {

void makeAnnouncedAlert(Gtk::Widget& toast);
void announceAlert(Gtk::Widget& toast, const std::string& message);
void withdrawAlert(Gtk::Widget& toast);

}  // namespace velra
