/*
 * Answers HTTP requests from a table of routes through one libsoup handler, which records each
 * request before it looks up the path. A plain response is handed over whole, a paced one is fed
 * by a timer, and an endless one refills itself whenever a chunk has been written. Paced streams
 * live in the server until their last chunk or its destructor; an endless stream belongs to its
 * message. Nothing here takes a lock, so changing routes or reading counters must not overlap with
 * request handling on another thread.
 */
#pragma once
// A loopback HTTP server with routes, for tests that make real requests: it answers on the main
// loop of the test's thread, counts hits per path and keeps the latest request's headers.

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velra::testing {

class LoopbackServer {
public:
    struct Response {
        int status = 200;
        std::string contentType = "text/html";
        std::string body;
        // When not empty, it decides the answer: the body and the extra headers are left out. A
        // route given through set() then needs a redirect status too, since the default stays 200.
        std::string location{};  // for redirects
        bool hang = false;     // never answer
        std::map<std::string, std::string> headers{};
        // Paced: the body goes out `chunkBytes` at a time, one chunk every `chunkInterval` ms
        // (its Content-Length is sent first).
        std::size_t chunkBytes = 0;
        // With 0 the timer still waits 1 ms between chunks.
        unsigned chunkInterval = 0;
        // Endless: a chunked body that never ends, `body` once and then `repeat` over and over,
        // as fast as the client reads it. The server keeps none of it.
        bool endless = false;
        // When empty, 1024 spaces are repeated instead, so the stream always has something to
        // send.
        std::string repeat{};
    };

    explicit LoopbackServer(const char* address = "127.0.0.1") {
        server_ = soup_server_new(nullptr, nullptr);
        // The null path makes this the handler for all paths, so unknown ones reach handle() and
        // are counted too. It receives the raw address of this object, which is why the server
        // cannot be copied.
        soup_server_add_handler(server_, nullptr, &LoopbackServer::handle, this, nullptr);
        // Port 0 lets the system pick a free port, so servers in parallel tests don't collide.
        GSocketAddress* socketAddress = g_inet_socket_address_new_from_string(address, 0);
        GError* error = nullptr;
        const bool ok = soup_server_listen(server_, socketAddress, static_cast<SoupServerListenOptions>(0), &error);
        g_object_unref(socketAddress);
        if (!ok) {
            ADD_FAILURE() << "loopback server: " << (error ? error->message : "");
            g_clear_error(&error);
            // The test goes on after this failure with an empty base_, so url() returns the bare
            // path.
            return;
        }
        // The port is known only after listening, so the base address is read back from the
        // server.
        GSList* uris = soup_server_get_uris(server_);
        gchar* base = g_uri_to_string(static_cast<GUri*>(uris->data));
        base_ = base;
        if (!base_.empty() && base_.back() == '/') base_.pop_back();
        g_free(base);
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    ~LoopbackServer() {
        // Timers of unfinished paced bodies hold raw pointers into streams_, so they are stopped
        // before the streams are freed. The unref matches the reference startPaced() took.
        for (auto& stream : streams_) {
            if (stream->source) {
                g_source_destroy(stream->source);
                g_source_unref(stream->source);
            }
            g_object_unref(stream->message);
        }
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    void page(const std::string& path, std::string html) {
        Response r;
        r.body = std::move(html);
        routes_[path] = std::move(r);
    }
    void redirect(const std::string& path, std::string location) {
        Response r;
        r.status = 302;
        r.location = std::move(location);
        routes_[path] = std::move(r);
    }
    void hang(const std::string& path) {
        Response r;
        r.hang = true;
        routes_[path] = std::move(r);
    }
    // Replaces any earlier route for the path. Paced and endless responses already under way keep
    // their own copies of the text and go on unchanged.
    void set(const std::string& path, Response response) { routes_[path] = std::move(response); }

    std::string url(const std::string& path) const { return base_ + path; }
    // Requests answered with 404 count as well. A path never asked for gives 0 without gaining an
    // entry.
    int hits(const std::string& path) const {
        auto it = hits_.find(path);
        return it == hits_.end() ? 0 : it->second;
    }
    // Bytes of endless bodies the client has taken so far.
    std::uint64_t endlessBytesWritten() const { return endlessBytes_; }
    int totalHits() const {
        int n = 0;
        for (const auto& [path, count] : hits_) n += count;
        return n;
    }
    const std::string& lastUserAgent() const { return lastUserAgent_; }
    // The headers of the latest request, in the order they came (names as sent).
    const std::vector<std::pair<std::string, std::string>>& lastRequestHeaders() const { return lastHeaders_; }
    // Header names compare without regard to case. Of a repeated header the first value is
    // returned, and a missing header differs from an empty one.
    std::optional<std::string> lastRequestHeader(const std::string& name) const {
        for (const auto& [n, value] : lastHeaders_)
            if (g_ascii_strcasecmp(n.c_str(), name.c_str()) == 0) return value;
        return std::nullopt;
    }

private:
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        auto* self = static_cast<LoopbackServer*>(data);
        ++self->hits_[path];
        // A request without this header leaves the previous value in place, unlike the header list
        // below, which is emptied for each request.
        if (const char* ua =
                soup_message_headers_get_one(soup_server_message_get_request_headers(message), "User-Agent"))
            self->lastUserAgent_ = ua;
        self->lastHeaders_.clear();
        soup_message_headers_foreach(
            soup_server_message_get_request_headers(message),
            [](const char* name, const char* value, gpointer headers) {
                static_cast<std::vector<std::pair<std::string, std::string>>*>(headers)->emplace_back(name, value);
            },
            &self->lastHeaders_);
        // The cases are tried in a fixed order: no route, hang, redirect, endless, paced, plain. A
        // route with both hang and a location therefore hangs.
        auto it = self->routes_.find(path);
        if (it == self->routes_.end()) {
            soup_server_message_set_status(message, 404, nullptr);
            return;
        }
        const Response& r = it->second;
        if (r.hang) {
            // Nothing here resumes the message, so the client waits until it gives up or the
            // connection ends.
            soup_server_message_pause(message);
            return;
        }
        if (!r.location.empty()) {
            soup_server_message_set_redirect(message, r.status, r.location.c_str());
            return;
        }
        soup_server_message_set_status(message, r.status, nullptr);
        // These go in before the content type is set, so a Content-Type among them is replaced by
        // contentType.
        for (const auto& [name, value] : r.headers)
            soup_message_headers_replace(soup_server_message_get_response_headers(message), name.c_str(),
                                         value.c_str());
        if (r.endless) return self->startEndless(message, r);
        if (r.chunkBytes > 0) return self->startPaced(message, r);
        soup_server_message_set_response(message, r.contentType.c_str(), SOUP_MEMORY_COPY, r.body.data(),
                                         r.body.size());
    }

    struct PacedStream {
        LoopbackServer* server;
        SoupServerMessage* message;
        std::string body;
        std::size_t offset = 0, chunk = 0;
        GSource* source = nullptr;
    };

    // Sends the headers' facts first, then leaves the body to sendChunk(), whose first call comes
    // one interval later.
    void startPaced(SoupServerMessage* message, const Response& r) {
        SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
        soup_message_headers_set_content_type(headers, r.contentType.c_str(), nullptr);
        soup_message_headers_set_content_length(headers, static_cast<goffset>(r.body.size()));
        auto stream = std::make_unique<PacedStream>(PacedStream{this, message, r.body, 0, r.chunkBytes, 0});
        // Keeps the message valid for the timer even if the client leaves early.
        g_object_ref(message);
        // Without the pause, libsoup would go on with the response as soon as handle() returns,
        // before the timer has added a chunk.
        soup_server_message_pause(message);
        // On the context the server answers on: a server on a thread of its own paces there too.
        stream->source = g_timeout_source_new(std::max(1u, r.chunkInterval));
        // The raw pointer stays valid when the unique_ptr moves into streams_, because the stream
        // itself does not move.
        g_source_set_callback(stream->source, &LoopbackServer::sendChunk, stream.get(), nullptr);
        GMainContext* context = g_main_context_ref_thread_default();
        g_source_attach(stream->source, context);
        g_main_context_unref(context);
        streams_.push_back(std::move(stream));
    }

    struct EndlessStream {
        LoopbackServer* server;
        std::string repeat;
    };

    void startEndless(SoupServerMessage* message, const Response& r) {
        SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
        soup_message_headers_set_content_type(headers, r.contentType.c_str(), nullptr);
        // No length can be announced for a body without an end.
        soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
        SoupMessageBody* body = soup_server_message_get_response_body(message);
        // Otherwise the body would hold on to written chunks and memory would grow for as long as
        // the client reads.
        soup_message_body_set_accumulate(body, FALSE);
        // Freed by the signal connection's destroy callback, so no list in the server tracks it.
        auto* stream = new EndlessStream{this, r.repeat.empty() ? std::string(1024, ' ') : r.repeat};
        // Each chunk written asks for the next; the stream goes with the message.
        g_signal_connect_data(
            message, "wrote-chunk",
            G_CALLBACK(+[](SoupServerMessage* m, gpointer data) {
                auto* s = static_cast<EndlessStream*>(data);
                s->server->endlessBytes_ += s->repeat.size();
                soup_message_body_append(soup_server_message_get_response_body(m), SOUP_MEMORY_COPY, s->repeat.data(),
                                         s->repeat.size());
            }),
            stream, +[](gpointer data, GClosure*) { delete static_cast<EndlessStream*>(data); },
            static_cast<GConnectFlags>(0));
        // The first chunk starts the chain, since the signal fires only after one is written. It
        // is never empty, and the body is never completed, so the client sees no end.
        const std::string& first = r.body.empty() ? stream->repeat : r.body;
        soup_message_body_append(body, SOUP_MEMORY_COPY, first.data(), first.size());
    }

    static gboolean sendChunk(gpointer data) {
        auto* stream = static_cast<PacedStream*>(data);
        SoupMessageBody* body = soup_server_message_get_response_body(stream->message);
        // The last chunk may be shorter: 10 bytes in chunks of 4 go out as 4, 4 and 2. An empty
        // body is finished on the first call.
        const std::size_t n = std::min(stream->chunk, stream->body.size() - stream->offset);
        soup_message_body_append(body, SOUP_MEMORY_COPY, stream->body.data() + stream->offset, n);
        stream->offset += n;
        const bool done = stream->offset >= stream->body.size();
        // Marked complete before resuming, so libsoup finds the end of the body right after the
        // last chunk.
        if (done) soup_message_body_complete(body);
        soup_server_message_unpause(stream->message);
        if (!done) return G_SOURCE_CONTINUE;
        g_object_unref(stream->message);
        g_source_unref(stream->source);  // the loop keeps it until this call returns
        stream->source = nullptr;
        // Fetched before the erase, which frees the stream; after that its pointer must not be
        // followed.
        auto& streams = stream->server->streams_;
        std::erase_if(streams, [stream](const auto& s) { return s.get() == stream; });
        return G_SOURCE_REMOVE;
    }

    SoupServer* server_ = nullptr;
    // Owns the paced bodies still being sent; sendChunk() removes each one when it is done.
    std::vector<std::unique_ptr<PacedStream>> streams_;
    std::string base_;
    std::map<std::string, Response> routes_;
    std::map<std::string, int> hits_;
    std::uint64_t endlessBytes_ = 0;
    std::string lastUserAgent_;
    std::vector<std::pair<std::string, std::string>> lastHeaders_;
};

}  // namespace velra::testing
