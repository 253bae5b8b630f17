/*
 * Implements the coordinator's text host over a Gtk::TextView inside a scroller. Buffer changes go
 * to the coordinator, which may write a text back through setString; settingString_ keeps that
 * write from being taken for another edit. From realize to unrealize the editor listens to its
 * window for focus changes and primary presses, and editing_ folds the focus notices into paired
 * begin and end calls. The window is not owned, so its handler and controller must come off before
 * the editor goes.
 */
#include "editor/VelraCommentTextEditor.h"

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>
#include <pango/pangocairo.h>

#include "editor/CommentGeometry.h"
#include "ui/RendererCache.h"

namespace velra {

namespace {

Glib::RefPtr<Gtk::CssProvider> textCss() {
    static auto* provider = new Glib::RefPtr<Gtk::CssProvider>(Gtk::CssProvider::create());  // kept for good
    static bool loaded = false;
    if (!loaded) {
        loaded = true;
        (*provider)->load_from_data(
            "textview.velra-comment-text, textview.velra-comment-text text { background: transparent;"
            " color: rgba(0,0,0,0.72); caret-color: rgba(0,0,0,0.72);"
            " font-family: system-ui; font-size: 12px; font-weight: 500; }"
            "scrolledwindow.velra-comment-text { background: transparent; }");
    }
    return *provider;
}

}  // namespace

VelraPlaceholderTextView::VelraPlaceholderTextView() : Glib::ObjectBase("VelraPlaceholderTextView") {
    set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    set_accepts_tab(false);
    set_left_margin(10);
    set_right_margin(10);
    set_top_margin(9);  // 9.5 in whole pixels, the half given to the bottom
    set_bottom_margin(10);
    add_css_class("velra-comment-text");
    get_style_context()->add_provider(textCss(), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // A preedit is not in the buffer, so it has to be followed here; an empty or null string ends
    // the composing and lets the placeholder return if the buffer is still empty.
    g_signal_connect(gobj(), "preedit-changed", G_CALLBACK(+[](GtkTextView*, const char* preedit, gpointer self) {
                         auto* view = static_cast<VelraPlaceholderTextView*>(self);
                         view->composing_ = preedit && *preedit;
                         view->queue_draw();
                     }),
                     this);
}

void VelraPlaceholderTextView::setPlaceholder(const std::string& placeholder) {
    if (placeholder == placeholder_) return;
    placeholder_ = placeholder;
    queue_draw();
}

void VelraPlaceholderTextView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    Gtk::TextView::snapshot_vfunc(snapshot);
    // Not while an input method composes: its preedit shows where the placeholder would.
    if (placeholder_.empty() || get_buffer()->size() > 0 || composing_) return;
    auto layout = create_pango_layout(placeholder_);
    Pango::FontDescription font;
    font.set_family(kCommentFontFamily);
    font.set_absolute_size(kCommentFontSize * PANGO_SCALE);
    font.set_weight(Pango::Weight::MEDIUM);
    layout->set_font_description(font);
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(get_width()), float(get_height()));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &bounds);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.2);
    cairo_move_to(cr, get_left_margin(), get_top_margin());
    pango_cairo_show_layout(cr, layout->gobj());
    cairo_destroy(cr);
}

// The update comes last because it already calls back into the host: by then the buffer's handlers
// are connected, and settingString_ hides the first text from didChange.
VelraCommentTextEditor::VelraCommentTextEditor(VelraCommentTextEditorDescription description)
    : Glib::ObjectBase("VelraCommentTextEditor"), coordinator_(*this) {
    set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::EXTERNAL);
    set_has_frame(false);
    add_css_class("velra-comment-text");
    get_style_context()->add_provider(textCss(), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    set_child(view_);
    view_.get_buffer()->set_enable_undo(true);
    // setString can be reached from inside a user action: a typed letter raises the count to 1,
    // its change is refused, and the text is put back before the count returns to 0.
    view_.get_buffer()->signal_begin_user_action().connect([this] { ++userActions_; });
    view_.get_buffer()->signal_end_user_action().connect([this] { userActions_ = std::max(userActions_ - 1, 0); });
    view_.get_buffer()->signal_changed().connect([this] {
        if (!settingString_) coordinator_.didChange();
    });
    signal_realize().connect([this] { attachToWindow(); });
    signal_unrealize().connect([this] { detachFromWindow(); });
    coordinator_.update(std::move(description));
}

// The body runs while view_ and coordinator_ still live, which detaching needs when it ends the
// editing.
VelraCommentTextEditor::~VelraCommentTextEditor() { detachFromWindow(); }

// A second call for the same window returns at once, so the handlers are not doubled; a different
// window first takes them off the old one.
void VelraCommentTextEditor::attachToWindow() {
    auto* root = gtk_widget_get_root(GTK_WIDGET(gobj()));
    auto* window = root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
    if (!window || window == window_) return;
    detachFromWindow();
    window_ = window;
    focusHandler_ = g_signal_connect_swapped(window, "notify::focus-widget", G_CALLBACK(+[](gpointer self) {
                                                 static_cast<VelraCommentTextEditor*>(self)->onWindowFocusChanged();
                                             }),
                                             this);
    // Every press in the window, before its target sees it; never claimed, so it still lands.
    outsideClick_ = Gtk::GestureClick::create();
    outsideClick_->set_button(GDK_BUTTON_PRIMARY);
    outsideClick_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // The gesture sits on the window, so its coordinates are the window's, the same space as
    // frameInWindow.
    outsideClick_->signal_pressed().connect(
        [this](int, double x, double y) { coordinator_.handleWindowPress({x, y}, true); });
    Glib::wrap(GTK_WIDGET(window))->add_controller(outsideClick_);
    onWindowFocusChanged();
    // A focus request that found no window was dropped, so a focus wanted earlier is asked for
    // again here.
    coordinator_.didMoveToWindow();
}

void VelraCommentTextEditor::detachFromWindow() {
    if (!window_) return;
    if (focusHandler_) g_signal_handler_disconnect(window_, focusHandler_);
    focusHandler_ = 0;
    if (outsideClick_) gtk_widget_remove_controller(GTK_WIDGET(window_), GTK_EVENT_CONTROLLER(outsideClick_->gobj()));
    outsideClick_.reset();
    window_ = nullptr;
    // With the handler gone no notice will end the editing, so it is ended here; a later call
    // returns at the window_ test.
    if (editing_) {
        editing_ = false;
        coordinator_.didEndEditing();
    }
}

// Called by the window's notice and also directly after a focus move; whichever comes second finds
// the state unchanged and returns. editing_ is set before the coordinator is told, so a nested
// call compares against the new state.
void VelraCommentTextEditor::onWindowFocusChanged() {
    const bool focused = isFirstResponder();
    if (focused == editing_) return;
    editing_ = focused;
    if (focused)
        coordinator_.didBeginEditing();
    else
        coordinator_.didEndEditing();
}

std::string VelraCommentTextEditor::string() const {
    auto buffer = const_cast<VelraPlaceholderTextView&>(view_).get_buffer();
    return buffer->get_text(true);
}

void VelraCommentTextEditor::setString(const std::string& text) {
    auto buffer = view_.get_buffer();
    settingString_ = true;
    // Irreversible: the view's undo never brings back a replaced text. A refused edit is put back
    // within the user's own action instead, which undo then takes back as a whole: no change.
    // (set_text is irreversible by itself, and may not run inside a user action.)
    if (userActions_ > 0) {
        // Both edits emit a change, hidden by settingString_; erasing invalidates iterators, so
        // the start is fetched anew for the insert.
        buffer->erase(buffer->begin(), buffer->end());
        buffer->insert(buffer->begin(), text);
    } else {
        buffer->set_text(text);
    }
    settingString_ = false;
    view_.queue_draw();
}

// Offsets count code points, not bytes: after "é" as one code point the caret is at 1, though
// UTF-8 takes two bytes for it.
std::size_t VelraCommentTextEditor::caretOffset() const {
    auto buffer = const_cast<VelraPlaceholderTextView&>(view_).get_buffer();
    return std::size_t(buffer->get_insert()->get_iter().get_offset());
}

// An offset past the end lands at the end; place_cursor also drops a selection.
void VelraCommentTextEditor::setCaretOffset(std::size_t offset) {
    auto buffer = view_.get_buffer();
    buffer->place_cursor(buffer->get_iter_at_offset(int(offset)));
}

bool VelraCommentTextEditor::isInWindow() const { return window_ != nullptr; }

// Asks for the window's focus widget, which stays set while the window is inactive, so switching
// windows does not end the editing.
bool VelraCommentTextEditor::isFirstResponder() const {
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(const_cast<VelraPlaceholderTextView&>(view_).gobj()));
    return root && gtk_root_get_focus(root) == GTK_WIDGET(const_cast<VelraPlaceholderTextView&>(view_).gobj());
}

bool VelraCommentTextEditor::makeFirstResponder() {
    const bool focused = view_.grab_focus();
    onWindowFocusChanged();
    return focused;
}

// Clears whatever focus the window has, so the coordinator first checks that the view holds it.
void VelraCommentTextEditor::resignFirstResponder() {
    if (GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view_.gobj()))) gtk_root_set_focus(root, nullptr);
    onWindowFocusChanged();
}

std::optional<Rect> VelraCommentTextEditor::frameInWindow() const {
    auto* self = const_cast<VelraCommentTextEditor*>(this);
    auto* root = dynamic_cast<Gtk::Widget*>(self->get_root());
    if (!root) return std::nullopt;
    // The area's corners through its transform (a scale mid-zoom included).
    graphene_point_t a = GRAPHENE_POINT_INIT(0, 0), b = GRAPHENE_POINT_INIT(float(get_width()), float(get_height()));
    graphene_point_t pa, pb;
    if (!gtk_widget_compute_point(GTK_WIDGET(self->gobj()), root->gobj(), &a, &pa) ||
        !gtk_widget_compute_point(GTK_WIDGET(self->gobj()), root->gobj(), &b, &pb))
        return std::nullopt;
    // An area of 241 × 100 at half scale, its corners at (50, 80) and (170.5, 130), gives a frame
    // of 120.5 × 50.
    return Rect{pa.x, pa.y, double(pb.x - pa.x), double(pb.y - pa.y)};
}

}  // namespace velra
