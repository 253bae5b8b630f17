#include "web/HttpClient.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <unordered_set>

#include "core/Scheduler.h"
#include "web/AdultSiteRedirectGuard.h"
#include "web/GObjectRef.h"

namespace velra {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// Backstops under the per-request time-outs: a stalled socket and an idle kept-alive connection.
constexpr unsigned kSessionIOTimeout = 30;
constexpr unsigned kSessionIdleTimeout = 60;

// Runs `fn` on a later turn of the calling thread's main context: callbacks never run inside send().
void deliverLater(std::function<void()> fn) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, g_main_context_get_thread_default());
    g_source_unref(source);
}

// An http or https address with a host, parsed the way libsoup wants it; null otherwise.
GUri* parseHttpURI(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
    if (!uri) return nullptr;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    const bool http = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
    if (!http || !host || !*host) {
        g_uri_unref(uri);
        return nullptr;
    }
    return uri;
}

}  // namespace

struct SoupHttpClient::Impl {
    GObjectRef<SoupSession> session;
    std::unordered_set<Exchange*> live;
};

// One request from send() to its answer. It owns itself: it is freed once its answer has been
// given (or the request cancelled) and no libsoup operation still holds a pointer to it.
struct SoupHttpClient::Exchange {
    Impl* owner = nullptr;  // null once the client is gone
    GObjectRef<SoupSession> session;
    GObjectRef<SoupMessage> message;
    GObjectRef<GCancellable> cancellable = GObjectRef<GCancellable>::adopt(g_cancellable_new());
    GObjectRef<GInputStream> stream;
    HttpRequest request;
    Completion done;
    StepHandle timeout;
    HttpResponse response;
    std::vector<std::uint8_t> chunk;
    bool finished = false;          // answered or cancelled: `done` is not called again
    bool operationPending = false;  // libsoup holds `this` as callback data
    // What handles and deferred steps hold: null once the exchange is gone.
    std::shared_ptr<Exchange*> weakSelf = std::make_shared<Exchange*>(this);

    ~Exchange() { *weakSelf = nullptr; }

    void start(GUri* uri) {
        message = GObjectRef<SoupMessage>::adopt(soup_message_new_from_uri(request.method.c_str(), uri));
        SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
        for (const auto& [name, value] : request.headers)
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        if (!request.body.empty()) {
            GBytes* body = g_bytes_new(request.body.data(), request.body.size());
            soup_message_set_request_body_from_bytes(
                message.get(), request.contentType.empty() ? nullptr : request.contentType.c_str(), body);
            g_bytes_unref(body);
            // The body is sent; keep no copy of it (it may hold a token).
            request.body.clear();
        }
        AdultSiteRedirectGuard::attach(message.get());
        timeout = Scheduler::main().schedule(request.timeout, [this] {
            response.error = "The request timed out";
            finish(HttpResponse::Outcome::timedOut);
        });
        operationPending = true;
        soup_session_send_async(session.get(), message.get(), G_PRIORITY_DEFAULT, cancellable.get(), &Exchange::onSent,
                                this);
    }

    static void onSent(GObject*, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Exchange*>(data);
        self->operationPending = false;
        GError* error = nullptr;
        GInputStream* stream = soup_session_send_finish(self->session.get(), result, &error);
        self->stream = GObjectRef<GInputStream>::adopt(stream);
        if (self->finished) {
            g_clear_error(&error);
            self->releaseIfDone();
            return;
        }
        if (!stream) {
            self->response.error = error ? error->message : "The request failed";
            g_clear_error(&error);
            self->finish(HttpResponse::Outcome::failed);
            return;
        }
        self->response.status = static_cast<int>(soup_message_get_status(self->message.get()));
        if (gchar* url = g_uri_to_string(soup_message_get_uri(self->message.get()))) {
            self->response.url = url;
            g_free(url);
        }
        SoupMessageHeaders* headers = soup_message_get_response_headers(self->message.get());
        if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
            const goffset length = soup_message_headers_get_content_length(headers);
            if (static_cast<std::uint64_t>(length) > self->request.maxBodyBytes &&
                self->request.overflow == HttpRequest::Overflow::refuse) {
                self->response.error = "The response body is larger than allowed";
                self->finish(HttpResponse::Outcome::tooLarge);
                return;
            }
            self->response.body.reserve(std::min<std::uint64_t>(length, self->request.maxBodyBytes));
        }
        self->readNext();
    }

    void readNext() {
        // One byte past the cap tells a body that is exactly at the cap from one that is larger.
        const std::size_t room = request.maxBodyBytes + 1 - response.body.size();
        chunk.resize(std::min(kReadChunk, room));
        operationPending = true;
        g_input_stream_read_async(stream.get(), chunk.data(), chunk.size(), G_PRIORITY_DEFAULT, cancellable.get(),
                                  &Exchange::onRead, this);
    }

    static void onRead(GObject*, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Exchange*>(data);
        self->operationPending = false;
        GError* error = nullptr;
        const gssize n = g_input_stream_read_finish(self->stream.get(), result, &error);
        if (self->finished) {
            g_clear_error(&error);
            self->releaseIfDone();
            return;
        }
        if (n < 0) {
            self->response.error = error ? error->message : "Reading the response failed";
            g_clear_error(&error);
            self->finish(HttpResponse::Outcome::failed);
            return;
        }
        if (n == 0) {
            self->finish(HttpResponse::Outcome::completed);
            return;
        }
        auto& body = self->response.body;
        if (body.capacity() < body.size() + n) {
            // Grows geometrically, but never past the cap: memory stays bounded by what the caller allows.
            body.reserve(std::min(std::max(body.capacity() * 2, body.size() + n), self->request.maxBodyBytes + 1));
        }
        body.insert(body.end(), self->chunk.begin(), self->chunk.begin() + n);
        if (body.size() > self->request.maxBodyBytes) {
            if (self->request.overflow == HttpRequest::Overflow::refuse) {
                self->response.error = "The response body is larger than allowed";
                body = {};
                self->finish(HttpResponse::Outcome::tooLarge);
            } else {
                body.resize(self->request.maxBodyBytes);
                self->response.truncated = true;
                self->finish(HttpResponse::Outcome::completed);
            }
            return;
        }
        self->readNext();
    }

    // Gives the answer (on this turn of the main loop, which is never inside send()) and stops
    // whatever still runs.
    void finish(HttpResponse::Outcome outcome) {
        if (finished) return;
        finished = true;
        timeout.cancel();
        auto callback = std::move(done);
        done = nullptr;
        response.outcome = outcome;
        if (outcome != HttpResponse::Outcome::completed) response.body = {};
        HttpResponse answer = std::move(response);
        abort();
        if (callback) callback(std::move(answer));
        releaseIfDone();
    }

    // The request is over: nothing more is read. Cancelling makes libsoup drop the connection
    // rather than drain the rest of a body we do not want.
    void abort() {
        if (owner) owner->live.erase(this);
        owner = nullptr;
        g_cancellable_cancel(cancellable.get());
        if (stream && !operationPending) {
            g_input_stream_close_async(stream.get(), G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
            stream.reset();
        }
    }

    void cancel() {
        if (finished) return;
        finished = true;
        timeout.cancel();
        done = nullptr;
        abort();
        releaseIfDone();
    }

    void releaseIfDone() {
        if (finished && !operationPending) {
            if (stream) g_input_stream_close_async(stream.get(), G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
            delete this;
        }
    }
};

SoupHttpClient::SoupHttpClient() : impl_(std::make_unique<Impl>()) {
    // No cache and no cookie jar: a plain session has neither, and none is added.
    impl_->session = GObjectRef<SoupSession>::adopt(soup_session_new_with_options(
        "timeout", kSessionIOTimeout, "idle-timeout", kSessionIdleTimeout, "user-agent", nullptr, nullptr));
}

SoupHttpClient::~SoupHttpClient() {
    auto live = std::move(impl_->live);
    for (Exchange* exchange : live) {
        exchange->owner = nullptr;
        exchange->cancel();
    }
}

HttpRequestHandle SoupHttpClient::send(HttpRequest request, Completion done) {
    auto* exchange = new Exchange;
    exchange->owner = impl_.get();
    exchange->session = impl_->session;
    exchange->request = std::move(request);
    exchange->done = std::move(done);
    impl_->live.insert(exchange);

    auto handleState = std::make_shared<HttpRequestHandle::State>();
    handleState->onCancel = [weak = exchange->weakSelf] {
        if (*weak) (*weak)->cancel();
    };

    GUri* uri = parseHttpURI(exchange->request.url);
    if (!uri) {
        // Nothing is sent; the answer still comes on a later turn, like any other.
        exchange->response.error = "Only http and https addresses can be requested";
        deliverLater([weak = exchange->weakSelf] {
            if (*weak) (*weak)->finish(HttpResponse::Outcome::unsupportedAddress);
        });
        return HttpRequestHandle(handleState);
    }
    exchange->start(uri);
    g_uri_unref(uri);
    return HttpRequestHandle(handleState);
}

HttpClient& HttpClient::shared() {
    static SoupHttpClient client;
    return client;
}

}  // namespace velra
