#pragma once
// The web view of presented websites and Figma previews: a WebKitWebView owned in RAII style,
// reporting to weakly held navigation and UI delegates. (GTK has no safe-area insets, so the
// page is never inset, as the name promises.)
//
// Policy is enforced here for every owner: each navigation is decided by the navigation delegate
// (or, without one, by the default policy with no hand-over to the desktop), and a hand-over is
// carried out here, so no owner can forget to cancel the navigation in the view.
//
// A preview view renders a page nobody sees or touches (the offscreen loaders): it is muted,
// refuses every permission, opens no windows, dialogs or file choosers, hands nothing to the
// desktop and downloads nothing. No view of ours prints.
//
// Every view runs in the web context of WebProcessLimits, whose web processes are ended when a
// page takes too much memory; the delegate hears of a process that ended, for whatever reason.

#include <gtkmm/widget.h>
#include <sigc++/sigc++.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/Geometry.h"
#include "core/Image.h"
#include "core/Scheduler.h"
#include "web/GObjectRef.h"
#include "web/WebRequestDefaults.h"
#include "web/WebViewDelegates.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _GCancellable GCancellable;

namespace velra {

// The result of a page script.
struct ScriptValue {
    enum class Kind { undefinedOrNull, boolean, number, string, other };
    Kind kind = Kind::undefinedOrNull;
    bool boolean = false;
    double number = 0;
    std::string string;

    bool isTrue() const { return kind == Kind::boolean && boolean; }
};

// Named arguments of callAsyncJavaScript; the body sees each as a local of that name. (WebKit passes
// numbers and strings only.)
using ScriptArgument = std::variant<double, std::string>;
using ScriptArguments = std::vector<std::pair<std::string, ScriptArgument>>;

class VelraNoSafeAreaWebView {
public:
    struct UserScript {
        std::string source;
        bool allFrames = false;       // every frame, not only the main one
        bool atDocumentStart = true;  // else at document end
    };

    struct Configuration {
        WebKitNetworkSession* networkSession = nullptr;  // required
        std::vector<UserScript> userScripts;
        bool elementFullscreenEnabled = false;
        bool javaScriptCanOpenWindowsAutomatically = false;
        bool backForwardNavigationGestures = false;
        bool preview = false;  // renders unseen: see above
    };

    explicit VelraNoSafeAreaWebView(const Configuration& configuration);
    // A web view for a window that `opener`'s page opens: same process, session, settings and scripts.
    static std::unique_ptr<VelraNoSafeAreaWebView> makeRelated(VelraNoSafeAreaWebView& opener);
    ~VelraNoSafeAreaWebView();

    VelraNoSafeAreaWebView(const VelraNoSafeAreaWebView&) = delete;
    VelraNoSafeAreaWebView& operator=(const VelraNoSafeAreaWebView&) = delete;

    WebKitWebView* webView() const { return view_.get(); }
    // The view as a gtkmm widget; its owner puts it into a container and takes it out again
    // before destroying this object.
    Gtk::Widget& widget();

    void setCustomUserAgent(const std::string& userAgent);
    std::string customUserAgent() const;
    // The colour behind the page; fully transparent draws no background at all.
    void setBackgroundColor(double red, double green, double blue, double alpha);
    void setPageZoom(double zoom);

    // Loads `url` with the custom user agent as "User-Agent" header, and `headers` besides. When no
    // response has arrived after `timeout` seconds (however far WebKit got), the load is stopped and
    // reported as a provisional failure.
    void loadRequest(const std::string& url, double timeout = kWebPageRequestTimeout,
                     const std::vector<std::pair<std::string, std::string>>& headers = {});
    // Loads `html` as the page, with `baseURL` (none when empty) for its relative addresses.
    void loadHTML(const std::string& html, const std::string& baseURL = "");
    void stopLoading();
    // Ends the view's web process (and the page of every view sharing it); the delegate hears of
    // it as of any other end. The next load starts a new process.
    void terminateWebProcess();
    bool isLoading() const;
    double estimatedProgress() const;  // 0..1
    std::string url() const;           // the current address, empty when none

    // Where our scripts run. WebKit runs every script evaluated through its API as a user gesture,
    // so in the page's own world a page that replaced a DOM function our script calls would act
    // with the user's authority (a mail link handed to the desktop, say). Our scripts therefore run
    // in a world of their own, which sees the same document but none of the page's JavaScript.
    enum class ScriptWorld { isolated, page };

    // Runs `script` in the main frame. `done` gets the result, or nothing when the script failed;
    // it is not called once this view is gone.
    void evaluateJavaScript(const std::string& script, std::function<void(std::optional<ScriptValue>)> done,
                            ScriptWorld world = ScriptWorld::isolated);
    // Runs `body` as the body of an async function in the main frame, with `arguments` as its
    // locals; a promise it returns is awaited. `done` as for evaluateJavaScript.
    void callAsyncJavaScript(const std::string& body, const ScriptArguments& arguments,
                             std::function<void(std::optional<ScriptValue>)> done,
                             ScriptWorld world = ScriptWorld::isolated);

    // A picture of what the view shows: `rect` in the page's points (CSS pixels, from the top-left
    // of the visible area), scaled to `pixelWidth` pixels wide; the image's point size is the
    // rectangle's. `done` gets null when WebKit gives no snapshot or the rectangle misses the view;
    // it is not called once this view is gone. The crop and scale run on a worker.
    void takeSnapshot(const Rect& rect, int pixelWidth, std::function<void(ImageRef)> done);

    bool isPreview() const { return preview_; }

    // During webViewDidFailNavigation: whether the failure is a cancellation (our own stopLoading,
    // or a navigation that a newer one replaced). WebKit reports it after the newer navigation has
    // started, so an owner that counts failures against its latest load can tell the two apart.
    bool lastFailureWasCancellation() const { return lastFailureWasCancellation_; }
    // During webViewDidFailNavigation: whether the address's host name could not be resolved (the
    // server was never asked).
    bool lastFailureWasUnresolvedHost() const { return lastFailureWasUnresolvedHost_; }
    // During webViewDidFailNavigation: why, in the web engine's words (empty when it gave none).
    const std::string& lastFailureMessage() const { return lastFailureMessage_; }

    void setNavigationDelegate(std::weak_ptr<WebNavigationDelegate> delegate) { navigationDelegate_ = std::move(delegate); }
    void setUIDelegate(std::weak_ptr<WebUIDelegate> delegate) { uiDelegate_ = std::move(delegate); }
    // Clears both delegates: no further reports, and navigations fall back to the default policy.
    void clearDelegates();

    // The estimated load progress, on every change.
    sigc::signal<void(double)>& signalEstimatedProgress() { return progressChanged_; }

private:
    struct RelatedTag {};
    VelraNoSafeAreaWebView(RelatedTag, VelraNoSafeAreaWebView& opener);
    void connectSignals();

    static void onLoadChanged(WebKitWebView*, int event, gpointer self);
    static int onLoadFailed(WebKitWebView*, int event, char* uri, GError* error, gpointer self);
    static int onDecidePolicy(WebKitWebView*, GObject* decision, int type, gpointer self);
    void decideNavigation(WebKitPolicyDecision* decision, const NavigationRequest& request);
    static GtkWidget* onCreate(WebKitWebView*, gpointer navigationAction, gpointer self);
    static void onClose(WebKitWebView*, gpointer self);
    static void onProgressNotify(GObject*, GParamSpec*, gpointer self);
    static void onWebProcessTerminated(WebKitWebView*, int reason, gpointer self);
    void connectPreviewSignals();

    GObjectRef<WebKitWebView> view_;
    GObjectRef<GCancellable> cancellable_;
    Gtk::Widget* widget_ = nullptr;  // the gtkmm wrapper, owned by the GObject
    std::weak_ptr<WebNavigationDelegate> navigationDelegate_;
    std::weak_ptr<WebUIDelegate> uiDelegate_;
    sigc::signal<void(double)> progressChanged_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    StepHandle requestTimeout_;
    bool awaitingResponse_ = false;  // a request of ours has had no response yet
    bool abandoned_ = false;         // timed out and reported failed by us: WebKit's late news of it is dropped
    std::string requestedURL_;
    bool failed_ = false;
    bool lastFailureWasCancellation_ = false;
    bool lastFailureWasUnresolvedHost_ = false;
    std::string lastFailureMessage_;
    bool preview_ = false;
    bool related_ = false;  // made for a window another view's page opened: shares its process
};

}  // namespace velra
