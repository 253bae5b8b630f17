#pragma once
// The application's one-line text field: a frameless Gtk::Text that keeps the user's typing while it
// edits, mirrors its text and focus into two bindings, reports Return and the end of editing, shows
// a white caret and the I-beam cursor, and never lets a press in it move the window.
//
//   Observable<std::string> address; Observable<bool> addressFocused;
//   auto* field = Gtk::make_managed<StableSingleLineTextField>(StableSingleLineTextFieldDescription{
//       .text = Binding<std::string>::to(address), .isFocused = Binding<bool>::to(addressFocused),
//       .placeholder = "Website URL", .fontSize = 14, .onCommit = [&] { start(); }});
//   // after changing `address` or `addressFocused` from outside:
//   field->update(description);
//
// "Editing" means being the window's focus widget, as a first responder is: switching to another
// window does not end editing. The sync rules live in StableSingleLineTextFieldCoordinator.

#include <glibmm/extraclassinit.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/text.h>

#include "ui/StableSingleLineTextFieldCoordinator.h"

namespace velra {

// A bare Gtk::Text stays out of the accessibility tree (it is meant to sit inside an entry): the
// field's own class takes the text box role, so a screen reader finds it, its name and its text.
class StableTextFieldClassInit : public Glib::ExtraClassInit {
protected:
    StableTextFieldClassInit();
};

// A plain one-line text with the same: a text box to screen readers, with its text, and the
// keyboard's focus ring. Name it with update_property(LABEL).
class AccessibleText : public StableTextFieldClassInit, public Gtk::Text {
public:
    AccessibleText();

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
};

class StableSingleLineTextField : public StableTextFieldClassInit, public Gtk::Text, private StableTextFieldHost {
public:
    explicit StableSingleLineTextField(StableSingleLineTextFieldDescription description);
    ~StableSingleLineTextField() override;

    void update(StableSingleLineTextFieldDescription description) { coordinator_.update(std::move(description)); }
    StableSingleLineTextFieldCoordinator& coordinator() { return coordinator_; }
    // While the user edits, typing wins over an update's text. An owner that replaced the text
    // itself (a refused paste, a cleaned line break) shows it with this, the caret at the end.
    void showReplacedText(const std::string& text);
    // What a screen reader calls the field when its placeholder is drawn by its owner, or says
    // too little ("0").
    void setAccessibleName(const std::string& name);

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    // StableTextFieldHost
    std::string string() const override;
    void setString(const std::string& text) override;
    bool isEditing() const override;
    bool isInWindow() const override;
    void makeFirstResponder() override;
    void resignFirstResponder() override;
    void setCaretWhite() override;
    void selectAll() override;
    void applyStyle(const StableSingleLineTextFieldDescription& description) override;

    void watchWindowFocus();
    void onWindowFocusChanged();

    StableSingleLineTextFieldCoordinator coordinator_;
    Glib::RefPtr<Gtk::CssProvider> css_;
    std::string cssClass_;
    std::string accessibleName_;
    bool settingString_ = false;
    bool editing_ = false;
    GtkWindow* watchedWindow_ = nullptr;
    gulong focusHandler_ = 0;
};

// The keyboard's focus ring of a text field, for a view drawn over the field to draw again on top.
void appendTextFocusRing(Gtk::Widget& text, const Glib::RefPtr<Gtk::Snapshot>& snapshot);

}  // namespace velra
