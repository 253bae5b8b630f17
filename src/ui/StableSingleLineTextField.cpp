#include "ui/StableSingleLineTextField.h"

#include <gtk/gtk.h>

#include <sstream>

#include "ui/KeyboardReach.h"
#include "ui/VelraShape.h"

namespace velra {

namespace {

std::string cssColour(const Gdk::RGBA& c) {
    std::ostringstream out;
    out << "rgba(" << int(c.get_red() * 255 + 0.5) << "," << int(c.get_green() * 255 + 0.5) << ","
        << int(c.get_blue() * 255 + 0.5) << "," << c.get_alpha() << ")";
    return out.str();
}

}  // namespace

StableTextFieldClassInit::StableTextFieldClassInit()
    : Glib::ExtraClassInit([](void* klass, void*) {
          gtk_widget_class_set_accessible_role(static_cast<GtkWidgetClass*>(klass), GTK_ACCESSIBLE_ROLE_TEXT_BOX);
          // GTK serves a field's text to screen readers only for an editable whose delegate is a
          // Gtk::Text (an entry's inner text). The field is that text itself: it names itself as
          // its delegate. The class has its own copy of the interface, so Gtk::Text is untouched,
          // and Gtk::Text implements every call that would otherwise go to the delegate.
          auto* editable = static_cast<GtkEditableInterface*>(g_type_interface_peek(klass, GTK_TYPE_EDITABLE));
          if (editable) editable->get_delegate = [](GtkEditable* self) { return self; };
      }) {}

// The keyboard's focus ring around a text, as the kit's buttons have one; along its edge, since a
// text clips what it draws to its bounds.
void appendTextFocusRing(Gtk::Widget& text, const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double w = text.get_width(), h = text.get_height();
    if (showsKeyboardFocus(GTK_WIDGET(text.gobj())) && w > 8 && h > 8)
        appendFocusRing(snapshot->gobj(), VelraShape::roundedRectangle(4, false).roundedClip({4, 4, w - 8, h - 8}));
}

namespace {

// The ring comes and goes with the state alone.
void redrawOnFocusShown(Gtk::Widget& text) {
    text.signal_state_flags_changed().connect([&text](Gtk::StateFlags before) {
        if (((before ^ text.get_state_flags()) & (Gtk::StateFlags::FOCUSED | Gtk::StateFlags::FOCUS_VISIBLE)) !=
            Gtk::StateFlags::NORMAL)
            text.queue_draw();
    });
}

}  // namespace

AccessibleText::AccessibleText() : Glib::ObjectBase("VelraAccessibleText"), StableTextFieldClassInit(), Gtk::Text() {
    redrawOnFocusShown(*this);
}

void AccessibleText::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    Gtk::Text::snapshot_vfunc(snapshot);
    appendTextFocusRing(*this, snapshot);
}

StableSingleLineTextField::StableSingleLineTextField(StableSingleLineTextFieldDescription description)
    : Glib::ObjectBase("StableSingleLineTextField"), StableTextFieldClassInit(), Gtk::Text(), coordinator_(*this), css_(Gtk::CssProvider::create()) {
    // A provider on the widget's own style context would not reach the placeholder, which is a child
    // node; each field therefore styles itself through a display-wide provider keyed by its own class.
    static unsigned counter = 0;
    cssClass_ = "velra-stable-text-field-" + std::to_string(++counter);
    add_css_class("velra-stable-text-field");
    add_css_class(cssClass_);
    gtk_style_context_add_provider_for_display(get_display()->gobj(), GTK_STYLE_PROVIDER(css_->gobj()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    set_hexpand(true);
    set_cursor("text");
    // Single line, no frame, no background: the surrounding view draws the field's look.
    set_propagate_text_width(false);

    signal_changed().connect([this] {
        if (!settingString_) coordinator_.didChange();
    });
    // Return ("activate" is not wrapped by gtkmm for Gtk::Text).
    g_signal_connect_swapped(gobj(), "activate", G_CALLBACK(+[](gpointer self) {
                                 static_cast<StableSingleLineTextField*>(self)->coordinator_.doCommand("insertNewline");
                             }),
                             this);
    signal_realize().connect([this] { watchWindowFocus(); });
    redrawOnFocusShown(*this);
    signal_unrealize().connect([this] {
        if (watchedWindow_ && focusHandler_) g_signal_handler_disconnect(watchedWindow_, focusHandler_);
        watchedWindow_ = nullptr;
        focusHandler_ = 0;
        if (editing_) {
            editing_ = false;
            coordinator_.didEndEditing();
        }
    });
    coordinator_.update(std::move(description));
}

StableSingleLineTextField::~StableSingleLineTextField() {
    if (watchedWindow_ && focusHandler_) g_signal_handler_disconnect(watchedWindow_, focusHandler_);
    if (GdkDisplay* display = gdk_display_get_default())
        gtk_style_context_remove_provider_for_display(display, GTK_STYLE_PROVIDER(css_->gobj()));
}

void StableSingleLineTextField::watchWindowFocus() {
    auto* window = GTK_IS_WINDOW(gtk_widget_get_root(GTK_WIDGET(gobj()))) ? GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(gobj()))) : nullptr;
    if (!window || window == watchedWindow_) return;
    if (watchedWindow_ && focusHandler_) g_signal_handler_disconnect(watchedWindow_, focusHandler_);
    watchedWindow_ = window;
    focusHandler_ = g_signal_connect_swapped(window, "notify::focus-widget", G_CALLBACK(+[](gpointer self) {
                                                 static_cast<StableSingleLineTextField*>(self)->onWindowFocusChanged();
                                             }),
                                             this);
    onWindowFocusChanged();
}

void StableSingleLineTextField::onWindowFocusChanged() {
    const bool focused = isEditing();
    if (focused == editing_) return;
    editing_ = focused;
    if (focused) {
        coordinator_.didBecomeFirstResponder();
        coordinator_.didBeginEditing();
    } else {
        coordinator_.didEndEditing();
    }
}

std::string StableSingleLineTextField::string() const { return get_text(); }

void StableSingleLineTextField::setString(const std::string& text) {
    settingString_ = true;
    set_text(text);
    settingString_ = false;
}

void StableSingleLineTextField::showReplacedText(const std::string& text) {
    if (string() == text) return;
    setString(text);
    set_position(-1);
}

bool StableSingleLineTextField::isEditing() const {
    auto* self = const_cast<GtkWidget*>(GTK_WIDGET(gobj()));
    GtkRoot* root = gtk_widget_get_root(self);
    return root && gtk_root_get_focus(root) == self;
}

bool StableSingleLineTextField::isInWindow() const {
    return GTK_IS_WINDOW(gtk_widget_get_root(const_cast<GtkWidget*>(GTK_WIDGET(gobj()))));
}

void StableSingleLineTextField::makeFirstResponder() {
    gtk_text_grab_focus_without_selecting(gobj());
    // The window tells its focus change through notify::focus-widget; make sure the state is current
    // even when that arrives later.
    onWindowFocusChanged();
}

void StableSingleLineTextField::resignFirstResponder() {
    if (GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(gobj()))) gtk_root_set_focus(root, nullptr);
    onWindowFocusChanged();
}

void StableSingleLineTextField::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    Gtk::Text::snapshot_vfunc(snapshot);
    appendTextFocusRing(*this, snapshot);
}

void StableSingleLineTextField::setAccessibleName(const std::string& name) {
    accessibleName_ = name;
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
}

void StableSingleLineTextField::setCaretWhite() {
    // The caret colour is part of the field's style (caret-color: white) in every state; redraw so a
    // caret drawn before the style arrived takes it.
    queue_draw();
}

void StableSingleLineTextField::selectAll() { select_region(0, -1); }

void StableSingleLineTextField::applyStyle(const StableSingleLineTextFieldDescription& d) {
    std::ostringstream css;
    const std::string self = "text." + cssClass_;
    css << self << " { color: " << cssColour(d.textColor) << "; caret-color: white;"
        << " font-size: " << d.fontSize << "px; font-weight: 400; background: none; border: none; box-shadow: none;"
        << " outline: none; padding: 0; margin: 0; min-height: 0; }"
        << " " << self << " > placeholder { color: " << cssColour(d.placeholderColor) << "; }"
        << " " << self << " > selection { background-color: rgba(255,255,255,0.25); }";
    css_->load_from_data(css.str());
    set_placeholder_text(d.placeholder);
    // The placeholder says what the field is for; it stays its name once text is typed.
    if (accessibleName_.empty() && !d.placeholder.empty())
        gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, d.placeholder.c_str(), -1);
    switch (d.alignment) {
    case TextAlignment::leading: set_alignment(0); break;
    case TextAlignment::center: set_alignment(0.5f); break;
    case TextAlignment::trailing: set_alignment(1); break;
    }
}

}  // namespace velra
