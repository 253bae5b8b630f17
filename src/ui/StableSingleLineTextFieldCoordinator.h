#pragma once
// The sync rules of StableSingleLineTextField, apart from GTK: how the field's string, its editing
// state and the caller's `text` and `isFocused` bindings follow each other. The widget implements
// StableTextFieldHost over Gtk::Text and forwards its events here; tests drive a fake host.
//
// Rules in short: while the user edits a focused field, the field's string wins (an update carrying
// an older text never replaces the typing); an idle field shows the binding's text at once; setting
// isFocused true focuses the field, false ends editing and then syncs the text; Return commits and
// ends editing (onCommit before onEndEditing); the caret is white in every focus path; a lone "0" is
// selected on focus when asked. Deferred steps run on a later turn of the main scheduler.

#include <gdkmm/rgba.h>

#include <functional>
#include <string>

#include "core/Task.h"
#include "ui/Binding.h"

namespace velra {

enum class TextAlignment { leading, center, trailing };

struct StableSingleLineTextFieldDescription {
    Binding<std::string> text = Binding<std::string>::constant({});
    Binding<bool> isFocused = Binding<bool>::constant(false);
    std::string placeholder;
    Gdk::RGBA textColor = Gdk::RGBA("white");
    Gdk::RGBA placeholderColor = Gdk::RGBA("rgba(255,255,255,0.4)");
    double fontSize = 13;
    TextAlignment alignment = TextAlignment::leading;
    bool selectAllOnFocusWhenZero = false;
    std::function<void()> onCommit;
    std::function<void()> onEndEditing;
};

// What the coordinator needs of the real field.
class StableTextFieldHost {
public:
    virtual ~StableTextFieldHost() = default;
    virtual std::string string() const = 0;
    virtual void setString(const std::string& text) = 0;
    virtual bool isEditing() const = 0;     // holds the keyboard focus
    virtual bool isInWindow() const = 0;
    virtual void makeFirstResponder() = 0;  // focus, without selecting
    // Takes the focus away from the field (the window's focus goes to nothing). Ends editing, and so
    // calls back didEndEditing before it returns.
    virtual void resignFirstResponder() = 0;
    virtual void setCaretWhite() = 0;
    virtual void selectAll() = 0;
    virtual void applyStyle(const StableSingleLineTextFieldDescription& description) = 0;
};

class StableSingleLineTextFieldCoordinator {
public:
    explicit StableSingleLineTextFieldCoordinator(StableTextFieldHost& host);

    const StableSingleLineTextFieldDescription& parent() const { return parent_; }

    // Called on creation (after the host is configured) and whenever the caller's state changes.
    void update(StableSingleLineTextFieldDescription description);

    // Events of the field.
    void didBeginEditing();
    void didChange();
    void didEndEditing();
    // Return: "insertNewline". Answers whether the command was handled (every other command,
    // Escape included, is left to the field).
    bool doCommand(const std::string& command);
    // The field has just become the focus (click, tab, programmatic): the caret turns white later.
    void didBecomeFirstResponder();

private:
    void focusField();
    void later(std::function<void()> step);

    StableTextFieldHost& host_;
    StableSingleLineTextFieldDescription parent_;
    Lifetime lifetime_;
};

}  // namespace velra
