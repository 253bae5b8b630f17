#include "account/SignInWebWindow.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include "account/IncomingURL.h"
#include "account/SignIn.h"
#include "core/Scheduler.h"
#include "ui/GtkWindowPort.h"
#include "ui/WindowSizeManager.h"
#include <string_view>
#include "web/WebContentTermination.h"
#include "web/WebNetworkSessions.h"
#include "web/WebProcessLimits.h"

namespace velra {

struct SignInWebWindow::Impl {
    // Children before the window: the window goes first and lets them go.
    Gtk::Label notice;
    Gtk::Box noticePlate;
    // Until the page has something to show: the web view is an empty grey area until then, for
    // a second or more while its process starts.
    Gtk::Spinner loading;
    Gtk::Overlay overlay;
    Gtk::Window window;
    WebKitWebView* webView = nullptr;
    WebContentTermination termination;
    std::function<void()> closedByUser;
    bool delivered = false;
    bool closing = false;
    StepHandle loadingEnd;
    Lifetime lifetime;

    void showLoading(bool shown) {
        loadingEnd.cancel();
        loading.set_visible(shown);
        loading.set_spinning(shown);
    }

    static bool isCallback(const char* uri) {
        // Interned and lower case already.
        const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;
        return scheme && std::string_view(scheme) == kLoginCallbackScheme;
    }

    // The callback leaves through the one path every callback takes, on a later turn: the flow it
    // completes closes this window, which must not happen inside WebKit's signal.
    void deliver(const std::string& uri) {
        if (delivered) return;
        delivered = true;
        Scheduler::main().post(0, [uri] { handleIncomingURL({uri}); });
    }

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        if (isCallback(uri)) {
            webkit_policy_decision_ignore(decision);
            self->deliver(uri);
            return TRUE;
        }
        const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;
        const std::string_view s = scheme ? scheme : "";
        // The provider's pages only: nothing opens elsewhere, no other scheme leaves the window.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (s == "http" || s == "https" || s == "about"))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // The page's web process ended (a crash, the memory watchdog): as every page view does, the
    // window says so and loads the page once more, and after a second end leaves it with a last word.
    static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const bool reload = self->termination.pageEnded();
        self->notice.set_text(WebContentTermination::notice(reload));
        self->noticePlate.set_visible(true);
        // The page is gone from the view: empty again until the reload shows it.
        self->showLoading(reload);
        if (reload) webkit_web_view_reload(view);
    }

    // The page loaded again: the notice goes (the last one stays). The loading sign goes once
    // the page is done, or a moment after it committed, by when it has drawn its first content.
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (event == WEBKIT_LOAD_FINISHED) self->showLoading(false);
        if (event == WEBKIT_LOAD_COMMITTED && self->loading.get_visible() && !self->loadingEnd.pending())
            self->loadingEnd = Scheduler::main().schedule(0.3, [self] { self->showLoading(false); });
        if (event == WEBKIT_LOAD_FINISHED && self->notice.get_text() == WebContentTermination::kReloadingNotice)
            self->noticePlate.set_visible(false);
    }

    // A redirect WebKit could not load at all still names the callback it was refused.
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingURI, GError*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (!isCallback(failingURI)) return FALSE;
        self->deliver(failingURI);
        return TRUE;
    }
};

SignInWebWindow::SignInWebWindow(const std::string& address, std::function<void()> closedByUser)
    : impl_(std::make_unique<Impl>()) {
    impl_->closedByUser = std::move(closedByUser);
    WebKitNetworkSession* session = makeEphemeralNetworkSession();
    // In our one web context, so the page's process has the memory limit every web view has.
    impl_->webView = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", velraWebContext(), "network-session", session, nullptr));
    g_object_unref(session);
    g_signal_connect(impl_->webView, "decide-policy", G_CALLBACK(&Impl::onDecidePolicy), impl_.get());
    g_signal_connect(impl_->webView, "load-failed", G_CALLBACK(&Impl::onLoadFailed), impl_.get());
    g_signal_connect(impl_->webView, "web-process-terminated", G_CALLBACK(&Impl::onWebProcessTerminated), impl_.get());
    g_signal_connect(impl_->webView, "load-changed", G_CALLBACK(&Impl::onLoadChanged), impl_.get());

    Gtk::Window& window = impl_->window;
    window.set_title("Sign in");
    window.set_default_size(480, 640);
    // Over the main window, which the window sizer holds.
    if (auto* main = dynamic_cast<GtkWindowPort*>(WindowSizeManager::shared().window()))
        window.set_transient_for(main->gtkWindow());
    impl_->overlay.set_child(*Glib::wrap(GTK_WIDGET(impl_->webView)));
    Gtk::Label& notice = impl_->notice;
    notice.set_wrap(true);
    notice.set_justify(Gtk::Justification::CENTER);
    notice.set_margin_start(14);
    notice.set_margin_end(14);
    notice.set_margin_top(8);
    notice.set_margin_bottom(8);
    Gtk::Box& plate = impl_->noticePlate;
    plate.add_css_class("osd");
    plate.append(notice);
    plate.set_halign(Gtk::Align::CENTER);
    plate.set_valign(Gtk::Align::START);
    plate.set_margin(12);
    plate.set_visible(false);
    Gtk::Spinner& loading = impl_->loading;
    loading.set_size_request(32, 32);
    loading.set_halign(Gtk::Align::CENTER);
    loading.set_valign(Gtk::Align::CENTER);
    loading.set_can_target(false);
    impl_->overlay.add_overlay(loading);
    impl_->showLoading(true);
    impl_->overlay.add_overlay(plate);
    window.set_child(impl_->overlay);
    // The window goes when its flow ends; closing it only hides it and tells the flow.
    window.signal_close_request().connect(
        [impl = impl_.get()] {
            impl->window.set_visible(false);
            if (!impl->closing && !impl->delivered && impl->closedByUser) {
                // Told on a later turn: the flow that hears it destroys this window.
                Scheduler::main().post(0, [cb = impl->closedByUser, alive = impl->lifetime.token()] {
                    if (alive) cb();
                });
            }
            return true;
        },
        false);
    webkit_web_view_load_uri(impl_->webView, address.c_str());
    window.present();
}

SignInWebWindow::~SignInWebWindow() {
    impl_->closing = true;
    impl_->loadingEnd.cancel();
    g_signal_handlers_disconnect_by_data(impl_->webView, impl_.get());
    impl_->window.set_visible(false);
}

}  // namespace velra
