/*
 * Keeps a list of mapped menus for each window and, when one maps or unmaps, walks that window's
 * widget tree, switching has-tooltip off outside the menus and back on where no menu calls for it
 * any more. A mark on each widget records what was switched off here, so a widget that had no
 * tooltip is not given one.
 */
#include "ui/Tooltips.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace velra {

namespace {

constexpr const char* kHeldKey = "velra-tooltip-held";

// The menus shown now, by the window they stand in.
std::unordered_map<GtkWidget*, std::vector<GtkWidget*>>& openMenus() {
    static std::unordered_map<GtkWidget*, std::vector<GtkWidget*>> menus;
    return menus;
}

bool insideAny(GtkWidget* widget, const std::vector<GtkWidget*>& menus) {
    return std::any_of(menus.begin(), menus.end(),
                       [widget](GtkWidget* menu) { return widget == menu || gtk_widget_is_ancestor(widget, menu); });
}

// Holds or gives back the tooltips under `widget` as the window's open menus say; whether it
// held one.
bool apply(GtkWidget* widget, const std::vector<GtkWidget*>& menus) {
    bool heldOne = false;
    const bool held = g_object_get_data(G_OBJECT(widget), kHeldKey) != nullptr;
    // With no menu open nothing is held, so the same walk that holds tooltips also gives them all
    // back.
    const bool hold = !menus.empty() && !insideAny(widget, menus);
    if (!held && hold && gtk_widget_get_has_tooltip(widget)) {
        g_object_set_data(G_OBJECT(widget), kHeldKey, GINT_TO_POINTER(1));
        gtk_widget_set_has_tooltip(widget, false);
        heldOne = true;
    } else if (held && !hold) {
        g_object_set_data(G_OBJECT(widget), kHeldKey, nullptr);
        gtk_widget_set_has_tooltip(widget, true);
    }
    // The recursive call stands before the ||, so a tooltip already held cannot short-circuit the
    // walk past later siblings.
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        heldOne = apply(child, menus) || heldOne;
    return heldOne;
}

void refresh(GtkWidget* root) {
    auto& all = openMenus();
    auto found = all.find(root);
    static const std::vector<GtkWidget*> none;
    // A tooltip on screen now is asked for again, and goes.
    if (apply(root, found == all.end() ? none : found->second)) gtk_widget_trigger_tooltip_query(root);
    // Erased only after the walk, which reads this list by reference.
    if (found != all.end() && found->second.empty()) all.erase(found);
}

}  // namespace

void holdTooltipsOutside(Gtk::Widget& menu) {
    GtkWidget* m = menu.gobj();
    menu.signal_map().connect([m] {
        GtkWidget* root = GTK_WIDGET(gtk_widget_get_root(m));
        if (!root) return;
        auto& menus = openMenus()[root];
        // Mapping again must not list the menu twice.
        if (std::find(menus.begin(), menus.end(), m) == menus.end()) menus.push_back(m);
        refresh(root);
    });
    menu.signal_unmap().connect([m] {
        GtkWidget* root = GTK_WIDGET(gtk_widget_get_root(m));
        // Searches every window's list, so removal does not depend on the root the menu reports
        // while unmapping.
        for (auto& [window, menus] : openMenus()) menus.erase(std::remove(menus.begin(), menus.end(), m), menus.end());
        if (root) refresh(root);
    });
}

bool isTooltipHeld(Gtk::Widget& widget) { return g_object_get_data(G_OBJECT(widget.gobj()), kHeldKey) != nullptr; }

}  // namespace velra
