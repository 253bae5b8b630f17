#pragma once
// The sync rules of a comment card's text area, apart from GTK: the area's text and a two-way focus
// flag follow the comment, refused edits are put back, focus is taken when asked (one request per
// main-queue turn), and a press in the window outside the card ends editing. VelraCommentTextEditor
// implements the host over Gtk::TextView; tests drive a fake.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "core/Geometry.h"
#include "core/Task.h"
#include "ui/Binding.h"

namespace velra {

struct VelraCommentTextEditorDescription {
    Binding<std::string> text = Binding<std::string>::constant({});
    Binding<bool> isFocused = Binding<bool>::constant(false);
    std::string placeholder;
    std::function<bool(const std::string&)> acceptsText;  // none: everything
};

class VelraCommentTextHost {
public:
    virtual ~VelraCommentTextHost() = default;
    // Committed text only: an input method's preedit is not part of it.
    virtual std::string string() const = 0;
    // Replaces the text as a step its undo never reaches.
    virtual void setString(const std::string& text) = 0;
    // Caret positions count characters (code points).
    virtual std::size_t caretOffset() const = 0;
    virtual void setCaretOffset(std::size_t offset) = 0;
    virtual void setPlaceholder(const std::string& placeholder) = 0;
    virtual bool isInWindow() const = 0;
    // Holds its window's focus.
    virtual bool isFirstResponder() const = 0;
    virtual bool makeFirstResponder() = 0;
    // The window's focus goes to nothing.
    virtual void resignFirstResponder() = 0;
    // The text area in its window's points (y down); none outside a window.
    virtual std::optional<Rect> frameInWindow() const = 0;
};

class VelraCommentTextEditorCoordinator {
public:
    explicit VelraCommentTextEditorCoordinator(VelraCommentTextHost& host) : host_(host) {}

    const VelraCommentTextEditorDescription& parent() const { return parent_; }
    bool requestsFirstResponder() const { return requestsFirstResponder_; }

    // On creation and at every change of the comment or its focus.
    void update(VelraCommentTextEditorDescription description);
    void didMoveToWindow() { requestFocusIfNeeded(); }
    // Events of the text area.
    void didBeginEditing();
    void didChange();
    void didEndEditing();
    // A primary press in a window, at `location` in that window's points; `sameWindow`: the text
    // area's window. Never consumes the press.
    void handleWindowPress(Point location, bool sameWindow);

private:
    void requestFocusIfNeeded();
    void performFocusRequest();
    void endEditingAfterOutsideClick();

    VelraCommentTextHost& host_;
    VelraCommentTextEditorDescription parent_;
    bool requestsFirstResponder_ = false;
    bool focusRequestScheduled_ = false;
    Lifetime lifetime_;
};

// The largest grapheme boundary at or before `offset` characters into `text`.
std::size_t graphemeBoundaryAtOrBefore(const std::string& text, std::size_t offset);

}  // namespace velra
