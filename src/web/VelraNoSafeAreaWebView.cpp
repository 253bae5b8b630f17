#include "web/VelraNoSafeAreaWebView.h"

#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <cmath>
#include <utility>

#include "core/BackgroundWork.h"
#include "ui/ImageResampling.h"
#include "web/AdultSiteGuard.h"
#include "web/ExternalURLOpener.h"
#include "web/WebProcessLimits.h"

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

// Finishes a script started by evaluateJavaScript or callAsyncJavaScript.
template <JSCValue* (*finish)(WebKitWebView*, GAsyncResult*, GError**)>
void finishScript(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
    GError* error = nullptr;
    JSCValue* value = finish(WEBKIT_WEB_VIEW(source), result, &error);
    std::optional<ScriptValue> out = error ? std::nullopt : scriptValueOf(value);
    g_clear_error(&error);
    if (value) g_object_unref(value);
    auto alive = call->alive.lock();
    if (alive && *alive && call->done) call->done(std::move(out));
}

GVariant* variantOf(const ScriptArguments& arguments) {
    if (arguments.empty()) return nullptr;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [name, value] : arguments) {
        GVariant* v = std::visit(
            [](const auto& x) -> GVariant* {
                if constexpr (std::is_same_v<std::decay_t<decltype(x)>, double>)
                    return g_variant_new_double(x);
                else
                    return g_variant_new_string(x.c_str());
            },
            value);
        g_variant_builder_add(&builder, "{sv}", name.c_str(), v);
    }
    return g_variant_builder_end(&builder);
}

struct SnapshotCall {
    std::weak_ptr<bool> alive;
    Rect pixels;  // the rectangle in texture pixels
    int width = 0, height = 0;
    double scale = 1;
    std::function<void(ImageRef)> done;
};

void deliverSnapshot(const SnapshotCall& call, ImageRef image) {
    auto alive = call.alive.lock();
    if (alive && *alive && call.done) call.done(std::move(image));
}

// The whole texture as our bitmap. GDK's default memory format is premultiplied BGRA bytes on
// little-endian machines and ARGB words on big-endian ones: cairo's ARGB32, which is Image's.
ImageRef downloadTexture(GdkTexture* texture, double scale = 1.0) {
    const int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
    if (w < 1 || h < 1) return nullptr;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
    gdk_texture_download(texture, reinterpret_cast<guchar*>(pixels.data()), static_cast<gsize>(w) * 4);
    return Image::fromPixels(w, h, std::move(pixels), scale);
}

void onSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
    std::shared_ptr<SnapshotCall> call(static_cast<SnapshotCall*>(data));
    GdkTexture* texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
    if (!texture) return deliverSnapshot(*call, nullptr);
    const Rect bounds{0, 0, double(gdk_texture_get_width(texture)), double(gdk_texture_get_height(texture))};
    call->pixels = call->pixels.intersection(bounds);
    if (call->pixels.isEmpty()) {
        g_object_unref(texture);
        return deliverSnapshot(*call, nullptr);
    }
    // The whole texture at its own size (the usual snapshot of a page rendered at the pixels asked
    // for) is taken as it is downloaded.
    const bool whole = call->pixels == bounds && call->width == int(bounds.width) && call->height == int(bounds.height);
    // A view rendered at fewer pixels than asked for (a whole factor fewer, as a 1x display gives
    // for a snapshot at two pixels a point) is enlarged by repeating its pixels: a smoothing filter
    // would blur every edge across a row, and callers that measure the page in the snapshot would
    // find it half a point off.
    const int factor = call->pixels.width > 0 ? int(call->width / call->pixels.width) : 0;
    const bool enlargeWhole = factor >= 2 && call->width == call->pixels.width * factor &&
                              call->height == call->pixels.height * factor;
    auto resample = [call, whole, enlargeWhole, factor](ImageRef downloaded) {
        if (!downloaded || whole) return downloaded;
        if (enlargeWhole)
            if (ImageRef enlarged = enlargeByWholeFactor(*downloaded, call->pixels, factor, call->scale))
                return enlarged;
        return resampleImage(*downloaded, call->pixels, call->width, call->height, call->scale);
    };
    const double downloadScale = whole ? call->scale : 1.0;
    auto deliver = [call](ImageRef image) { deliverSnapshot(*call, std::move(image)); };
    if (GDK_IS_MEMORY_TEXTURE(texture)) {
        // A memory texture is immutable bytes: copying them out needs no GL context, so all of
        // the work on its 20 MB leaves the main thread.
        runInBackground(
            [texture, resample, downloadScale] {
                ImageRef downloaded = downloadTexture(texture, downloadScale);
                g_object_unref(texture);
                return resample(std::move(downloaded));
            },
            deliver);
        return;
    }
    // A GL texture downloads through the display's context, which lives on this thread.
    ImageRef downloaded = downloadTexture(texture, downloadScale);
    g_object_unref(texture);
    runInBackground([downloaded, resample] { return resample(downloaded); }, deliver);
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
    : cancellable_(GObjectRef<GCancellable>::adopt(g_cancellable_new())), preview_(configuration.preview) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_fullscreen(settings, configuration.elementFullscreenEnabled);
    webkit_settings_set_javascript_can_open_windows_automatically(settings,
                                                                   configuration.javaScriptCanOpenWindowsAutomatically);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, configuration.backForwardNavigationGestures);
    if (preview_) {
        // Pages see the media devices a browser has, so a preview's own answer to them (refusal)
        // is what they get, not a missing API; peer connections are not offered at all.
        webkit_settings_set_enable_media_stream(settings, TRUE);
        webkit_settings_set_enable_webrtc(settings, FALSE);
    }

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
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", velraWebContext(), "network-session",
                     configuration.networkSession, "settings", settings, "user-content-manager", content, nullptr)));
    g_object_unref(settings);
    g_object_unref(content);
    connectSignals();
    if (preview_) {
        webkit_web_view_set_is_muted(view_.get(), TRUE);
        connectPreviewSignals();
    }
}

VelraNoSafeAreaWebView::VelraNoSafeAreaWebView(RelatedTag, VelraNoSafeAreaWebView& opener)
    : cancellable_(GObjectRef<GCancellable>::adopt(g_cancellable_new())), related_(true) {
    // WebKit insists that a new window's view share the opener's web process.
    WebKitWebView* o = opener.webView();
    view_ = GObjectRef<WebKitWebView>::retain(WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", o, "settings", webkit_web_view_get_settings(o),
                     "user-content-manager", webkit_web_view_get_user_content_manager(o), nullptr)));
    connectSignals();
}

// Nobody sees a preview: whatever would ask the user or leave the view is answered here at once,
// so it neither waits for an answer that never comes (an alert holds the page's scripts until it
// is closed) nor surfaces on the desktop.
void VelraNoSafeAreaWebView::connectPreviewSignals() {
    g_signal_connect(view_.get(), "permission-request",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
                         webkit_permission_request_deny(request);
                         return TRUE;
                     }),
                     nullptr);
    g_signal_connect(view_.get(), "query-permission-state",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPermissionStateQuery* query, gpointer) -> gboolean {
                         webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
                         return TRUE;
                     }),
                     nullptr);
    g_signal_connect(view_.get(), "script-dialog",
                     G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer) -> gboolean {
                         // Leaving the page is never held up (retiring loads the blank page).
                         if (webkit_script_dialog_get_dialog_type(dialog) ==
                             WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
                             webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
                         return TRUE;
                     }),
                     nullptr);
    g_signal_connect(view_.get(), "run-file-chooser",
                     G_CALLBACK(+[](WebKitWebView*, WebKitFileChooserRequest* request, gpointer) -> gboolean {
                         webkit_file_chooser_request_cancel(request);
                         return TRUE;
                     }),
                     nullptr);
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
    g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(onWebProcessTerminated), self);
    // No page of ours prints: WebKit's answer would be the desktop's Print dialog, once per call
    // (a page calling print() in a loop opens one after another), over a presentation or, for a
    // page nobody sees, somewhere on the desktop.
    g_signal_connect(view_.get(), "print",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
}

VelraNoSafeAreaWebView::~VelraNoSafeAreaWebView() {
    *alive_ = false;
    requestTimeout_.cancel();
    g_cancellable_cancel(cancellable_.get());
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    webkit_web_view_stop_loading(view_.get());
    // A page still loading may be one whose process is too busy to take the stop (HTML that
    // never stops coming): without a view it would read and grow on, unseen. Its process goes
    // with it, unless the process is also an opener's.
    if (!related_ && webkit_web_view_is_loading(view_.get())) webkit_web_view_terminate_web_process(view_.get());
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

void VelraNoSafeAreaWebView::loadRequest(const std::string& url, double timeout,
                                         const std::vector<std::pair<std::string, std::string>>& extraHeaders) {
    WebKitURIRequest* request = webkit_uri_request_new(url.c_str());
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
        soup_message_headers_replace(headers, "User-Agent", customUserAgent().c_str());
        for (const auto& [name, value] : extraHeaders) soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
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
        lastFailureWasCancellation_ = false;
        lastFailureWasUnresolvedHost_ = false;
        lastFailureMessage_ = "The server did not answer in time";
        stopLoading();
        if (auto delegate = navigationDelegate_.lock()) delegate->webViewDidFailNavigation(*this, true);
    });
}

void VelraNoSafeAreaWebView::loadHTML(const std::string& html, const std::string& baseURL) {
    // Our own page: no request of ours waits for an answer any more.
    awaitingResponse_ = false;
    abandoned_ = false;
    requestTimeout_.cancel();
    requestedURL_.clear();
    webkit_web_view_load_html(view_.get(), html.c_str(), baseURL.empty() ? nullptr : baseURL.c_str());
}

void VelraNoSafeAreaWebView::stopLoading() { webkit_web_view_stop_loading(view_.get()); }

void VelraNoSafeAreaWebView::terminateWebProcess() { webkit_web_view_terminate_web_process(view_.get()); }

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
    webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), static_cast<gssize>(script.size()),
                                        world == ScriptWorld::isolated ? kScriptWorldName : nullptr, nullptr,
                                        cancellable_.get(), finishScript<webkit_web_view_evaluate_javascript_finish>,
                                        call);
}

void VelraNoSafeAreaWebView::callAsyncJavaScript(const std::string& body, const ScriptArguments& arguments,
                                                 std::function<void(std::optional<ScriptValue>)> done,
                                                 ScriptWorld world) {
    auto* call = new ScriptCall{alive_, std::move(done)};
    webkit_web_view_call_async_javascript_function(
        view_.get(), body.c_str(), static_cast<gssize>(body.size()), variantOf(arguments),
        world == ScriptWorld::isolated ? kScriptWorldName : nullptr, nullptr, cancellable_.get(),
        finishScript<webkit_web_view_call_async_javascript_function_finish>, call);
}

void VelraNoSafeAreaWebView::takeSnapshot(const Rect& rect, int pixelWidth, std::function<void(ImageRef)> done) {
    auto call = std::make_unique<SnapshotCall>();
    call->alive = alive_;
    call->done = std::move(done);
    if (rect.isEmpty() || pixelWidth < 1) {
        Scheduler::main().post(0, [call = std::shared_ptr<SnapshotCall>(std::move(call))] {
            deliverSnapshot(*call, nullptr);
        });
        return;
    }
    // The page is drawn at the zoom level times the display's scale: that many texture pixels
    // make one of the page's points.
    const double perPoint =
        webkit_web_view_get_zoom_level(view_.get()) * std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(view_.get())));
    call->pixels = {rect.x * perPoint, rect.y * perPoint, rect.width * perPoint, rect.height * perPoint};
    call->width = pixelWidth;
    call->height = std::max(1, static_cast<int>(std::lround(pixelWidth * rect.height / rect.width)));
    call->scale = pixelWidth / rect.width;
    webkit_web_view_get_snapshot(view_.get(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                 cancellable_.get(), onSnapshot, call.release());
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

int VelraNoSafeAreaWebView::onLoadFailed(WebKitWebView*, int event, char*, GError* error, gpointer data) {
    auto* self = static_cast<VelraNoSafeAreaWebView*>(data);
    self->failed_ = true;
    self->awaitingResponse_ = false;
    self->requestTimeout_.cancel();
    if (self->abandoned_) return TRUE;  // the stop we made after the time-out, already reported
    self->lastFailureWasCancellation_ = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    self->lastFailureWasUnresolvedHost_ = error && error->domain == G_RESOLVER_ERROR;
    self->lastFailureMessage_ = error && error->message ? error->message : "";
    if (auto delegate = self->navigationDelegate_.lock())
        delegate->webViewDidFailNavigation(*self, event != WEBKIT_LOAD_COMMITTED);
    // Handled: the view stays as the failure left it instead of loading WebKit's error page.
    return TRUE;
}

int VelraNoSafeAreaWebView::onDecidePolicy(WebKitWebView*, GObject* object, int type, gpointer data) {
    auto* self = static_cast<VelraNoSafeAreaWebView*>(data);
    auto* decision = WEBKIT_POLICY_DECISION(object);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // WebKit shows what it can and downloads the rest (which the session refuses); a preview
        // does not even start the download.
        if (!self->preview_) return FALSE;
        auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(object);
        WebKitURIResponse* response = webkit_response_policy_decision_get_response(responseDecision);
        SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
        const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
        const bool attachment = disposition && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
        if (attachment || !webkit_response_policy_decision_is_mime_type_supported(responseDecision))
            webkit_policy_decision_ignore(decision);
        else
            webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(object));
    NavigationRequest request = requestOf(action);
    if (adultHostSetIfReady()) {
        self->decideNavigation(decision, request);
        return TRUE;
    }
    // The host list is still being read on its worker: the decision waits for it on the main loop
    // rather than the main loop waiting for the parse. Nothing loads before it is decided.
    g_object_ref(decision);
    whenAdultHostSetReady([self, alive = std::weak_ptr<bool>(self->alive_), decision, request = std::move(request)] {
        if (alive.lock())
            self->decideNavigation(decision, request);
        else
            webkit_policy_decision_ignore(decision);  // released undecided, WebKit would load it
        g_object_unref(decision);
    });
    return TRUE;
}

void VelraNoSafeAreaWebView::decideNavigation(WebKitPolicyDecision* decision, const NavigationRequest& request) {
    NavigationDecision verdict;
    if (auto delegate = navigationDelegate_.lock())
        verdict = delegate->webViewDecidePolicy(*this, request);
    else
        verdict = decideNavigationPolicy(request, NavigationPolicyOptions{.mayOpenExternally = false});
    // A preview hands nothing to the desktop, whatever its owner decided.
    if (preview_ && verdict == NavigationDecision::openExternally) verdict = NavigationDecision::cancel;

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
}

GtkWidget* VelraNoSafeAreaWebView::onCreate(WebKitWebView*, gpointer action, gpointer data) {
    auto* self = static_cast<VelraNoSafeAreaWebView*>(data);
    auto delegate = self->uiDelegate_.lock();
    if (!delegate || self->preview_) return nullptr;
    const NavigationRequest request = requestOf(static_cast<WebKitNavigationAction*>(action));
    VelraNoSafeAreaWebView* created = delegate->webViewCreateWebView(*self, request);
    return created ? GTK_WIDGET(created->webView()) : nullptr;
}

void VelraNoSafeAreaWebView::onClose(WebKitWebView*, gpointer data) {
    auto* self = static_cast<VelraNoSafeAreaWebView*>(data);
    if (auto delegate = self->uiDelegate_.lock()) delegate->webViewDidClose(*self);
}

void VelraNoSafeAreaWebView::onWebProcessTerminated(WebKitWebView*, int, gpointer data) {
    auto* self = static_cast<VelraNoSafeAreaWebView*>(data);
    // Whatever was loading is gone with the process, and WebKit reports nothing more of it.
    self->requestTimeout_.cancel();
    self->awaitingResponse_ = false;
    self->abandoned_ = false;
    self->failed_ = true;
    if (auto delegate = self->navigationDelegate_.lock()) delegate->webViewWebContentProcessDidTerminate(*self);
}

void VelraNoSafeAreaWebView::onProgressNotify(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<VelraNoSafeAreaWebView*>(data);
    self->progressChanged_.emit(self->estimatedProgress());
}

}  // namespace velra
