#include "web/VelraNoSafeAreaWebView.h"

#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <utility>

#include "web/ExternalURLOpener.h"

namespace velra {

namespace {

constexpr const char* kScriptWorldName = "velra";

struct ScriptCall {
    std::weak_ptr<bool> alive;
    std::function<void(std::optional<ScriptValue>)> done;
};

std::optional<ScriptValue> scriptValueOf(JSCValue* value) {
    if (!value) return std::nullopt;
    ScriptValue out;
    if (jsc_value_is_undefined(value) || jsc_value_is_null(value)) {
        out.kind = ScriptValue::Kind::undefinedOrNull;
    } else if (jsc_value_is_boolean(value)) {
        out.kind = ScriptValue::Kind::boolean;
        out.boolean = jsc_value_to_boolean(value);
    } else if (jsc_value_is_number(value)) {
        out.kind = ScriptValue::Kind::number;
        out.number = jsc_value_to_double(value);
    } else if (jsc_value_is_string(value)) {
        out.kind = ScriptValue::Kind::string;
        gchar* s = jsc_value_to_string(value);
        out.string = s ? s : "";
        g_free(s);
    } else {
        out.kind = ScriptValue::Kind::other;
    }
    return out;
}

NavigationRequest requestOf(WebKitNavigationAction* action) {
    NavigationRequest request;
    WebKitURIRequest* uriRequest = webkit_navigation_action_get_request(action);
    const char* uri = uriRequest ? webkit_uri_request_get_uri(uriRequest) : nullptr;
    request.url = uri ? uri : "";
    request.isUserGesture = webkit_navigation_action_is_user_gesture(action);
    request.isRedirect = webkit_navigation_action_is_redirect(action);
    return request;
}

}  // namespace

VelraNoSafeAreaWebView::VelraNoSafeAreaWebView(const Configuration& configuration)
    : cancellable_(GObjectRef<GCancellable>::adopt(g_cancellable_new())) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_fullscreen(settings, configuration.elementFullscreenEnabled);
    webkit_settings_set_javascript_can_open_windows_automatically(settings,
                                                                   configuration.javaScriptCanOpenWindowsAutomatically);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, configuration.backForwardNavigationGestures);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    for (const auto& script : configuration.userScripts) {
        WebKitUserScript* userScript = webkit_user_script_new(
            script.source.c_str(),
            script.allFrames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            script.atDocumentStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                                   : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
            nullptr, nullptr);
        webkit_user_content_manager_add_script(content, userScript);
        webkit_user_script_unref(userScript);
    }

    view_ = GObjectRef<WebKitWebView>::retain(WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", configuration.networkSession, "settings", settings,
                     "user-content-manager", content, nullptr)));
    g_object_unref(settings);
    g_object_unref(content);
    connectSignals();
}

VelraNoSafeAreaWebView::VelraNoSafeAreaWebView(RelatedTag, VelraNoSafeAreaWebView& opener)
    : cancellable_(GObjectRef<GCancellable>::adopt(g_cancellable_new())) {
    // WebKit insists that a new window's view share the opener's web process.
    WebKitWebView* o = opener.webView();
    view_ = GObjectRef<WebKitWebView>::retain(WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", o, "settings", webkit_web_view_get_settings(o),
                     "user-content-manager", webkit_web_view_get_user_content_manager(o), nullptr)));
    connectSignals();
}

std::unique_ptr<VelraNoSafeAreaWebView> VelraNoSafeAreaWebView::makeRelated(VelraNoSafeAreaWebView& opener) {
    return std::unique_ptr<VelraNoSafeAreaWebView>(new VelraNoSafeAreaWebView(RelatedTag{}, opener));
}

void VelraNoSafeAreaWebView::connectSignals() {
    gpointer self = this;
    g_signal_connect(view_.get(), "load-changed", G_CALLBACK(onLoadChanged), self);
    g_signal_connect(view_.get(), "load-failed", G_CALLBACK(onLoadFailed), self);
    g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(onDecidePolicy), self);
    g_signal_connect(view_.get(), "create", G_CALLBACK(onCreate), self);
    g_signal_connect(view_.get(), "close", G_CALLBACK(onClose), self);
    g_signal_connect(view_.get(), "notify::estimated-load-progress", G_CALLBACK(onProgressNotify), self);
}

VelraNoSafeAreaWebView::~VelraNoSafeAreaWebView() {
    *alive_ = false;
    requestTimeout_.cancel();
    g_cancellable_cancel(cancellable_.get());
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    webkit_web_view_stop_loading(view_.get());
}

Gtk::Widget& VelraNoSafeAreaWebView::widget() {
    if (!widget_) widget_ = Glib::wrap(GTK_WIDGET(view_.get()));
    return *widget_;
}

void VelraNoSafeAreaWebView::setCustomUserAgent(const std::string& userAgent) {
    webkit_settings_set_user_agent(webkit_web_view_get_settings(view_.get()), userAgent.c_str());
}

std::string VelraNoSafeAreaWebView::customUserAgent() const {
    const char* ua = webkit_settings_get_user_agent(webkit_web_view_get_settings(view_.get()));
    return ua ? ua : "";
}

void VelraNoSafeAreaWebView::setBackgroundColor(double red, double green, double blue, double alpha) {
    const GdkRGBA colour{static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                         static_cast<float>(alpha)};
    webkit_web_view_set_background_color(view_.get(), &colour);
}

void VelraNoSafeAreaWebView::setPageZoom(double zoom) { webkit_web_view_set_zoom_level(view_.get(), zoom); }

void VelraNoSafeAreaWebView::loadRequest(const std::string& url, double timeout) {
    WebKitURIRequest* request = webkit_uri_request_new(url.c_str());
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request))
        soup_message_headers_replace(headers, "User-Agent", customUserAgent().c_str());
    awaitingResponse_ = true;
    abandoned_ = false;
    requestedURL_ = url;
    webkit_web_view_load_request(view_.get(), request);
    g_object_unref(request);
    requestTimeout_ = Scheduler::main().schedule(timeout, [this] {
        if (!awaitingResponse_) return;
        // WebKit may not even have started the load (its processes start slowly on a busy
        // machine), in which case stopping it reports nothing: the failure is reported here.
        awaitingResponse_ = false;
        failed_ = true;
        abandoned_ = true;
        stopLoading();
        if (auto delegate = navigationDelegate_.lock()) delegate->webViewDidFailNavigation(*this, true);
    });
}

void VelraNoSafeAreaWebView::stopLoading() { webkit_web_view_stop_loading(view_.get()); }

bool VelraNoSafeAreaWebView::isLoading() const { return webkit_web_view_is_loading(view_.get()); }

double VelraNoSafeAreaWebView::estimatedProgress() const {
    return webkit_web_view_get_estimated_load_progress(view_.get());
}

std::string VelraNoSafeAreaWebView::url() const {
    const char* uri = webkit_web_view_get_uri(view_.get());
    return uri ? uri : "";
}

void VelraNoSafeAreaWebView::evaluateJavaScript(const std::string& script,
                                                std::function<void(std::optional<ScriptValue>)> done,
                                                ScriptWorld world) {
    auto* call = new ScriptCall{alive_, std::move(done)};
    webkit_web_view_evaluate_javascript(
        view_.get(), script.c_str(), static_cast<gssize>(script.size()),
        world == ScriptWorld::isolated ? kScriptWorldName : nullptr, nullptr, cancellable_.get(),
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            std::optional<ScriptValue> out = error ? std::nullopt : scriptValueOf(value);
            g_clear_error(&error);
            if (value) g_object_unref(value);
            auto alive = call->alive.lock();
            if (alive && *alive && call->done) call->done(std::move(out));
        },
        call);
}

void VelraNoSafeAreaWebView::clearDelegates() {
    navigationDelegate_.reset();
    uiDelegate_.reset();
}

void VelraNoSafeAreaWebView::onLoadChanged(WebKitWebView*, int event, gpointer data) {
    auto* self = static_cast<VelraNoSafeAreaWebView*>(data);
    auto delegate = self->navigationDelegate_.lock();
    switch (static_cast<WebKitLoadEvent>(event)) {
    case WEBKIT_LOAD_STARTED:
        if (self->abandoned_ && self->url() == self->requestedURL_) {
            // The timed-out load only now got going: it was already reported as failed.
            self->stopLoading();
            break;
        }
        self->abandoned_ = false;
        self->failed_ = false;
        if (delegate) delegate->webViewDidStartProvisionalNavigation(*self);
        break;
    case WEBKIT_LOAD_REDIRECTED:
        break;
    case WEBKIT_LOAD_COMMITTED:
        self->abandoned_ = false;
        self->awaitingResponse_ = false;
        self->requestTimeout_.cancel();
        if (delegate) delegate->webViewDidCommitNavigation(*self);
        break;
    case WEBKIT_LOAD_FINISHED:
        if (std::exchange(self->abandoned_, false)) break;
        self->awaitingResponse_ = false;
        self->requestTimeout_.cancel();
        // WebKit ends a failed load with "finished" too; the owners were told of the failure.
        if (!self->failed_ && delegate) delegate->webViewDidFinishNavigation(*self);
        break;
    }
}

int VelraNoSafeAreaWebView::onLoadFailed(WebKitWebView*, int event, char*, GError*, gpointer data) {
    auto* self = static_cast<VelraNoSafeAreaWebView*>(data);
    self->failed_ = true;
    self->awaitingResponse_ = false;
    self->requestTimeout_.cancel();
    if (self->abandoned_) return TRUE;  // the stop we made after the time-out, already reported
    if (auto delegate = self->navigationDelegate_.lock())
        delegate->webViewDidFailNavigation(*self, event != WEBKIT_LOAD_COMMITTED);
    // Handled: the view stays as the failure left it instead of loading WebKit's error page.
    return TRUE;
}

int VelraNoSafeAreaWebView::onDecidePolicy(WebKitWebView*, GObject* object, int type, gpointer data) {
    auto* self = static_cast<VelraNoSafeAreaWebView*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;  // responses: WebKit shows what it can (downloads are refused by the session)
    auto* decision = WEBKIT_POLICY_DECISION(object);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(object));
    const NavigationRequest request = requestOf(action);

    NavigationDecision verdict;
    if (auto delegate = self->navigationDelegate_.lock())
        verdict = delegate->webViewDecidePolicy(*self, request);
    else
        verdict = decideNavigationPolicy(request, NavigationPolicyOptions{.mayOpenExternally = false});

    switch (verdict) {
    case NavigationDecision::allow:
        webkit_policy_decision_use(decision);
        break;
    case NavigationDecision::cancel:
        webkit_policy_decision_ignore(decision);
        break;
    case NavigationDecision::openExternally:
        webkit_policy_decision_ignore(decision);
        openURLExternally(request.url);
        break;
    }
    return TRUE;
}

GtkWidget* VelraNoSafeAreaWebView::onCreate(WebKitWebView*, gpointer action, gpointer data) {
    auto* self = static_cast<VelraNoSafeAreaWebView*>(data);
    auto delegate = self->uiDelegate_.lock();
    if (!delegate) return nullptr;
    const NavigationRequest request = requestOf(static_cast<WebKitNavigationAction*>(action));
    VelraNoSafeAreaWebView* created = delegate->webViewCreateWebView(*self, request);
    return created ? GTK_WIDGET(created->webView()) : nullptr;
}

void VelraNoSafeAreaWebView::onClose(WebKitWebView*, gpointer data) {
    auto* self = static_cast<VelraNoSafeAreaWebView*>(data);
    if (auto delegate = self->uiDelegate_.lock()) delegate->webViewDidClose(*self);
}

void VelraNoSafeAreaWebView::onProgressNotify(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<VelraNoSafeAreaWebView*>(data);
    self->progressChanged_.emit(self->estimatedProgress());
}

}  // namespace velra
