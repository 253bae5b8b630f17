#include "viewer/VelraQuickViewerWindow.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/application.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/stylecontext.h>

#include <cmath>

#include "platform/X11Window.h"
#include "ui/KeyboardReach.h"
#include "viewer/VelraQuickViewerContent.h"
#include "viewer/VelraQuickViewerView.h"

namespace velra {

namespace {
void installViewerStyle() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    // The content is clipped to the window's rounded corners (they blend with a compositor; without
    // one the window is shaped).
    css->load_from_data(R"(
        window.velra-borderless > .velra-viewer-frame { border-radius: 30px; background: transparent; }
    )");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}
}  // namespace

std::unique_ptr<VelraQuickViewerWindowHost> VelraQuickViewerWindow::make(VelraQuickViewerView& view,
                                                                         const Rect& frame, double cornerRadius) {
    return std::make_unique<VelraQuickViewerWindow>(view, frame, cornerRadius);
}

std::optional<Rect> VelraQuickViewerWindow::activeScreenVisibleFrame() {
    Gtk::Window* shown = nullptr;
    for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
        if (!w->get_visible()) continue;
        if (w->is_active()) return x11::visibleFrameFor(*w);
        if (!shown) shown = w;
    }
    if (shown) return x11::visibleFrameFor(*shown);
    auto display = Gdk::Display::get_default();
    if (!display) return std::nullopt;
    auto monitor = x11::mainMonitor(display);
    if (!monitor) return std::nullopt;
    return x11::visibleFrameOfMonitor(monitor);
}

VelraQuickViewerWindow::VelraQuickViewerWindow(VelraQuickViewerView& view, const Rect& frame, double cornerRadius)
    : window_(std::make_unique<BorderlessKeyWindow>(int(std::lround(frame.width)), int(std::lround(frame.height)),
                                                    cornerRadius)) {
    installViewerStyle();
    auto& w = *window_;
    w.set_title("Velra");
    w.set_resizable(true);
    w.setShowsAnimatedFramesInside(true);
    w.port().setCursorRectsEnabled(false);
    w.port().setMovableByWindowBackground(true);
    w.onTopHandleDoubleClick = [this] {
        if (onTopHandleDoubleClick) onTopHandleDoubleClick();
    };
    // The window manager's close (WM_DELETE_WINDOW) takes the same way out as ours; the window
    // goes when the coordinator lets it go, never under its own handlers.
    w.signal_close_request().connect(
        [this] {
            willClose();
            return true;
        },
        false);

    content_ = makeVelraQuickViewerContent(view);
    content_->add_css_class("velra-viewer-frame");
    content_->set_overflow(Gtk::Overflow::HIDDEN);
    content_->set_hexpand(true);
    content_->set_vexpand(true);
    w.set_child(*content_);

    // Tab passes over what is not on screen (the export panel's buttons while it is away, the
    // other mode's controls); Escape closes what is on top. After the focus widget: a text being
    // written gives Escape up first, and only leaves the field.
    guardKeyboardFocus(w);
    auto escape = Gtk::EventControllerKey::create();
    escape->signal_key_pressed().connect(
        [this, &view](guint keyval, guint, Gdk::ModifierType state) {
            const auto modifiers = Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK |
                                   Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK;
            if (keyval != GDK_KEY_Escape || (state & modifiers) != Gdk::ModifierType(0) || closed_) return false;
            GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_->gobj()));
            if (focus && ((GTK_IS_EDITABLE(focus) && gtk_editable_get_editable(GTK_EDITABLE(focus))) ||
                          (GTK_IS_TEXT_VIEW(focus) && gtk_text_view_get_editable(GTK_TEXT_VIEW(focus))))) {
                window_->unset_focus();
                return true;
            }
            return view.handleEscape();
        },
        false);
    w.add_controller(escape);

    // Ctrl+Q quits Velra from here as from the main window: only that window had the key, so it
    // did nothing while the viewer had the keyboard.
    auto quitKey = Gtk::ShortcutController::create();
    quitKey->add_shortcut(Gtk::Shortcut::create(
        Gtk::ShortcutTrigger::parse_string("<Control>q"), Gtk::CallbackAction::create([](Gtk::Widget&, const Glib::VariantBase&) {
            quitApplication();
            return true;
        })));
    w.add_controller(quitKey);

    // Placed once mapped: the toolkit gives the window its X window only then.
    pendingFrame_ = frame;
    w.signal_map().connect([this] {
        if (pendingFrame_) window_->port().setFrame(*pendingFrame_);
        pendingFrame_.reset();
    });
}

VelraQuickViewerWindow::~VelraQuickViewerWindow() {
    onWillClose = nullptr;
    window_->onTopHandleDoubleClick = nullptr;
}

void VelraQuickViewerWindow::setMinimumSize(Size size) {
    const Size rounded{std::ceil(size.width), std::ceil(size.height)};
    window_->setResizeLimits({true, rounded, {1e9, 1e9}});
    // The toolkit publishes its content's minimum as the window manager's minimum size hint.
    content_->set_size_request(int(rounded.width), int(rounded.height));
}

void VelraQuickViewerWindow::close() { willClose(); }

void VelraQuickViewerWindow::willClose() {
    if (closed_) return;
    closed_ = true;
    pendingFrame_.reset();
    if (auto report = std::move(onWillClose)) report();
}

void VelraQuickViewerWindow::makeKeyAndOrderFront() {
    window_->makeKeyAndOrderFront();
}

}  // namespace velra
