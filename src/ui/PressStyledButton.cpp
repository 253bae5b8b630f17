/*
 * Prepares buttons for custom press drawing and keeps their accessible names in step with what
 * they show. `adoptPressStyle` removes the theme look, marks the button, starts the naming and
 * passes on press changes. `nameFor` works a name out and `refreshName` announces it, run again by
 * signal handlers on the button and its labels. The `ButtonName` record hangs on the widget as
 * object data, and its presence also tells that the handlers are connected.
 */
#include "ui/PressStyledButton.h"

#include <gtk/gtk.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>

#include <utility>
#include <vector>

#include "ui/CrossFadeLabel.h"
#include "ui/VelraLetterSweepText.h"

namespace velra {

namespace {

// The provider applies to the whole display, so it is added once; the class in the selectors
// limits it to adopted buttons.
void installButtonReset(Gtk::Widget& anyWidget) {
    static bool installed = false;
    if (installed) return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(
        "button.velra-press-style, button.velra-press-style:hover, button.velra-press-style:active,"
        "button.velra-press-style:focus, button.velra-press-style:checked {"
        " background: none; border: none; box-shadow: none; outline: none; padding: 0;"
        " min-width: 0; min-height: 0; transition: none; }");
    gtk_style_context_add_provider_for_display(anyWidget.get_display()->gobj(), GTK_STYLE_PROVIDER(css->gobj()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

GQuark pressStyledQuark() {
    static const GQuark quark = g_quark_from_static_string("velra-press-styled");
    return quark;
}

// ---- Names ----

struct ButtonName {
    // Fallback name for a button that shows neither text nor a tooltip.
    std::string picture;
    // The last name announced from here, kept to skip repeats.
    std::string announced;
};

GQuark buttonNameQuark() {
    static const GQuark quark = g_quark_from_static_string("velra-button-name");
    return quark;
}

GQuark heardLabelQuark() {
    static const GQuark quark = g_quark_from_static_string("velra-button-name-label");
    return quark;
}

// Null for a button whose name isn't followed yet.
ButtonName* nameOf(GtkWidget* button) {
    return static_cast<ButtonName*>(g_object_get_qdata(G_OBJECT(button), buttonNameQuark()));
}

// The text the labels inside `widget` show, in reading order; hidden ones don't count.
void collectShownText(Gtk::Widget& widget, std::string& text, std::vector<Gtk::Label*>& labels) {
    // Leaves out the whole subtree, since children of a hidden or fully transparent widget don't
    // show either.
    if (!widget.get_visible() || !widget.get_child_visible() || widget.get_opacity() <= 0) return;
    auto append = [&text](const std::string& piece) {
        if (piece.empty()) return;
        if (!text.empty()) text += ' ';
        text += piece;
    };
    // The kit's animated labels: their current text only, not the one fading or sweeping out.
    if (auto* fade = dynamic_cast<CrossFadeLabel*>(&widget)) {
        append(fade->text());
        return;
    }
    if (auto* sweep = dynamic_cast<VelraLetterSweepText*>(&widget)) {
        append(sweep->model().text());
        return;
    }
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) {
        append(label->get_text());
        // Collected so that `refreshName` can listen to it. The animated labels above return
        // earlier, so their new text is picked up at the button's next refresh.
        labels.push_back(label);
        return;
    }
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling())
        collectShownText(*child, text, labels);
}

// Shown text wins over the tooltip, and the tooltip over the picture name. Labels "Save" and "All"
// give "Save All", whatever the tooltip says.
std::string nameFor(Gtk::Button& button, std::vector<Gtk::Label*>& labels) {
    std::string text;
    if (auto* child = button.get_child()) collectShownText(*child, text, labels);
    if (text.empty()) text = button.get_tooltip_text();
    if (text.empty())
        if (auto* name = nameOf(GTK_WIDGET(button.gobj()))) text = name->picture;
    return text;
}

void refreshName(GtkWidget* widget) {
    auto* button = dynamic_cast<Gtk::Button*>(Glib::wrap(widget));
    auto* name = nameOf(widget);
    if (!button || !name) return;
    std::vector<Gtk::Label*> labels;
    const std::string text = nameFor(*button, labels);
    // Labels whose text may change later are heard from then on (for as long as the button lives).
    for (auto* label : labels) {
        GObject* object = G_OBJECT(label->gobj());
        if (g_object_get_qdata(object, heardLabelQuark()) == widget) continue;
        // The mark holds the button, not just a flag: repeated refreshes don't connect the label
        // twice, while a label moved to another button is connected for that one.
        g_object_set_qdata(object, heardLabelQuark(), widget);
        g_signal_connect_object(object, "notify::label", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer button) {
                                    refreshName(GTK_WIDGET(button));
                                }),
                                widget, GConnectFlags(0));
    }
    // A name set on the button by hand stays when there is nothing better to say.
    if (text.empty() || text == name->announced) return;
    name->announced = text;
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
}

}  // namespace

void followShownTextAsName(Gtk::Button& button) {
    GtkWidget* widget = GTK_WIDGET(button.gobj());
    // A repeated call only refreshes; connecting again would run each handler twice.
    if (nameOf(widget)) {
        refreshName(widget);
        return;
    }
    // The record has to exist before the first refresh, which returns early without it. The
    // button's object data owns it and deletes it with the button.
    g_object_set_qdata_full(G_OBJECT(widget), buttonNameQuark(), new ButtonName,
                            [](gpointer p) { delete static_cast<ButtonName*>(p); });
    // Looked at again whenever the button may be reached or read: shown, focused, its tooltip or
    // its child changed.
    g_signal_connect(widget, "map", G_CALLBACK(+[](GtkWidget* w, gpointer) { refreshName(w); }), nullptr);
    auto changed = G_CALLBACK(+[](GObject* w, GParamSpec*, gpointer) { refreshName(GTK_WIDGET(w)); });
    g_signal_connect(widget, "notify::child", changed, nullptr);
    g_signal_connect(widget, "notify::tooltip-text", changed, nullptr);
    g_signal_connect(widget, "state-flags-changed", G_CALLBACK(+[](GtkWidget* w, GtkStateFlags before, gpointer) {
                         // The exclusive or leaves the flags that changed, so gaining and losing
                         // focus both refresh, and hovering doesn't.
                         if ((before ^ gtk_widget_get_state_flags(w)) & GTK_STATE_FLAG_FOCUSED) refreshName(w);
                     }),
                     nullptr);
    refreshName(widget);
}

void setPictureName(Gtk::Button& button, std::string name) {
    // Creates the record if needed, so `nameOf` can't be null on the next line.
    followShownTextAsName(button);
    nameOf(GTK_WIDGET(button.gobj()))->picture = std::move(name);
    refreshName(GTK_WIDGET(button.gobj()));
}

// Works the name out afresh without announcing it or connecting to the labels, which are dropped
// here.
std::string accessibleNameOf(const Gtk::Button& button) {
    std::vector<Gtk::Label*> labels;
    return nameFor(const_cast<Gtk::Button&>(button), labels);
}

void setAccessibleSelected(Gtk::Widget& control, bool selected) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(control.gobj()), GTK_ACCESSIBLE_STATE_SELECTED, gboolean(selected), -1);
}

void markPressStyled(Gtk::Button& button) {
    // The value 1 only has to differ from null, which is what `isPressStyled` tests.
    g_object_set_qdata(G_OBJECT(button.gobj()), pressStyledQuark(), GINT_TO_POINTER(1));
}

bool isPressStyled(GtkWidget* widget) {
    return widget && g_object_get_qdata(G_OBJECT(widget), pressStyledQuark()) != nullptr;
}

bool isButtonPressed(const Gtk::Button& button) {
    return (button.get_state_flags() & Gtk::StateFlags::ACTIVE) == Gtk::StateFlags::ACTIVE;
}

void adoptPressStyle(Gtk::Button& button, std::function<void(bool pressed)> onPressedChanged) {
    installButtonReset(button);
    button.add_css_class("velra-press-style");
    markPressStyled(button);
    followShownTextAsName(button);
    // Without a callback the reset, the mark and the naming still apply; only the press listener
    // is left out.
    if (!onPressedChanged) return;
    // State flags change for many reasons (hover, focus, backdrop); the style hears only presses.
    button.signal_state_flags_changed().connect(
        [&button, pressed = false, onPressedChanged = std::move(onPressedChanged)](Gtk::StateFlags) mutable {
            // Compared with the state last reported, which the lambda keeps and which starts as
            // false. Hovering during a press gives true again and calls nothing.
            const bool now = isButtonPressed(button);
            if (now == pressed) return;
            pressed = now;
            onPressedChanged(now);
        });
}

}  // namespace velra
