#pragma once
// A comment card's text area: a plain-text Gtk::TextView in a scroller without bars, 12-point
// medium text in black at 0.72 with a placeholder, following the comment through
// VelraCommentTextEditorCoordinator. Input methods compose in the view (their preedit shown there);
// the comment sees committed text only. Ctrl+Z is the view's own undo, checked like typing.

#include <gtkmm/cssprovider.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include "editor/VelraCommentTextEditorCoordinator.h"

namespace velra {

class VelraPlaceholderTextView : public Gtk::TextView {
public:
    VelraPlaceholderTextView();
    void setPlaceholder(const std::string& placeholder);
    const std::string& placeholder() const { return placeholder_; }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    std::string placeholder_;
    bool composing_ = false;  // an input method's preedit shows
};

class VelraCommentTextEditor : public Gtk::ScrolledWindow, private VelraCommentTextHost {
public:
    explicit VelraCommentTextEditor(VelraCommentTextEditorDescription description);
    ~VelraCommentTextEditor() override;

    void update(VelraCommentTextEditorDescription description) { coordinator_.update(std::move(description)); }
    VelraPlaceholderTextView& textView() { return view_; }

private:
    // VelraCommentTextHost
    std::string string() const override;
    void setString(const std::string& text) override;
    std::size_t caretOffset() const override;
    void setCaretOffset(std::size_t offset) override;
    void setPlaceholder(const std::string& placeholder) override { view_.setPlaceholder(placeholder); }
    bool isInWindow() const override;
    bool isFirstResponder() const override;
    bool makeFirstResponder() override;
    void resignFirstResponder() override;
    std::optional<Rect> frameInWindow() const override;

    void attachToWindow();
    void detachFromWindow();
    void onWindowFocusChanged();

    VelraPlaceholderTextView view_;
    VelraCommentTextEditorCoordinator coordinator_;
    bool settingString_ = false;
    int userActions_ = 0;  // the buffer's user actions under way (typing, paste, undo)
    bool editing_ = false;
    GtkWindow* window_ = nullptr;
    gulong focusHandler_ = 0;
    Glib::RefPtr<Gtk::GestureClick> outsideClick_;
};

}  // namespace velra
